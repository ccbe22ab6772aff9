/*
 * Draws a round window control by hand and gives it a localized name. The state comes from
 * isDown() and from m_hovered, which enterEvent and leaveEvent keep; paintEvent turns it and the
 * backdrop into a plate colour and draws the glyph of the kind on top. setRestores and setBackdrop
 * ask for a repaint only when their value changes.
 */
#include "ui/kit/QBWindowButton.h"

#include <QPainter>
#include <QPainterPath>

#include "foundation/QBLocalization.h"

namespace {

// How much of the glyph's colour the plate takes in each state.
constexpr double kPlateAlphaNormal = 0.10;
constexpr double kPlateAlphaHovered = 0.18;
constexpr double kPlateAlphaPressed = 0.32;
constexpr double kGlyphPenWidth = 1.5;

}  // namespace

QBWindowButton::QBWindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    // Clicking the button leaves the keyboard focus with the window's contents.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_Hover, true);
    updateTexts();
}

QBWindowButton::State QBWindowButton::state() const {
    // Pressed wins over hovered. QAbstractButton lifts isDown() while a held pointer is dragged
    // off the button, so the pressed look goes then too.
    if (isDown()) {
        return State::Pressed;
    }
    return m_hovered ? State::Hovered : State::Normal;
}

void QBWindowButton::setRestores(bool restores) {
    if (m_restores == restores) {
        return;
    }
    m_restores = restores;
    updateTexts();
    update();
}

void QBWindowButton::setBackdrop(const QColor& color) {
    // An invalid colour keeps the last backdrop, so glyphColor has a real lightness to judge.
    if (!color.isValid() || color == m_backdrop) {
        return;
    }
    m_backdrop = color;
    update();
}

void QBWindowButton::updateTexts() {
    QString key;
    switch (m_kind) {
        case Kind::Close:
            key = kCloseKey;
            break;
        case Kind::Minimize:
            key = kMinimizeKey;
            break;
        case Kind::Maximize:
            key = m_restores ? kRestoreKey : kMaximizeKey;
            break;
    }
    const QString title = QBLocalized(key);
    // The button draws no text, so assistive tools depend on this name.
    setAccessibleName(title);
    setToolTip(title);
}

QColor QBWindowButton::glyphColor(const QColor& backdrop) {
    // HSL lightness is the mean of the largest and smallest channel: (200, 100, 60) gives 130 /
    // 255, about 0.51, and takes the dark glyph.
    return backdrop.lightnessF() >= 0.5 ? QColor(0x24, 0x24, 0x24) : QColor(0xF2, 0xF2, 0xF2);
}

QColor QBWindowButton::plateColor(const QColor& backdrop, State state) {
    // Starting from the glyph's colour darkens a light backdrop and lightens a dark one: on white,
    // the hovered plate blends to about 216 per channel.
    QColor color = glyphColor(backdrop);
    switch (state) {
        case State::Normal:
            color.setAlphaF(kPlateAlphaNormal);
            break;
        case State::Hovered:
            color.setAlphaF(kPlateAlphaHovered);
            break;
        case State::Pressed:
            color.setAlphaF(kPlateAlphaPressed);
            break;
    }
    return color;
}

QSize QBWindowButton::sizeHint() const {
    return {kSize, kSize};
}

void QBWindowButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QBWindowButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QBWindowButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plateColor(m_backdrop, state()));
    painter.drawEllipse(QRectF(rect()));

    // The glyph on a box of whole pixels in the middle, so its straight lines stay sharp.
    const double origin = (kSize - kGlyphSize) / 2.0;
    const QRectF box(origin, origin, kGlyphSize, kGlyphSize);
    // Outlines are drawn inwards by half the pen, 0.75, so that the stroke's outer edge falls on
    // the box, which runs from 7 to 17.
    const double half = kGlyphPenWidth / 2;
    painter.setPen(
        QPen(glyphColor(m_backdrop), kGlyphPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the rounded rectangles and the path below would be filled with the plate's
    // colour a second time.
    painter.setBrush(Qt::NoBrush);
    switch (m_kind) {
        case Kind::Close:
            painter.drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() - QPointF(1, 1));
            painter.drawLine(box.bottomLeft() + QPointF(1, -1), box.topRight() + QPointF(-1, 1));
            break;
        case Kind::Minimize: {
            // With the box's bottom at 17 this is 15.25, so the 1.5 px stroke covers 14.5 to 16
            // and its lower edge falls on a whole pixel.
            const double y = box.bottom() - 1 - half;
            painter.drawLine(QPointF(box.left() + 1, y), QPointF(box.right() - 1, y));
            break;
        }
        case Kind::Maximize:
            if (m_restores) {
                // Two windows, the front one lower left.
                const QRectF front =
                    QRectF(box.left(), box.top() + 3, kGlyphSize - 3, kGlyphSize - 3)
                        .adjusted(half, half, -half, -half);
                painter.drawRoundedRect(front, 1, 1);
                // An open path, so the part of the back window behind the front one is not drawn.
                // The front outline spans 7.75 to 13.25 across and 10.75 to 16.25 down; the path
                // starts just above it at (10.75, 10.25), turns at (16.25, 7.75) and stops just
                // right of it at (13.75, 14).
                QPainterPath back;
                back.moveTo(box.left() + 3 + half, front.top() - 0.5);
                back.lineTo(box.left() + 3 + half, box.top() + half);
                back.lineTo(box.right() - half, box.top() + half);
                back.lineTo(box.right() - half, front.bottom() - 3 + half);
                back.lineTo(front.right() + 0.5, front.bottom() - 3 + half);
                painter.drawPath(back);
            } else {
                painter.drawRoundedRect(box.adjusted(half, half, -half, -half), 1, 1);
            }
            break;
    }
}
