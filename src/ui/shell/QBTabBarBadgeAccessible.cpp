#include "ui/shell/QBTabBarBadgeAccessible.h"

#include "foundation/QBLocalization.h"
#include "ui/shell/QBTabBarBadgeView.h"

namespace {

QAccessibleInterface* badgeFactory(const QString&, QObject* object) {
    if (auto* badge = qobject_cast<QBTabBarBadgeView*>(object)) {
        return new QBTabBarBadgeAccessible(badge);
    }
    return nullptr;
}

}  // namespace

QBTabBarBadgeAccessible::QBTabBarBadgeAccessible(QBTabBarBadgeView* badge)
    : QAccessibleWidget(badge, QAccessible::StaticText) {}

void QBTabBarBadgeAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(badgeFactory);
        return true;
    }();
    (void)installed;
}

QString QBTabBarBadgeAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name) {
        return QAccessibleWidget::text(t);
    }
    const QString count = static_cast<const QBTabBarBadgeView*>(widget())->text();
    return count.isEmpty() ? QString() : QBLocalized(kUnreadKey).arg(count);
}
