#include "ui/shell/QBTabBarItemContainerView.h"

#include <algorithm>

#include "ui/shell/QBTabBarButton.h"

QBTabBarItemContainerView::QBTabBarItemContainerView(QWidget* parent) : QBBaseView(parent) {
    resize(kWidth, kHeight);
}

void QBTabBarItemContainerView::setupButton(QBTabBarButton* button) {
    if (button == nullptr) {
        return;
    }
    button->setParent(this);
    m_button = button;
    button->show();
    delete m_badge.data();
    m_badge = new QBTabBarBadgeView(this);
    m_badge->hide();
    placeBadge();
}

void QBTabBarItemContainerView::showBadgeText(const QString& text) {
    if (!m_badge) {
        return;
    }
    m_badge->setText(text);
    placeBadge();
    m_badge->setVisible(!text.isEmpty());
    m_badge->raise();
}

void QBTabBarItemContainerView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    placeBadge();
}

void QBTabBarItemContainerView::placeBadge() {
    if (!m_button) {
        return;
    }
    m_button->setGeometry((width() - kButtonSize) / 2, (height() - kButtonSize) / 2, kButtonSize,
                          kButtonSize);
    if (!m_badge) {
        return;
    }
    // Centred on the button's top right corner, growing to both sides with its text; kept
    // inside the container, which would cut off what stands out.
    const QSize size = m_badge->sizeHint();
    const QPoint corner(m_button->geometry().right() + 1, m_button->geometry().top());
    const int x = std::clamp(corner.x() - size.width() / 2, 0, std::max(0, width() - size.width()));
    const int y = std::max(0, corner.y() - size.height() / 2);
    m_badge->setGeometry(x, y, size.width(), size.height());
}
