#pragma once

#include <QPoint>

#include <functional>

#include "im/QBIMMessageSender.h"

class QMenu;
class QWidget;
class QBIMMessageModel;

// The context menu every message bubble shares: Copy, Quote, Select and Recall, each offered
// only where its action is set, always in that order. Quote, select and recall belong to the
// chat itself: a row in multi-select mode or in a merged-history preview offers none of them.
class QBIMBubbleMenu {
public:
    using Action = std::function<void()>;
    struct Items {
        Action copy;
        Action quote;
        Action select;
        Action recall;
    };

    // One's own message can be recalled this long after it was sent.
    static constexpr double kRecallSeconds = QBIMMessageSender::kRecallSeconds;

    QBIMBubbleMenu() = delete;

    static bool offersMessageActions(bool isMergePreview, bool isSelect) {
        return !isMergePreview && !isSelect;
    }
    // The sender's rule: one's own message, sent, and younger than kRecallSeconds.
    static bool canRecall(const QBIMMessageModel& message, double nowSeconds) {
        return QBIMMessageSender::canRecall(message, nowSeconds);
    }

    // A new menu with the items that are set, owned by the parent.
    static QMenu* makeMenu(QWidget* parent, const Items& items);
    // Adds the items that are set to the menu.
    static void fill(QMenu* menu, const Items& items);
    // Shows a new menu at the global position; it deletes itself when it closes. Nothing when
    // no item is set.
    static void popup(QWidget* parent, const Items& items, const QPoint& globalPosition);
};
