#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "ui/cells/QBIMBubbleMenu.h"

class QBIMMessageModel;

// What every bubble's content view shares with its cell: the message it is bound with, the
// flags the cell hands down (the chat in multi-select mode, the row in a merged-history preview)
// and the message actions the view's menu hands back (quote, select, recall). The message
// actions belong to the chat itself: a row in multi-select mode or in a preview offers none of
// them. Each action gets the message the view was bound with when its menu opened: a pooled
// view may show another message by the time an item is chosen.
class QBIMBubbleActions {
public:
    using Block = std::function<void()>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using MessageBlock = std::function<void(const MessagePtr& message)>;

    virtual ~QBIMBubbleActions() = default;

    MessagePtr boundMessage() const { return m_boundMessage.lock(); }
    void setBoundMessage(const MessagePtr& message) { m_boundMessage = message; }

    bool isMergePreview() const { return m_isMergePreview; }
    void setIsMergePreview(bool mergePreview) { m_isMergePreview = mergePreview; }
    bool isSelect() const { return m_isSelect; }
    void setIsSelect(bool select) { m_isSelect = select; }

    void setQuoteBlock(MessageBlock block) { m_quoteBlock = std::move(block); }
    void setSelectBlock(MessageBlock block) { m_selectBlock = std::move(block); }
    void setRecallBlock(MessageBlock block) { m_recallBlock = std::move(block); }
    // Run their blocks, when set, with the message bound now.
    void quote() const;
    void select() const;
    void recall() const;

    // The menu's items: copy when given, then quote, select and (when the message may be
    // recalled) recall where the mode allows them. The message actions take the message bound
    // now, when the menu is made; the items act only while the view lives.
    QBIMBubbleMenu::Items messageMenuItems(const QObject* view, QBIMBubbleMenu::Action copy,
                                           bool recallable = false) const;

private:
    std::weak_ptr<QBIMMessageModel> m_boundMessage;
    MessageBlock m_quoteBlock;
    MessageBlock m_selectBlock;
    MessageBlock m_recallBlock;
    bool m_isMergePreview = false;
    bool m_isSelect = false;
};
