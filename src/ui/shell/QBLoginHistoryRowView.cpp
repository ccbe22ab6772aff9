/*
 * Fills a picked row with solid grey after the base class has painted its own selection, so the
 * grey covers it.
 */
#include "ui/shell/QBLoginHistoryRowView.h"

#include <QPainter>

QBLoginHistoryRowView::QBLoginHistoryRowView(QWidget* parent) : QBBaseTableRowView(parent) {}

void QBLoginHistoryRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(rect, QColor(Qt::gray));
}
