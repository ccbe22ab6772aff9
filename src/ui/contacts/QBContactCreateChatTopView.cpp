/*
 * Fills a fixed strip with one centred label, made once during construction and then placed by
 * hand in resizeEvent, since no layout manages it. Text goes through setTitle, which starts with
 * the localized kTitleKey.
 */
#include "ui/contacts/QBContactCreateChatTopView.h"

#include "foundation/QBLocalization.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactCreateChatTopView::QBContactCreateChatTopView(QWidget* parent) : QBBaseView(parent) {
    QBContactCreateChatTopView_commonInit();
}

void QBContactCreateChatTopView::QBContactCreateChatTopView_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(kTitleFontSize);
    m_titleLabel->setTextColor(style->titleColor);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    setTitle(QBLocalized(kTitleKey));
    QBViewExtension::setBackgroundColor(this, style->backgroundColor);
    QBViewExtension::setHasBottomLine(this, true);
}

void QBContactCreateChatTopView::setTitle(const QString& title) {
    m_titleLabel->setText(title);
    m_titleLabel->setAccessibleName(title);
}

void QBContactCreateChatTopView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    // Natural height, full width: in a bar 40 high, a label 20 high sits at y = 10. The lower
    // bound of 1 keeps the label's rectangle from being empty.
    const int labelHeight = qMax(1, m_titleLabel->sizeHint().height());
    m_titleLabel->setGeometry(0, (height() - labelHeight) / 2, qMax(1, width()), labelHeight);
}
