#include "ui/cells/QBIMConversationRowView.h"

#include <QPainter>

#include "ui/kit/QBViewExtension.h"

QBIMConversationRowView::QBIMConversationRowView(QWidget* parent) : QBBaseTableRowView(parent) {
    QBViewExtension::setMouseEntered(this, {});
    QBViewExtension::setMouseExited(this, {});
}

void QBIMConversationRowView::paintSelection(QPainter* painter, const QRect& rect) {
    painter->fillRect(rect, Qt::white);
}
