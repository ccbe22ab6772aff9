/*
 * Keeps a hidden line pinned to the cell's bottom edge across its full width; each resize moves it
 * back, and the tab strip decides when it shows.
 */
#include "ui/contacts/QBContactTabButtonContainerView.h"

#include "ui/kit/QBViewExtension.h"

QBContactTabButtonContainerView::QBContactTabButtonContainerView(QWidget* parent)
    : QBBaseView(parent) {
    m_lineView = new QBBaseView(this);
    QBViewExtension::setBackgroundColor(m_lineView, kLineColor);
    m_lineView->hide();
}

void QBContactTabButtonContainerView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    m_lineView->setGeometry(0, height() - kLineHeight, width(), kLineHeight);
}
