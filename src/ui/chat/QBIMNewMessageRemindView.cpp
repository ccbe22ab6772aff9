/*
 * Draws a count button and a close button as one bordered box that sizes itself to its title.
 * setupCount sets the title, sizeHint measures it, and the box then takes that size, either at the
 * corner of the parent given to placeInParent or with its right edge held. An event filter on that
 * parent repeats the placing when it resizes. Each change of the box's own size goes through
 * resizeEvent to layoutParts, which places the buttons and lines. Clicks run the owner's blocks
 * and change nothing here.
 */
#include "ui/chat/QBIMNewMessageRemindView.h"

#include <QColor>
#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"

QBIMNewMessageRemindView::QBIMNewMessageRemindView(QWidget* parent) : QBBaseView(parent) {
    QBIMNewMessageRemindView_commonInit();
}

void QBIMNewMessageRemindView::QBIMNewMessageRemindView_commonInit() {
    // The cross draws only its lines: the box's white shows behind it.
    QBViewExtension::setBackgroundColor(this, Qt::white);
    // The whole box, borders included, reads as one thing to click.
    setCursor(Qt::PointingHandCursor);

    m_delelteButton = new QBHoverImageButton(kCloseImage, kCloseHighlightedImage,
                                             kCloseHighlightedImage, kCloseKey, this);
    connect(m_delelteButton, &QAbstractButton::clicked, this,
            &QBIMNewMessageRemindView::clickDelete);

    m_messageButton = new QBHandCursorButton(this);
    m_messageButton->setFont(QBLabel::systemFont(kTitleFontSize));
    // White whether pressed or not, under any desktop palette: the box floats over the list.
    m_messageButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: white; color: %1; border: none;"
                       " padding: 0px; }")
            .arg(QColor::fromRgb(kTitleColor).name()));
    // A click on the box must not take the keyboard from the chat's input.
    m_messageButton->setFocusPolicy(Qt::TabFocus);
    connect(m_messageButton, &QAbstractButton::clicked, this,
            &QBIMNewMessageRemindView::clickMessage);

    // Made after the buttons so they lie over them.
    m_topBorder = makeLine();
    m_leftBorder = makeLine();
    m_bottomBorder = makeLine();
    m_rightBorder = makeLine();
    m_divider = makeLine();

    resize(sizeHint());
    // A widget not yet shown gets its resize event only when it is, so the parts are placed here
    // directly.
    layoutParts();
}

QBBaseView* QBIMNewMessageRemindView::makeLine() {
    auto* line = new QBBaseView(this);
    QColor colour(kLineGrey, kLineGrey, kLineGrey);
    colour.setAlphaF(static_cast<float>(kLineAlpha));
    QBViewExtension::setBackgroundColor(line, colour);
    // Clicks on a line go to the part beneath it.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

void QBIMNewMessageRemindView::clickMessage() {
    if (m_clickNewMessageBlock) {
        m_clickNewMessageBlock();
    }
}

void QBIMNewMessageRemindView::clickDelete() {
    if (m_clickDeleteBlock) {
        m_clickDeleteBlock();
    }
}

// A count of 3 gives two spaces, "3", the plural text straight after it, and two more spaces; only
// a count of exactly 1 takes the singular. The new text must be set before the geometry calls,
// since sizeHint measures it.
void QBIMNewMessageRemindView::setupCount(quint64 count) {
    const QString title =
        QStringLiteral("  %1%2  ")
            .arg(QString::number(count), QBLocalized(count == 1 ? kSingularTitleKey : kTitleKey));
    m_messageButton->setText(title);
    // Read without the padding spaces, as it looks.
    m_messageButton->setAccessibleName(title.trimmed());
    // Tells a layout, if the box is in one, that the hint changed; the next call resizes the box
    // itself.
    updateGeometry();
    updateGeometryForTitle();
}

QString QBIMNewMessageRemindView::title() const {
    return m_messageButton->title();
}

void QBIMNewMessageRemindView::setClickNewMessageBlock(std::function<void()> block) {
    m_clickNewMessageBlock = std::move(block);
}

void QBIMNewMessageRemindView::setClickDeleteBlock(std::function<void()> block) {
    m_clickDeleteBlock = std::move(block);
}

// The title's outer spaces are measured too and serve as side padding. The width is rounded up so
// that no part of a pixel is lost: a title of 120.3 gives 121 + 30 = 151 wide.
QSize QBIMNewMessageRemindView::sizeHint() const {
    const QFontMetricsF metrics(m_messageButton->font());
    const int titleWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(title())));
    return {titleWidth + kCloseWidth, kHeight};
}

// The same as the hint, so a layout does not squeeze the box below its title.
QSize QBIMNewMessageRemindView::minimumSizeHint() const {
    return sizeHint();
}

// Stops following the old parent before taking the new one. Null only ends the following: the box
// stays a child where it is. setParent is skipped for a box already in place because it would hide
// it.
void QBIMNewMessageRemindView::placeInParent(QWidget* parent) {
    if (m_placedIn) {
        m_placedIn->removeEventFilter(this);
    }
    m_placedIn = parent;
    if (parent == nullptr) {
        return;
    }
    if (parentWidget() != parent) {
        setParent(parent);
    }
    parent->installEventFilter(this);
    raise();
    placeAtParentCorner();
}

// Only watches the parent's resize; the event still goes on to the base class and is not swallowed
// here.
bool QBIMNewMessageRemindView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_placedIn && event->type() == QEvent::Resize) {
        placeAtParentCorner();
    }
    return QBBaseView::eventFilter(watched, event);
}

// Does nothing if the box has since been given another parent. In a parent of 800 by 600, a box of
// 151 by 34 goes to x = 800 - 20 - 151 = 629 and y = 600 - 10 - 34 = 556.
void QBIMNewMessageRemindView::placeAtParentCorner() {
    if (!m_placedIn || parentWidget() != m_placedIn) {
        return;
    }
    const QSize size = sizeHint();
    setGeometry(m_placedIn->width() - kParentRightMargin - size.width(),
                m_placedIn->height() - kParentBottomMargin - size.height(), size.width(),
                size.height());
}

void QBIMNewMessageRemindView::updateGeometryForTitle() {
    if (m_placedIn && parentWidget() == m_placedIn) {
        placeAtParentCorner();
        return;
    }
    const QSize size = sizeHint();
    // The right edge is taken before the width changes: a box at x 100, 100 wide, that grows to
    // 120 moves to x 80.
    const int right = x() + width();
    setGeometry(right - size.width(), y(), size.width(), size.height());
}

void QBIMNewMessageRemindView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutParts();
}

// For a box of 151 by 34 the cross starts at 121, and the divider, 29 high, stands at x 120 and y
// 2, on the last column of the text part.
void QBIMNewMessageRemindView::layoutParts() {
    const int w = width();
    const int h = height();
    const int closeLeft = w - kCloseWidth;
    m_delelteButton->setGeometry(closeLeft, 0, kCloseWidth, h);
    m_messageButton->setGeometry(0, 0, closeLeft, h);
    m_topBorder->setGeometry(0, 0, w, kLineWidth);
    m_leftBorder->setGeometry(0, 0, kLineWidth, h);
    m_bottomBorder->setGeometry(0, h - kLineWidth, w, kLineWidth);
    m_rightBorder->setGeometry(w - kLineWidth, 0, kLineWidth, h);
    const int dividerHeight = std::max(0, h - kDividerShortening);
    m_divider->setGeometry(closeLeft - kLineWidth, (h - dividerHeight) / 2, kLineWidth,
                           dividerHeight);
}
