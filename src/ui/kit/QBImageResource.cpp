#include "ui/kit/QBImageResource.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QString pathOf(const QString& name, const char* suffix) {
    return QStringLiteral(":/images/") + name + QLatin1String(suffix);
}

}  // namespace

qreal QBImageResource::sharpestRatio() {
    return std::max<qreal>(2.0, qApp ? qApp->devicePixelRatio() : 1.0);
}

bool QBImageResource::exists(const QString& name) {
    return QFile::exists(pathOf(name, ".svg")) || QFile::exists(pathOf(name, ".png"));
}

QPixmap QBImageResource::pixmap(const QString& name, const QSize& size, qreal devicePixelRatio) {
    if (size.isEmpty()) {
        return {};
    }
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : sharpestRatio();
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    QSvgRenderer drawing(pathOf(name, ".svg"));
    if (drawing.isValid()) {
        QPixmap image(pixels);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        painter.end();
        image.setDevicePixelRatio(ratio);
        return image;
    }
    QPixmap image(pathOf(name, ".png"));
    if (image.isNull()) {
        return {};
    }
    image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}
