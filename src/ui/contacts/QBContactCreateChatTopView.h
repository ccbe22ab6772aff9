#pragma once

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The title bar of the create-chat window: its title centred over a thin bottom line.
class QBContactCreateChatTopView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;
    static constexpr double kTitleFontSize = 18;
    // Until the window is told its job.
    static inline const QString kTitleKey = QStringLiteral("NewChatOrGroupChat");

    explicit QBContactCreateChatTopView(QWidget* parent = nullptr);

    QBLabel* titleLabel() const { return m_titleLabel; }
    void setTitle(const QString& title);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactCreateChatTopView_commonInit();

    QBLabel* m_titleLabel = nullptr;
};
