/*
 * Shows a message's picture with rounded corners, or a grey box with a picture sign while there is
 * no image. imageRect works out where the picture goes, and paintEvent asks renderPicture for a
 * scaled pixmap when the image, size or pixel ratio no longer fits the one held. The pixmaps are
 * shared through QPixmapCache under the image's cache key, so the setters only store a value and
 * ask for a repaint. The menu and the clipboard work from the image as it was set, not from the
 * scaled pixmaps.
 */
#include "ui/cells/QBIMBubbleImageView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMMessageModel.h"

namespace {

// The empty box: a grey that reads on light and dark bubbles alike.
const QColor kPlaceholderColor(128, 128, 128, 56);
const QColor kPlaceholderGlyphColor(128, 128, 128, 150);
// The sign takes 0.36 of the box's shorter side, kept between 12 and 40: a 100 by 200 box gives
// 36, a 300 by 150 box would give 54 and gets 40.
constexpr double kGlyphShare = 0.36;
constexpr double kGlyphMaximum = 40;
constexpr double kGlyphMinimum = 12;

// The rounded outline of a rectangle; scale gives the corners in device pixels.
QPainterPath roundedPath(const QRectF& rect, double scale = 1) {
    // Never more than half a side, so a very narrow picture gets round ends instead of overlapping
    // corners.
    const double radius =
        std::min({QBIMBubbleImageView::kCornerRadius * scale, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A small picture sign (a frame, a sun and a hill) in the middle of the empty box.
void drawPlaceholderGlyph(QPainter& painter, const QRectF& box) {
    const double side =
        std::clamp(std::min(box.width(), box.height()) * kGlyphShare, kGlyphMinimum, kGlyphMaximum);
    // The frame is 0.8 as high as it is wide; starting 0.4 of the side above the centre puts it in
    // the middle.
    const QRectF frame(box.center().x() - side / 2, box.center().y() - side * 0.4, side,
                       side * 0.8);
    QPen pen(kPlaceholderGlyphColor);
    pen.setWidthF(std::max(1.0, side / 16));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, side / 10, side / 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPlaceholderGlyphColor);
    const double sun = side / 7;
    painter.drawEllipse(QPointF(frame.left() + side * 0.3, frame.top() + side * 0.27), sun, sun);
    QPainterPath hill;
    hill.moveTo(frame.left() + side * 0.12, frame.bottom() - side * 0.1);
    hill.lineTo(frame.left() + side * 0.45, frame.top() + side * 0.38);
    hill.lineTo(frame.left() + side * 0.62, frame.top() + side * 0.55);
    hill.lineTo(frame.left() + side * 0.72, frame.top() + side * 0.45);
    hill.lineTo(frame.right() - side * 0.1, frame.bottom() - side * 0.1);
    hill.closeSubpath();
    painter.drawPath(hill);
}

}  // namespace

QBIMBubbleImageView::QBIMBubbleImageView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QBLocalized(QStringLiteral("Image")));
    setFocusPolicy(Qt::NoFocus);
}

// The old pixmaps stay until the next paint, which sees from the cache key that they belong to
// another image.
void QBIMBubbleImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void QBIMBubbleImageView::setPictureSize(const QSizeF& size) {
    m_pictureSize = size;
    update();
}

// Returns an empty rectangle without an image or room, which paintEvent takes as the sign to draw
// the box. With a picture size the image may also grow: a 100 by 50 thumbnail standing for 400 by
// 200 in a 300 by 300 view is fitted into 300 by 200, giving 300 by 150 at y 75. Without one it
// only shrinks, so the same thumbnail stays 100 by 50.
QRectF QBIMBubbleImageView::imageRect() const {
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return {};
    }
    const QSizeF bounds = size();
    const QSizeF own = m_image.deviceIndependentSize();
    QSizeF drawn;
    if (m_pictureSize.isValid() && !m_pictureSize.isEmpty()) {
        // As big as the picture it stands for would be, in the image's own proportions.
        drawn = own.scaled(bounds.boundedTo(m_pictureSize), Qt::KeepAspectRatio);
    } else {
        drawn = own.width() > bounds.width() || own.height() > bounds.height()
                    ? own.scaled(bounds, Qt::KeepAspectRatio)
                    : own;
    }
    return {(bounds.width() - drawn.width()) / 2, (bounds.height() - drawn.height()) / 2,
            drawn.width(), drawn.height()};
}

