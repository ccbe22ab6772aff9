/*
 * Shows one line of text in a list row, styled from the theme read at construction and stretched
 * to the row's width.
 */
#include "ui/disk/QBDiskTableCellView.h"

#include <algorithm>

#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

QBDiskTableCellView::QBDiskTableCellView(QWidget* parent)
    : QBBaseTableCellView(parent),
      m_style(QBThemeManager::sharedManager().currentTheme()->chatListStyle()) {
    m_subjectLab = new QBLabel(this);
    m_subjectLab->setTextColor(m_style->titleColor);
    m_subjectLab->setFontSize(m_style->titleSize);
}

void QBDiskTableCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    // The text runs to the right edge: a row 200 wide gives it 185. A row narrower than 15 gives 0
    // rather than a negative width.
    m_subjectLab->setGeometry(kLabelLeft, kLabelTop, std::max(0, width() - kLabelLeft),
                              kLabelHeight);
}
