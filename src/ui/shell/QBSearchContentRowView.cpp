/*
 * Paints a selected row by letting the base class draw its selection first and then filling the
 * same rectangle with the theme's highlight colour.
 */
#include "ui/shell/QBSearchContentRowView.h"

#include <QPainter>

#include "ui/kit/QBThemeManager.h"

QBSearchContentRowView::QBSearchContentRowView(QWidget* parent) : QBBaseTableRowView(parent) {}

void QBSearchContentRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->chatListStyle()->highlightColor);
}
