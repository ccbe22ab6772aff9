/*
 * Paints a ring of spokes whose bright one moves on with each timer tick. The timer doubles as the
 * animation state: while it is active the step advances and paintEvent fades the spokes, otherwise
 * they share one dim opacity or are not painted. The step survives a stop, so a restart goes on
 * from the same spoke. A pair of methods swaps the indicator with a content widget.
 */
#include "ui/kit/QBIndicator.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

constexpr int kDefaultSize = 16;
constexpr double kStoppedOpacity = 0.35;
constexpr double kTrailOpacity = 0.15;

}  // namespace

QBIndicator::QBIndicator(QWidget* parent) : QWidget(parent) {
    QBIndicator_commonInit();
}

void QBIndicator::QBIndicator_commonInit() {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(kStepMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokeCount;
        update();
    });
}

void QBIndicator::startAnimation() {
    // Starting an active QTimer again restarts its interval, so frequent calls would hold the step
    // back.
    if (!m_timer.isActive()) {
        m_timer.start();
        update();
    }
}

void QBIndicator::stopAnimation() {
    m_timer.stop();
    update();
}

void QBIndicator::setDisplayedWhenStopped(bool displayed) {
    m_displayedWhenStopped = displayed;
    update();
}

void QBIndicator::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize QBIndicator::sizeHint() const {
    return {kDefaultSize, kDefaultSize};
}

void QBIndicator::paintEvent(QPaintEvent* /*event*/) {
    if (!isAnimating() && !m_displayedWhenStopped) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const double side = std::min(width(), height());
    const double outer = side / 2.0;
    const double inner = outer * 0.45;
    QPen pen(base);
    // A side of 16 gives a pen 1.6 wide; below 15 it stays at 1.5.
    pen.setWidthF(std::max(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kSpokeCount; ++i) {
        // Spokes behind the bright one fade out, like a tail.
        const int behind = (m_step - i + kSpokeCount) % kSpokeCount;
        double opacity = kStoppedOpacity;
        if (isAnimating()) {
            // At step 3, spoke 3 is 0 behind and fully opaque, spoke 2 is 1 behind at about 0.92,
            // and spoke 4 is 11 behind at about 0.08, raised to 0.15.
            opacity = std::max(kTrailOpacity, 1.0 - behind / static_cast<double>(kSpokeCount));
        }
        QColor color = base;
        color.setAlphaF(static_cast<float>(opacity * base.alphaF()));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokeCount);
        // The round cap reaches half a pen width past the line's end, so the line stops that much
        // short of the edge.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2.0));
        painter.restore();
    }
}

void QBIndicator::centreInParent() {
    if (QWidget* parent = parentWidget()) {
        move(parent->rect().center() - rect().center());
    }
}

void QBIndicator::startAnimationInPlaceOf(QWidget* content) {
    // Returns before content is touched: another widget passed while it spins stays visible.
    if (isAnimating()) {
        return;
    }
    centreInParent();
    show();
    raise();
    if (content != nullptr) {
        content->hide();
    }
    startAnimation();
}

void QBIndicator::stopAnimationShowing(QWidget* content) {
    hide();
    stopAnimation();
    if (content != nullptr) {
        content->show();
    }
}
