/*
 * Runs the quote, select and recall callbacks, either at once with the message bound now, or later
 * from menu items that hold on to the message they were made for.
 */
#include "ui/cells/QBIMBubbleActions.h"

#include <QPointer>

namespace {

void run(const QBIMBubbleActions::MessageBlock& block,
         const QBIMBubbleActions::MessagePtr& message) {
    if (block) {
        block(message);
    }
}

}  // namespace

void QBIMBubbleActions::quote() const {
    run(m_quoteBlock, boundMessage());
}

void QBIMBubbleActions::select() const {
    run(m_selectBlock, boundMessage());
}

void QBIMBubbleActions::recall() const {
    run(m_recallBlock, boundMessage());
}

QBIMBubbleMenu::Items QBIMBubbleActions::messageMenuItems(const QObject* view,
                                                          QBIMBubbleMenu::Action copy,
                                                          bool recallable) const {
    QBIMBubbleMenu::Items items;
    items.copy = std::move(copy);
    // Copy is already set, so it remains on offer when the mode rules out the rest.
    if (!QBIMBubbleMenu::offersMessageActions(m_isMergePreview, m_isSelect)) {
        return items;
    }
    // A menu may outlive a pooled view's binding, never the view: it keeps the message it was
    // opened for.
    const QPointer<const QObject> alive(view);
    const MessagePtr chosen = boundMessage();
    // The object behind this is touched only after alive is tested, so view must not outlive it.
    // The member pointer is read when the item is chosen, so a block replaced meanwhile is the one
    // that runs.
    const auto guarded = [alive, chosen, this](MessageBlock QBIMBubbleActions::*block) {
        return [alive, chosen, this, block] {
            if (alive) {
                run(this->*block, chosen);
            }
        };
    };
    items.quote = guarded(&QBIMBubbleActions::m_quoteBlock);
    items.select = guarded(&QBIMBubbleActions::m_selectBlock);
    if (recallable) {
        items.recall = guarded(&QBIMBubbleActions::m_recallBlock);
    }
    return items;
}
