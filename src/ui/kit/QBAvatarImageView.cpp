#include "ui/kit/QBAvatarImageView.h"

#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>

#include "ui/kit/QBWebImageView.h"

QBAvatarImageView::QBAvatarImageView(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void QBAvatarImageView::setImageWithUrl(const QString& address, const QImage& placeholder) {
    if (address.isEmpty()) {
        QBWebImageView::cancelImageLoad(this);
        showImage(placeholder);
        return;
    }
    const QPointer<QBAvatarImageView> self(this);
    QBWebImageView::setImageWithUrl(this, address, placeholder, [self](const QImage& image) {
        if (self) {
            self->showImage(image);
        }
    });
}

namespace {

// An opaque antialiased circle filling the size, transparent around it.
const QImage& circleMask(const QSize& pixels) {
    static QHash<quint64, QImage> masks;
    const quint64 key =
        (static_cast<quint64>(pixels.width()) << 32) | static_cast<quint32>(pixels.height());
    auto found = masks.find(key);
    if (found == masks.end()) {
        QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)));
        painter.end();
        found = masks.insert(key, mask);
    }
    return found.value();
}

}  // namespace

void QBAvatarImageView::showImage(const QImage& image) {
    if (image.isNull()) {
        m_shownKey = 0;
        setPixmap(QPixmap());
        return;
    }
    // Drawn at the screen's density, so the circle's edge stays smooth on high-density screens.
    const qreal ratio = devicePixelRatioF();
    const QSize size = this->size().isEmpty() ? image.size() : this->size();
    if (image.cacheKey() == m_shownKey && size == m_shownSize && ratio == m_shownRatio) {
        return;
    }
    m_shownKey = image.cacheKey();
    m_shownSize = size;
    m_shownRatio = ratio;
    // Rows rebind the same pictures as they scroll: each is cut to a circle once per size.
    const QString key = QStringLiteral("qb-round:%1:%2x%3@%4")
                            .arg(image.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        setPixmap(cached);
        return;
    }
    // The picture is scaled to the circle's pixels and cut by an antialiased circle mask made
    // once per size: a plain blend per picture, no path to rasterise.
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    // Premultiplied before scaling: blending straight colours of half-transparent pixels
    // leaves bright fringes around the picture.
    QImage round = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&round);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, circleMask(pixels));
    painter.end();
    round.setDevicePixelRatio(ratio);
    const QPixmap shown = QPixmap::fromImage(round);
    QPixmapCache::insert(key, shown);
    setPixmap(shown);
}
