/*
 * Draws one of three named pictures, chosen by the base class's down state and by m_hovered, which
 * the enter and leave events keep. Presses and pointer moves only ask for a repaint; paintEvent
 * then asks shownImageName which picture applies, so no pixmap is kept here.
 */
#include "ui/kit/QBHoverImageButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"

QBHoverImageButton::QBHoverImageButton(const QString& normalImage, const QString& pressedImage,
                                       const QString& hoverImage, const QString& toolTipKey,
                                       QWidget* parent)
    : QAbstractButton(parent),
      m_normalImage(normalImage),
      m_pressedImage(pressedImage.isEmpty() ? normalImage : pressedImage),
      m_hoverImage(hoverImage.isEmpty() ? normalImage : hoverImage) {
    // Tab can reach the button, but a mouse click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QBLocalized(toolTipKey));
    setAccessibleName(toolTip());
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

QString QBHoverImageButton::shownImageName() const {
    // Pressed is tested first, since the pointer is usually still over the button while it is held
    // down.
    if (isDown()) {
        return m_pressedImage;
    }
    return m_hovered ? m_hoverImage : m_normalImage;
}

QSize QBHoverImageButton::sizeHint() const {
    return {60, 60};
}

void QBHoverImageButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QBHoverImageButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QBHoverImageButton::keyPressEvent(QKeyEvent* event) {
    if (!QBKeyboardReach::pressOnReturn(this, event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

void QBHoverImageButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap image = QBImageResource::pixmap(shownImageName(), size(), devicePixelRatioF());
    painter.drawPixmap(rect(), image);
    if (hasFocus()) {
        // Keyboard users see where they are.
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by 1 so the pen, reaching 0.75 to each side of the line, is not cut off: at 60x60
        // the ring covers 0.25 to 59.75.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}
