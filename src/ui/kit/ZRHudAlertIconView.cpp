/*
 * Paints one of five symbols with vector strokes in a fixed square, so no image files are needed.
 * setKind() picks the symbol and paintEvent() draws it from the widget's rectangle. For the
 * spinner a timer advances m_step and asks for a repaint; updateAnimation() decides whether that
 * timer runs, and is called whenever the kind or the visibility changes.
 */
#include "ui/kit/ZRHudAlertIconView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

constexpr double kStroke = 3.0;

void drawCircle(QPainter& painter, const QRectF& box) {
    // The pen is centred on the outline, so the box shrinks by half a stroke per side to keep the
    // ring inside it.
    painter.drawEllipse(box.adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2));
}

}  // namespace

// The numbers match the kType constants of ZRHudAlert. Type 5 has no case of its own and reaches
// Information through the default, as an unknown number does.
ZRHudAlertIconView::Kind ZRHudAlertIconView::kindForType(int type) {
    switch (type) {
        case 1:
            return Kind::Warning;
        case 2:
            return Kind::Error;
        case 3:
            return Kind::Success;
        case 4:
            return Kind::Spinner;
        default:
            return Kind::Information;
    }
}

ZRHudAlertIconView::ZRHudAlertIconView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spin.setInterval(kSpinnerStepMs);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // Wraps from 11 back to 0, so m_step stays a valid spoke index.
        m_step = (m_step + 1) % kSpinnerSpokes;
        update();
    });
}

void ZRHudAlertIconView::setKind(Kind kind) {
    m_kind = kind;
    // A new spinner starts with the top spoke brightest, wherever the last one stopped.
    m_step = 0;
    updateAnimation();
    update();
}

void ZRHudAlertIconView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation();
}

void ZRHudAlertIconView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateAnimation();
}

// The timer runs only for a spinner that is on screen, so a hidden HUD causes no wakeups or
// repaints.
void ZRHudAlertIconView::updateAnimation() {
    if (m_kind == Kind::Spinner && isVisible()) {
        m_spin.start();
    } else {
        m_spin.stop();
    }
}

void ZRHudAlertIconView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a side of 40 the box runs from 2 to 38: the centre is (20, 20) and r is 18. The symbols
    // below are placed as fractions of r.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF c = box.center();
    const double r = box.width() / 2;
    QPen pen(kSymbolColor, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (m_kind) {
        case Kind::Warning: {
            QPainterPath triangle;
            triangle.moveTo(c.x(), box.top() + kStroke);
            triangle.lineTo(box.right() - kStroke / 2, box.bottom() - kStroke);
            triangle.lineTo(box.left() + kStroke / 2, box.bottom() - kStroke);
            triangle.closeSubpath();
            painter.drawPath(triangle);
            painter.drawLine(QPointF(c.x(), c.y() - r * 0.25), QPointF(c.x(), c.y() + r * 0.3));
            // The dot is filled without an outline, so its radius is exactly 0.7 strokes, 2.1
            // pixels.
            painter.setBrush(kSymbolColor);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(c.x(), c.y() + r * 0.6), kStroke * 0.7, kStroke * 0.7);
            break;
        }
        case Kind::Error: {
            drawCircle(painter, box);
            // d is 6.84 here, so the cross spans about 13.2 to 26.8 both ways, clear of the ring.
            const double d = r * 0.38;
            painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
            painter.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
            break;
        }
        case Kind::Success: {
            drawCircle(painter, box);
            QPainterPath tick;
            tick.moveTo(c.x() - r * 0.45, c.y() + r * 0.02);
            tick.lineTo(c.x() - r * 0.12, c.y() + r * 0.35);
            tick.lineTo(c.x() + r * 0.48, c.y() - r * 0.3);
            painter.drawPath(tick);
            break;
        }
        case Kind::Information: {
            drawCircle(painter, box);
            painter.drawLine(QPointF(c.x(), c.y() - r * 0.1), QPointF(c.x(), c.y() + r * 0.5));
            painter.setBrush(kSymbolColor);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(c.x(), c.y() - r * 0.45), kStroke * 0.7, kStroke * 0.7);
            break;
        }
        case Kind::Spinner: {
            // Spokes fading behind the leading one, which moves one place each step.
            pen.setWidthF(kStroke);
            for (int i = 0; i < kSpinnerSpokes; ++i) {
                // Steps since spoke i was the leading one; adding the spoke count keeps the
                // remainder from going negative. At step 0, spoke 0 has age 0 and spoke 1 has (0 -
                // 1 + 12) % 12 = 11.
                const int age = (m_step - i + kSpinnerSpokes) % kSpinnerSpokes;
                QColor colour = kSymbolColor;
                // Fades evenly from 1.0 at age 0 to 0.25 at age 11, so the oldest spoke can still
                // be seen.
                colour.setAlphaF(1.0 - 0.75 * age / (kSpinnerSpokes - 1));
                pen.setColor(colour);
                painter.setPen(pen);
                // The quarter turn taken off puts spoke 0 at the top; y grows downwards, so higher
                // numbers go clockwise.
                const double angle =
                    2 * std::numbers::pi * i / kSpinnerSpokes - std::numbers::pi / 2;
                const QPointF dir(std::cos(angle), std::sin(angle));
                painter.drawLine(c + dir * r * 0.45, c + dir * r * 0.9);
            }
            break;
        }
    }
}
