#include "ui/cells/QBIMBubbleBackgroundView.h"

#include <QCache>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// One row of the gradient at a width, made once per width and pair of colours: bubbles are
// painted again and again at the same few widths.
QImage gradientStrip(int width, const QColor& start, const QColor& end) {
    if (width <= 0) {
        return {};
    }
    static QCache<QString, QImage> strips(256);
    const QString key = QStringLiteral("%1:%2:%3").arg(width).arg(start.rgba()).arg(end.rgba());
    if (const QImage* kept = strips.object(key)) {
        return *kept;
    }
    const bool opaque = start.alpha() == 255 && end.alpha() == 255;
    QImage strip(width, 1, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(strip.rect(), gradient);
    painter.end();
    strips.insert(key, new QImage(strip));
    return strip;
}

}  // namespace

QBIMBubbleBackgroundView::QBIMBubbleBackgroundView(QWidget* parent) : QWidget(parent) {}

void QBIMBubbleBackgroundView::paintEvent(QPaintEvent* /*event*/) {
    const auto [start, end] = gradientColors();
    const int w = width();
    const int h = height();
    const int r = std::min({static_cast<int>(std::lround(kCornerRadius)), w / 2, h / 2});
    QPainter painter(this);
    // Antialiasing a whole rounded rectangle, or filling it with a gradient pixel by pixel, costs
    // a chat screen milliseconds: the straight parts are copied from one row of the gradient
    // stretched down, and only the four corners are antialiased, edge to edge on whole pixels.
    const QImage strip = start != end ? gradientStrip(w, start, end) : QImage();
    const auto fill = [&](const QRect& area) {
        if (area.isEmpty()) {
            return;
        }
        if (strip.isNull()) {
            painter.fillRect(area, start);
        } else {
            painter.drawImage(area, strip, QRect(area.left(), 0, area.width(), 1));
        }
    };
    fill(QRect(r, 0, w - 2 * r, h));
    fill(QRect(0, r, r, h - 2 * r));
    fill(QRect(w - r, r, r, h - 2 * r));
    if (r <= 0) {
        return;
    }
    // Each corner in the gradient's colour at its side: over a corner's few pixels the gradient
    // does not visibly change, and a plain colour antialiases fast.
    const auto corners = [&](double x, const QColor& color, double topAngle, double bottomAngle) {
        QPainterPath path;
        for (const auto& [y, angle] :
             {std::pair{0.0, topAngle}, std::pair{h - 2.0 * r, bottomAngle}}) {
            const QRectF circle(x, y, 2.0 * r, 2.0 * r);
            path.moveTo(circle.center());
            path.arcTo(circle, angle, 90);
            path.closeSubpath();
        }
        painter.setBrush(color);
        painter.drawPath(path);
    };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    corners(0, start, 90, 180);
    corners(w - 2.0 * r, end, 0, 270);
}
