/*
 * Lets the base class paint the selection first, then fills the row over it with the colour the
 * current theme has at that moment.
 */
#include "ui/kit/QBContactListRowView.h"

#include <QPainter>

#include "ui/kit/QBThemeManager.h"

QBContactListRowView::QBContactListRowView(QWidget* parent) : QBBaseTableRowView(parent) {}

void QBContactListRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->contactListStyle()->highlightColor);
}
