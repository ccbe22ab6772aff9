/*
 * Chains a second hover step onto the handler the row already has, and paints the theme's
 * highlight over the base selection. The callback is read at each hover, so one set later or
 * replaced on reuse takes effect.
 */
#include "ui/groups/QBGroupSidebarRowView.h"

#include <QPainter>
#include <QPointer>

#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBGroupSidebarRowView::QBGroupSidebarRowView(QWidget* parent) : QBBaseTableRowView(parent) {
    // The row keeps its hover shade and tells the sidebar as well.
    const QBViewExtension::Block shade = QBViewExtension::mouseEntered(this);
    // The handler holds the row weakly and checks it after shade() has run.
    QPointer<QBGroupSidebarRowView> self(this);
    QBViewExtension::setMouseEntered(this, [self, shade] {
        if (shade) {
            shade();
        }
        if (self && self->m_shouldPopover) {
            self->m_shouldPopover();
        }
    });
}

void QBGroupSidebarRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->contactListStyle()->highlightColor);
}
