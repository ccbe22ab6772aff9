#include "ui/kit/QBAvatarImageView.h"

#include <QPainter>
#include <QPainterPath>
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

void QBAvatarImageView::showImage(const QImage& image) {
    if (image.isNull()) {
        m_shown = QImage();
        setPixmap(QPixmap());
        return;
    }
    // Drawn at the screen's density, so the circle's edge stays smooth on high-density screens.
    const qreal ratio = devicePixelRatioF();
    const QSize size = this->size().isEmpty() ? image.size() : this->size();
    QImage round(size * ratio, QImage::Format_ARGB32_Premultiplied);
    round.setDevicePixelRatio(ratio);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    painter.setClipPath(circle);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    painter.end();
    m_shown = round;
    setPixmap(QPixmap::fromImage(round));
}