void QBIMBubbleImageView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = imageRect();
    if (target.isEmpty()) {
        const QPainterPath box = roundedPath(QRectF(rect()));
        painter.fillPath(box, kPlaceholderColor);
        drawPlaceholderGlyph(painter, QRectF(rect()));
        return;
    }
    // Whole logical pixels, so the pieces copied below meet without gaps.
    const QRect area = target.toRect();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
    // The size is compared in device pixels, so a move to a screen with another ratio also renders
    // anew.
    if (m_rendered.isNull() || m_renderedKey != m_image.cacheKey() || m_rendered.size() != pixels) {
        renderPicture(area.size(), ratio);
    }
    // No opaque copy, because the image has transparency or the cache let the copy go: the whole
    // picture is blended instead.
    if (m_opaque.isNull()) {
        painter.drawPixmap(area.topLeft(), m_rendered);
        return;
    }
    // Blending a whole picture costs a screen of rows milliseconds: the straight parts are
    // copied from the opaque picture and only the rounded corners blended.
    const int r =
        std::min({static_cast<int>(std::ceil(kCornerRadius)), area.width() / 2, area.height() / 2});
    // Target in logical units, source in device pixels: at ratio 2, a part 5 from the left and 290
    // by 150 in size is read from x 10 at 580 by 300. Empty parts are skipped, as a very small
    // picture has no straight sides.
    const auto copy = [&](const QPixmap& from, const QRect& part) {
        if (!part.isEmpty()) {
            const QRect source((QPointF(part.topLeft() - area.topLeft()) * ratio).toPoint(),
                               (QSizeF(part.size()) * ratio).toSize());
            painter.drawPixmap(part, from, source);
        }
    };
    const int w = area.width();
    const int h = area.height();
    // A middle strip of full height, two side strips and four corners cover the area once. For 300
    // by 150 with r = 5 they are 290 by 150, 5 by 140 and 5 by 5.
    copy(m_opaque, QRect(area.left() + r, area.top(), w - 2 * r, h));
    copy(m_opaque, QRect(area.left(), area.top() + r, r, h - 2 * r));
    copy(m_opaque, QRect(area.right() + 1 - r, area.top() + r, r, h - 2 * r));
    copy(m_rendered, QRect(area.left(), area.top(), r, r));
    copy(m_rendered, QRect(area.right() + 1 - r, area.top(), r, r));
    copy(m_rendered, QRect(area.left(), area.bottom() + 1 - r, r, r));
    copy(m_rendered, QRect(area.right() + 1 - r, area.bottom() + 1 - r, r, r));
}

// Leaves m_rendered filled, and m_opaque either filled for this same picture or null, the two
// cases paintEvent tells apart.
void QBIMBubbleImageView::renderPicture(const QSize& size, qreal ratio) {
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    // Shared between the rows: a picture scrolled back into view is drawn as it was.
    const QString key = QStringLiteral("qb-bubble-picture:%1:%2x%3@%4")
                            .arg(m_image.cacheKey())
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio);
    const QString opaqueKey = key + QStringLiteral(":opaque");
    if (!QPixmapCache::find(key, &m_rendered)) {
        // The proportions were settled in imageRect; keeping them again could miss the rounded
        // pixel size by one.
        QImage scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.hasAlphaChannel()) {
            QPixmap opaque = QPixmap::fromImage(scaled.convertToFormat(QImage::Format_RGB32));
            opaque.setDevicePixelRatio(ratio);
            QPixmapCache::insert(opaqueKey, opaque);
        }
        QImage rounded(pixels, QImage::Format_ARGB32_Premultiplied);
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scaled);
        // The image still has ratio 1 here, so the path and its radius are in device pixels. The
        // ratio is set only after painting, or the painter would scale a second time.
        painter.drawPath(roundedPath(QRectF(QPointF(0, 0), QSizeF(pixels)), ratio));
        painter.end();
        rounded.setDevicePixelRatio(ratio);
        m_rendered = QPixmap::fromImage(rounded);
        QPixmapCache::insert(key, m_rendered);
    }
    // Looked up apart from the rounded pixmap, since the cache may drop either one. Clearing on a
    // miss matters: otherwise the previous picture's straight parts would be drawn between the new
    // one's corners.
    if (m_image.hasAlphaChannel() || !QPixmapCache::find(opaqueKey, &m_opaque)) {
        m_opaque = QPixmap();
    }
    m_renderedKey = m_image.cacheKey();
}

// A left double click is accepted even when no block is set; other buttons get the default
// handling.
void QBIMBubbleImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (m_doubleClickBlock) {
        m_doubleClickBlock();
    }
}

QBIMBubbleMenu::Items QBIMBubbleImageView::menuItems() {
    // The picture of the message the menu opened for, which may arrive after it opened; a pooled
    // view bound to another message by the click copies nothing.
    const QPointer<QBIMBubbleImageView> self(this);
    const MessagePtr openedFor = boundMessage();
    return messageMenuItems(this, [self, openedFor] {
        if (self && self->boundMessage() == openedFor) {
            self->copy();
        }
    });
}

// Builds the menu a right click offers without popping it up.
QMenu* QBIMBubbleImageView::makeContextMenu() {
    return QBIMBubbleMenu::makeMenu(this, menuItems());
}

void QBIMBubbleImageView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QBIMBubbleMenu::popup(this, menuItems(), event->globalPos());
}

// Puts the full image on the clipboard, without the scaling or rounded corners of the view; with
// no image the clipboard keeps what it had.
void QBIMBubbleImageView::copy() {
    if (m_image.isNull()) {
        return;
    }
    QGuiApplication::clipboard()->setImage(m_image);
}
