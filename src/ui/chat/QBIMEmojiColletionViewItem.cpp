/*
 * Paints one picker cell and keeps its two visual states. Hover lives in the background colour
 * that the enter and leave handlers set through QBViewExtension, and isHoverTinted reads it back
 * from there; the keyboard highlight is a flag read at paint time. Changing the picture or the
 * flag only asks for a repaint, so paintEvent is where both take effect.
 */
#include "ui/chat/QBIMEmojiColletionViewItem.h"

#include <QPainter>

#include "ui/kit/QBViewExtension.h"

namespace {

constexpr QRgb kAccentColor = 0x3E82DC;

}  // namespace

QBIMEmojiColletionViewItem::QBIMEmojiColletionViewItem(QWidget* parent) : QAbstractButton(parent) {
    resize(kItemSize, kItemSize);
    // The picker moves its own highlight with the keys; a cell never takes the focus.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QBViewExtension::setMouseEntered(
        this, [this] { QBViewExtension::setBackgroundColor(this, hoverColor()); });
    QBViewExtension::setMouseExited(
        this, [this] { QBViewExtension::setBackgroundColor(this, QColor()); });
    connect(this, &QAbstractButton::clicked, this, &QBIMEmojiColletionViewItem::click);
}

QString QBIMEmojiColletionViewItem::identifier() {
    return QStringLiteral("QBIMEmojiColletionViewItem");
}

void QBIMEmojiColletionViewItem::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

void QBIMEmojiColletionViewItem::click() {
    if (m_clickBlock) {
        m_clickBlock();
    }
}

void QBIMEmojiColletionViewItem::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) {
        return;
    }
    m_highlighted = highlighted;
    update();
}

bool QBIMEmojiColletionViewItem::isHoverTinted() const {
    return QBViewExtension::backgroundColor(this).isValid();
}

QColor QBIMEmojiColletionViewItem::hoverColor() {
    // fromRgb ignores the alpha bits of the constant and gives an opaque colour, so the alpha has
    // to be set after it.
    QColor color = QColor::fromRgb(kLineGrey);
    color.setAlphaF(kLineAlpha);
    return color;
}

QColor QBIMEmojiColletionViewItem::lineColor() {
    const QColor grey = QColor::fromRgb(kLineGrey);
    // Blends one channel over white: 128 * 0.2 + 255 * 0.8 = 229.6, rounded to 230.
    const auto over = [](int channel) {
        return qRound(channel * kLineAlpha + 255 * (1 - kLineAlpha));
    };
    return QColor(over(grey.red()), over(grey.green()), over(grey.blue()));
}

QSize QBIMEmojiColletionViewItem::sizeHint() const {
    return {kItemSize, kItemSize};
}

void QBIMEmojiColletionViewItem::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centres the picture: in a 30 by 30 cell it starts at (2.5, 4). It is scaled to this box
        // whatever its own proportions.
        const QRectF target((width() - kImageWidth) / 2.0, (height() - kImageHeight) / 2.0,
                            kImageWidth, kImageHeight);
        painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
    }
    // Lines a point wide at any pixel ratio, drawn on the pixel grid.
    painter.setPen(QPen(lineColor(), 1));
    // A pen is centred on its path, so without the half point inset half of the line would fall
    // outside the cell and be clipped.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (m_highlighted) {
        painter.setPen(QPen(QColor::fromRgb(kAccentColor), 2));
        // Inset by half of the 2 point pen for the same reason; it covers the grid line beneath.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}
