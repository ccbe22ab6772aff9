#include "ui/cells/QBIMConversationRowView.h"

#include <QPainter>

#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBIMConversationRowView::QBIMConversationRowView(QWidget* parent) : QBBaseTableRowView(parent) {
    QBViewExtension::setMouseEntered(this, {});
    QBViewExtension::setMouseExited(this, {});
}

void QBIMConversationRowView::paintSelection(QPainter* painter, const QRect& rect) {
    // A message the pointer selected shows nothing; the one the keys are on is tinted as a
    // list's selected row, under its bubble.
    if (isKeyboardMarked()) {
        painter->fillRect(
            rect, QBThemeManager::sharedManager().currentTheme()->chatListStyle()->highlightColor);
    }
}
