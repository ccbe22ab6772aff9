#pragma once

#include <QAccessibleWidget>

class QBTabBarBadgeView;

// What a screen reader sees of an unread badge: text saying how many are unread. Being text, it
// is part of the name of the list row it sits in (a conversation's), not an object of its own.
class QBTabBarBadgeAccessible : public QAccessibleWidget {
public:
    static inline const QString kUnreadKey = QStringLiteral("PM_Badge_Unread");

    explicit QBTabBarBadgeAccessible(QBTabBarBadgeView* badge);

    // Makes badges answer with this interface; any number of calls install it once.
    static void install();

    QString text(QAccessible::Text t) const override;
};
