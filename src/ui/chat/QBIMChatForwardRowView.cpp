/*
 * Covers the base class's selection with a flat colour.
 */
#include "ui/chat/QBIMChatForwardRowView.h"

#include <QPainter>

void QBIMChatForwardRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    // fromRgb ignores alpha bits, so the fill is opaque.
    painter->fillRect(rect, QColor::fromRgb(kSelectionColor));
}
