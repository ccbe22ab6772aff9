#pragma once

#include <QtGlobal>

class QBTabBarView;

// What the tab bar reports; both are optional (do nothing unless overridden).
class QBTabBarViewDelegate {
public:
    virtual ~QBTabBarViewDelegate() = default;
    // A tab's button was clicked (its index in the bar).
    virtual void tabBar(QBTabBarView* tabBar, qint64 didSelectedItem) {
        Q_UNUSED(tabBar);
        Q_UNUSED(didSelectedItem);
    }
    // The settings button was clicked.
    virtual void tabBarSettingsDidClick(QBTabBarView* tabBar) { Q_UNUSED(tabBar); }
};
