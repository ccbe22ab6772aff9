#include "ui/shell/QBTabBarButtonItem.h"

#include "ui/kit/QBImageResource.h"

QBTabBarButtonItem::QBTabBarButtonItem(QPixmap normalImage, QPixmap highlightedImage)
    : m_normalImage(std::move(normalImage)), m_highlightedImage(std::move(highlightedImage)) {}

QBTabBarButtonItem QBTabBarButtonItem::itemWithImageNamed(const QString& name) {
    const QSize size(kImageSize, kImageSize);
    return {QBImageResource::pixmap(name, size),
            QBImageResource::pixmap(name + QStringLiteral("_HL"), size)};
}
