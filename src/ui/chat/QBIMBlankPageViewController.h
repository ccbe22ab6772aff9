#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"

class QBLabel;

// What a pane shows while nothing is open in it: the application's mark, faint, and a line
// saying how to start (by default: pick a conversation).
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

    // The line under the mark; the chat pane's says to pick a conversation.
    void setHint(const QString& hint);
    QString hint() const;

protected:
    QWidget* loadView() override;

private:
    QPointer<QBLabel> m_hintLabel;
};
