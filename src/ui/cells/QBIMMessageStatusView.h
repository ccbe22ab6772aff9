#pragma once

#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QAbstractButton;
class QBIndicator;

// The 25-point square beside a bubble that shows a message's sending state: nothing once sent,
// a turning spinner while sending, a red mark that asks for a resend when clicked after a
// failure. The subviews are made on first use.
class QBIMMessageStatusView : public QBBaseView {
    Q_OBJECT

public:
    using Block = std::function<void()>;
    static constexpr int kSide = 25;
    // Odd like the square, so it sits exactly in its middle.
    static constexpr int kSpinnerSide = 21;
    static inline const QString kFailImage = QStringLiteral("IMSendFail");
    static inline const QString kFailPressedImage = QStringLiteral("IMSendFail_HL");
    static inline const QString kFailHoveredImage = QStringLiteral("IMSendFail_MouseEntered");
    static inline const QString kFailedToSendKey = QStringLiteral("FailedToSend");

    explicit QBIMMessageStatusView(QWidget* parent = nullptr);

    // 0 sent, 1 sending, 2 failed; any other value is stored and changes nothing on screen.
    quint64 messageState() const { return m_messageState; }
    void setMessageState(quint64 state);

    const Block& resendBlock() const { return m_resendBlock; }
    void setResendBlock(Block block) { m_resendBlock = std::move(block); }

    QAbstractButton* failButton();
    QBIndicator* sendingImageView();

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clickFailButton();
    void sendSuccess();
    void sendFail();
    void inSending();
    void layoutParts();
    // The failed mark's image for its state: pressed, under the pointer, or neither.
    void updateFailImage();

    quint64 m_messageState = 0;
    Block m_resendBlock;
    QAbstractButton* m_failButton = nullptr;
    QBIndicator* m_sendingImageView = nullptr;
    bool m_failButtonHovered = false;
};
