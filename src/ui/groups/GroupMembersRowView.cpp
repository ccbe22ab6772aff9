/*
 * Fills the given rect with the highlight colour after the base class has painted, so the fill
 * lies on top.
 */
#include "ui/groups/GroupMembersRowView.h"

#include <QPainter>

#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

void GroupMembersRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->chatListStyle()->highlightColor);
}
