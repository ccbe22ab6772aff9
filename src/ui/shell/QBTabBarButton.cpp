#include "ui/shell/QBTabBarButton.h"

#include <QPainter>

#include "ui/kit/QBPageTabAccessible.h"

QBTabBarButton::QBTabBarButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Read as a page tab, selected while highlighted.
    QBPageTabAccessible::makePageTab(this);
}

QBTabBarButton* QBTabBarButton::createTabBarButtonWithItem(const QBTabBarButtonItem& item) {
    auto* button = new QBTabBarButton();
    button->setItem(item);
    return button;
}

void QBTabBarButton::setItem(const QBTabBarButtonItem& item) {
    m_item = item;
    setAccessibleName(item.title());
    update();
}

void QBTabBarButton::setHighlighted(bool highlighted) {
    if (m_highlighted != highlighted) {
        m_highlighted = highlighted;
        QBPageTabAccessible::setCurrent(this, highlighted);
        update();
    }
}

const QPixmap& QBTabBarButton::image() const {
    return m_highlighted ? m_item.highlightedImage() : m_item.normalImage();
}

QSize QBTabBarButton::sizeHint() const {
    return {QBTabBarButtonItem::kImageSize, QBTabBarButtonItem::kImageSize};
}

void QBTabBarButton::paintEvent(QPaintEvent*) {
    const QPixmap& pixmap = image();
    if (pixmap.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = pixmap.deviceIndependentSize().scaled(QSizeF(this->size()),
                                                               Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                        size);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}
