/*
 * Shows a section title in a text view that fills the cell below a small top margin. Title and
 * font size are both kept, because the document is formatted from the two together: changing
 * either one formats it again with the other's last value.
 */
#include "ui/kit/QBContactDetailSectionCellView.h"

#include "ui/kit/QBLabel.h"
#include "ui/kit/QBRowLayoutModel.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBThemeManager.h"

QBContactDetailSectionCellView::QBContactDetailSectionCellView(QWidget* parent)
    : QBBaseTableCellView(parent) {
    QBContactDetailSectionCellView_commonInit();
}

// The text view must exist before setFontSize runs, as that writes to its document.
void QBContactDetailSectionCellView::QBContactDetailSectionCellView_commonInit() {
    m_titleLabel = new QBTextView(this);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(
        QPalette::Text,
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->titleColor);
    m_titleLabel->setPalette(palette);
    setFontSize(m_fontSize);
}

void QBContactDetailSectionCellView::setTitle(const QString& title) {
    m_title = title;
    m_titleLabel->setAccessibleName(title);
    // The row reads as its text.
    setAccessibleName(title);
    QBRowLayoutModel::formatDocument(*m_titleLabel->document(), title, m_fontSize);
}

void QBContactDetailSectionCellView::setFontSize(double fontSize) {
    m_fontSize = fontSize;
    m_titleLabel->setFont(QBLabel::systemFont(fontSize));
    QBRowLayoutModel::formatDocument(*m_titleLabel->document(), m_title, m_fontSize);
}

void QBContactDetailSectionCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    // A cell 40 high gives the text 35, starting at 5. The lower limit of 1 keeps the size
    // positive in very low cells.
    m_titleLabel->setGeometry(0, kTitleTop, qMax(1, width()), qMax(1, height() - kTitleTop));
}
