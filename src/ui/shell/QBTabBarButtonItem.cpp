#include "ui/shell/QBTabBarButtonItem.h"

#include <QGuiApplication>

#include "ui/kit/QBImageResource.h"

QBTabBarButtonItem::QBTabBarButtonItem(QPixmap normalImage, QPixmap highlightedImage)
    : m_normalImage(std::move(normalImage)), m_highlightedImage(std::move(highlightedImage)) {}

QBTabBarButtonItem QBTabBarButtonItem::itemWithImageNamed(const QString& name) {
    // Drawn for the sharpest screen the application has; smaller ones scale down.
    const qreal ratio = std::max<qreal>(2.0, qApp ? qApp->devicePixelRatio() : 1.0);
    const QSize size(kImageSize, kImageSize);
    return {QBImageResource::pixmap(name, size, ratio),
            QBImageResource::pixmap(name + QStringLiteral("_HL"), size, ratio)};
}
