/*
 * Lays out and paints a section header: one vertically centred title over a filled background.
 */
#include "ui/kit/QBContactListSectionCellView.h"

#include <QPainter>

#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

QBContactListSectionCellView::QBContactListSectionCellView(QWidget* parent)
    : QBBaseTableCellView(parent) {
    // The theme is read once, here, so a cell already made keeps these colours and this size when
    // the theme changes.
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_background = style->sectionColor;
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(style->titleSize);
    m_titleLabel->setTextColor(style->titleColor);
}

void QBContactListSectionCellView::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

void QBContactListSectionCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    // At 200 by 28 the title gets x 10, y 5, width 180; below 20 wide, qMax keeps the width at 0.
    m_titleLabel->setGeometry(kTitleLeft, (height() - kTitleHeight) / 2,
                              qMax(0, width() - 2 * kTitleLeft), kTitleHeight);
}

void QBContactListSectionCellView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}
