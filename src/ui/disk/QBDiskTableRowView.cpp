/*
 * Paints the selected row by filling it over the base class's own selection painting. The colour
 * is read from the current theme at each paint.
 */
#include "ui/disk/QBDiskTableRowView.h"

#include <QPainter>

#include "ui/kit/QBThemeManager.h"

QBDiskTableRowView::QBDiskTableRowView(QWidget* parent) : QBBaseTableRowView(parent) {}

void QBDiskTableRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->chatListStyle()->highlightColor);
}
