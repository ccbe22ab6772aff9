/*
 * Keeps a background panel as large as the row and beneath its other children, and paints the
 * picked state by filling over what the base row draws.
 */
#include "ui/chat/QBIMMentionMenbersRowView.h"

#include <QPainter>

#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

QBIMMentionMenbersRowView::QBIMMentionMenbersRowView(QWidget* parent)
    : QBBaseTableRowView(parent), m_backgroundView(new QBBaseView(this)) {
    // An empty panel under the cell; it must not stand between the pointer and the table.
    m_backgroundView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_backgroundView->setGeometry(rect());
    m_backgroundView->lower();
}

void QBIMMentionMenbersRowView::resizeEvent(QResizeEvent* event) {
    QBBaseTableRowView::resizeEvent(event);
    // No layout manages the panel, so it has to follow the row's size here.
    m_backgroundView->setGeometry(rect());
}

void QBIMMentionMenbersRowView::paintSelection(QPainter* painter, const QRect& rect) {
    QBBaseTableRowView::paintSelection(painter, rect);
    // Must come after the base call, or the base's own selection painting would cover this colour.
    painter->fillRect(
        rect, QBThemeManager::sharedManager().currentTheme()->contactListStyle()->highlightColor);
}
