#pragma once

#include <QRgb>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QBHandCursorButton;

// Whom the multi-select bar tells of its buttons: each handler is optional, and an empty one
// means the delegate does not answer that request (the button then does nothing). Handlers
// that reach their owner through a pointer should hold it weakly (QPointer) unless the owner
// outlives the bar.
struct IMMessageMergeViewDelegate {
    std::function<void()> oneForward;
    std::function<void()> mergeForward;
    std::function<void()> dismissView;
};

// The bar that stands in for the chat's input area while messages are being picked: "forward
// one by one", "forward as one" and "cancel", side by side and centred. It decides nothing:
// each button is passed on to the delegate. Its owner sizes it, shows and hides it, and gives it
// its background (QBViewExtension::setBackgroundColor); until then it has the theme's
// conversation background.
class IMMessageMergeView : public QBBaseView {
    Q_OBJECT

public:
    static inline const QString kOneForwardKey = QStringLiteral("PM_IMChat_MessageOne");
    static inline const QString kMergeForwardKey = QStringLiteral("PM_IMChat_MessageMerge");
    static inline const QString kCancelKey = QStringLiteral("Cancel");
    static constexpr QRgb kForwardColor = 0x3E82DC;
    static constexpr QRgb kCancelColor = 0x8B8B8B;
    // The cancel button's pressed fill: its grey at an eighth on white.
    static constexpr QRgb kCancelPressedColor = 0xF1F1F1;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 30;
    static constexpr double kButtonFontSize = 14;
    static constexpr int kButtonCount = 3;
    // A title too long for kButtonWidth widens its button, keeping this much room on each side.
    static constexpr int kTitleMargin = 6;

    explicit IMMessageMergeView(QWidget* parent = nullptr);

    // Replaces the handlers; a default-made delegate answers nothing.
    void setDelegate(IMMessageMergeViewDelegate delegate);
    const IMMessageMergeViewDelegate& delegate() const { return m_delegate; }

    // The buttons' actions: each calls its handler when the delegate has one.
    void oneForwardAction();
    void mergeForwardAction();
    void dismissAction();

    QBHandCursorButton* oneForwardBtn() const { return m_oneForwardBtn; }
    QBHandCursorButton* mergeForwardBtn() const { return m_mergeForwardBtn; }
    QBHandCursorButton* dismissBtn() const { return m_dismissBtn; }

    // Room for the three buttons with a title margin between and around them.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void IMMessageMergeView_commonInit();
    // The three buttons, each kButtonHeight high and vertically centred, with equal gaps before,
    // between and after them (none when the bar is too narrow, where widened buttons shrink
    // back towards kButtonWidth).
    void layoutButtons();
    // kButtonWidth, or wider for a long title.
    int buttonWidth(const QBHandCursorButton* button) const;
    // Shows as much of the title as the button's width leaves room for, with an ellipsis where
    // it is cut and the whole title in the tool tip.
    static void fitTitle(QBHandCursorButton* button);

    QBHandCursorButton* m_oneForwardBtn = nullptr;
    QBHandCursorButton* m_mergeForwardBtn = nullptr;
    QBHandCursorButton* m_dismissBtn = nullptr;
    IMMessageMergeViewDelegate m_delegate;
};
