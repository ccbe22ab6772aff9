/*
 * Shows one line of title text, centred in height; colours are read from the theme once, at
 * construction, and the text is set from outside through titleLabel().
 */
#include "ui/contacts/QBContactSelectedTopView.h"

#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactSelectedTopView::QBContactSelectedTopView(QWidget* parent) : QBBaseView(parent) {
    QBContactSelectedTopView_commonInit();
}

void QBContactSelectedTopView::QBContactSelectedTopView_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(kTitleFontSize);
    m_titleLabel->setTextColor(style->titleColor);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QBViewExtension::setBackgroundColor(this, style->backgroundColor);
    QBViewExtension::setHasBottomLine(this, true);
}

void QBContactSelectedTopView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    const int labelHeight = qMax(1, m_titleLabel->sizeHint().height());
    // At 240 by 48 with a 20-pixel text the label is 220 wide and starts 14 from the top; a very
    // narrow view still gives it width 1.
    m_titleLabel->setGeometry(kTitleLeft, (height() - labelHeight) / 2,
                              qMax(1, width() - 2 * kTitleLeft), labelHeight);
}
