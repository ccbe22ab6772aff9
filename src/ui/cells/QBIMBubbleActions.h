#pragma once

#include <QObject>

#include <functional>

#include "ui/cells/QBIMBubbleMenu.h"

// What every bubble's content view shares with its cell: the flags the cell hands down (the chat
// in multi-select mode, the row in a merged-history preview) and the message actions the view's
// menu hands back (quote, select, recall). The message actions belong to the chat itself: a row
// in multi-select mode or in a preview offers none of them.
class QBIMBubbleActions {
public:
    using Block = std::function<void()>;

    virtual ~QBIMBubbleActions() = default;

    bool isMergePreview() const { return m_isMergePreview; }
    void setIsMergePreview(bool mergePreview) { m_isMergePreview = mergePreview; }
    bool isSelect() const { return m_isSelect; }
    void setIsSelect(bool select) { m_isSelect = select; }

    void setQuoteBlock(Block block) { m_quoteBlock = std::move(block); }
    void setSelectBlock(Block block) { m_selectBlock = std::move(block); }
    void setRecallBlock(Block block) { m_recallBlock = std::move(block); }
    // Run their blocks when set.
    void quote() const;
    void select() const;
    void recall() const;

    // The menu's items: copy when given, then quote, select and (when the message may be
    // recalled) recall where the mode allows them. The items act only while the view lives.
    QBIMBubbleMenu::Items messageMenuItems(const QObject* view, QBIMBubbleMenu::Action copy,
                                           bool recallable = false) const;

private:
    Block m_quoteBlock;
    Block m_selectBlock;
    Block m_recallBlock;
    bool m_isMergePreview = false;
    bool m_isSelect = false;
};
