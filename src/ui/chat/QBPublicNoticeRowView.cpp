/*
 * Paints the base selection first, then fills the same rectangle over it with a colour read from
 * the current theme at each paint.
 */
#include "ui/chat/QBPublicNoticeRowView.h"

#include <QPainter>

#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBThemeManager.h"

void QBPublicNoticeRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->chatListStyle()->highlightColor);
}
