/*
 * Turns an image name and a logical size into a pixmap with enough device pixels for the ratio,
 * trying the pixmap cache first, then the SVG, then the PNG. Name, size and ratio form the cache
 * key together, so a change in one of them draws afresh. Off the main thread the cache is neither
 * read nor filled.
 */
#include "ui/kit/QBImageResource.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

namespace {

QString pathOf(const QString& name, const char* suffix) {
    return QStringLiteral(":/images/") + name + QLatin1String(suffix);
}

}  // namespace

qreal QBImageResource::sharpestRatio() {
    // Ratio 1.5 gives 2, ratio 3 stays 3; without an application object it is 2.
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
    // Rows draw the same marks and icons again and again: each is drawn once per size.
    const QString key = QStringLiteral("qb-image:%1:%2x%3@%4")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio);
    // The pixmap cache belongs to the main thread.
    const bool cached = qApp != nullptr && QThread::currentThread() == qApp->thread();
    QPixmap image;
    if (cached && QPixmapCache::find(key, &image)) {
        return image;
    }
    const QString drawingPath = pathOf(name, ".svg");
    // Only an existing drawing is opened: the renderer warns about a missing file.
    QSvgRenderer drawing;
    if (QFile::exists(drawingPath) && drawing.load(drawingPath)) {
        image = QPixmap(pixels);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        painter.end();
    } else {
        image = QPixmap(pathOf(name, ".png"));
        if (image.isNull()) {
            // Not cached, so an unknown name is looked up again at each call.
            return {};
        }
        // A 100 × 50 PNG asked for at 40 × 40 pixels comes out 40 × 20, while a drawing fills the
        // whole area.
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Set only after painting: the painter above works in raw pixels, and an earlier ratio would
    // scale its rectangle again.
    image.setDevicePixelRatio(ratio);
    if (cached) {
        QPixmapCache::insert(key, image);
    }
    return image;
}
