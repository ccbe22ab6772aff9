#pragma once

#include "ui/kit/QBBaseViewController.h"

// What the chat pane shows while no chat is open: the application's mark, faint, and a line
// saying how to start. It has no state of its own.
class QBIMBlankPageViewController : public QBBaseViewController {
    Q_OBJECT

public:
    static constexpr int kLogoSide = 96;
    static constexpr int kHintGap = 16;
    static constexpr double kHintFontSize = 13;
    static constexpr double kLogoOpacity = 0.25;
    static inline const QString kLogoImage = QStringLiteral("QuillBoxLogo");
    static inline const QString kHintKey = QStringLiteral("PM_IMChat_NoChatOpen");

    using QBBaseViewController::QBBaseViewController;

protected:
    QWidget* loadView() override;
};
