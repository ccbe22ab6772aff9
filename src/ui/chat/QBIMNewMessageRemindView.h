#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QBHandCursorButton;
class QBHoverImageButton;

// The small white box a chat shows at its lower right while new messages from others wait
// below the part being read: the number of them (a click jumps there) and a cross (a click
// closes the box). What it counts and when it shows is its owner's business.
//
// Its width follows its title, and it keeps its right edge where it is when the title changes,
// so a larger count widens it to the left. placeInParent pins it to a corner of its parent.
class QBIMNewMessageRemindView : public QBBaseView {
    Q_OBJECT

public:
    static inline const QString kTitleKey = QStringLiteral("NewMessages");
    // One message reads in the singular.
    static inline const QString kSingularTitleKey = QStringLiteral("NewMessage");
    static inline const QString kCloseKey = QStringLiteral("WindowButtonClose");
    static inline const QString kCloseImage = QStringLiteral("IMMessageRemindClose");
    static inline const QString kCloseHighlightedImage = QStringLiteral("IMMessageRemindClose_HL");
    static constexpr QRgb kTitleColor = 0x777777;
    static constexpr double kTitleFontSize = 13;
    static constexpr int kHeight = 34;
    static constexpr int kCloseWidth = 30;
    // The borders and the divider: mid grey at a fifth.
    static constexpr int kLineGrey = 128;
    static constexpr double kLineAlpha = 0.2;
    static constexpr int kLineWidth = 1;
    static constexpr int kDividerShortening = 5;
    // Where placeInParent keeps it: this far from the parent's right and bottom edges.
    static constexpr int kParentRightMargin = 20;
    static constexpr int kParentBottomMargin = 10;

    explicit QBIMNewMessageRemindView(QWidget* parent = nullptr);

    // Shows "  <count><NewMessages>  " and takes the width of that title, keeping the right edge.
    void setupCount(quint64 count);
    // The text part's title as set by setupCount (empty before).
    QString title() const;

    // Run by a click on the text part or on the cross; nothing happens while none is set.
    void setClickNewMessageBlock(std::function<void()> block);
    void setClickDeleteBlock(std::function<void()> block);

    // Makes the box a child of parent (taken out of its old parent, which hides it, as Qt does),
    // raises it, and from then on keeps its right edge kParentRightMargin and its bottom edge
    // kParentBottomMargin inside the parent's, as the parent resizes or the title changes.
    // Showing and hiding stay the owner's.
    void placeInParent(QWidget* parent);

    // The text part's title width plus the close part, kHeight high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QBHandCursorButton* messageButton() const { return m_messageButton; }
    // The cross (named so by the view's first users).
    QBHoverImageButton* delelteButton() const { return m_delelteButton; }
    // The divider between the two parts.
    QWidget* dividerView() const { return m_divider; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void QBIMNewMessageRemindView_commonInit();
    QBBaseView* makeLine();
    void clickMessage();
    void clickDelete();
    // Takes the size hint's width, at the parent's corner when placed, else keeping the right
    // edge.
    void updateGeometryForTitle();
    void placeAtParentCorner();
    void layoutParts();

    QBHandCursorButton* m_messageButton = nullptr;
    QBHoverImageButton* m_delelteButton = nullptr;
    QBBaseView* m_topBorder = nullptr;
    QBBaseView* m_leftBorder = nullptr;
    QBBaseView* m_bottomBorder = nullptr;
    QBBaseView* m_rightBorder = nullptr;
    QBBaseView* m_divider = nullptr;
    QPointer<QWidget> m_placedIn;
    std::function<void()> m_clickNewMessageBlock;
    std::function<void()> m_clickDeleteBlock;
};
