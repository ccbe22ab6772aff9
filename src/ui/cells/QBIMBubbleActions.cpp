#include "ui/cells/QBIMBubbleActions.h"

#include <QPointer>

namespace {

void run(const QBIMBubbleActions::Block& block) {
    if (block) {
        block();
    }
}

}  // namespace

void QBIMBubbleActions::quote() const {
    run(m_quoteBlock);
}

void QBIMBubbleActions::select() const {
    run(m_selectBlock);
}

void QBIMBubbleActions::recall() const {
    run(m_recallBlock);
}

QBIMBubbleMenu::Items QBIMBubbleActions::messageMenuItems(const QObject* view,
                                                          QBIMBubbleMenu::Action copy,
                                                          bool recallable) const {
    QBIMBubbleMenu::Items items;
    items.copy = std::move(copy);
    if (!QBIMBubbleMenu::offersMessageActions(m_isMergePreview, m_isSelect)) {
        return items;
    }
    // A menu may outlive a pooled view's binding, never the view.
    const QPointer<const QObject> alive(view);
    const auto guarded = [alive, this](void (QBIMBubbleActions::*action)() const) {
        return [alive, this, action] {
            if (alive) {
                (this->*action)();
            }
        };
    };
    items.quote = guarded(&QBIMBubbleActions::quote);
    items.select = guarded(&QBIMBubbleActions::select);
    if (recallable) {
        items.recall = guarded(&QBIMBubbleActions::recall);
    }
    return items;
}
