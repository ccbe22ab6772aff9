#include "ui/contacts/QBContactDetailTopView.h"

#include <QFontMetrics>

#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactDetailTopView::QBContactDetailTopView(QWidget* parent) : QBBaseView(parent) {
    QBContactDetailTopView_commonInit();
}

void QBContactDetailTopView::QBContactDetailTopView_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    QBViewExtension::setBackgroundColor(this, style->contactDetailBackgroundColor);
    QBViewExtension::setHasBottomLine(this, true);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(kTitleFontSize);
    // The theme's text colour: the page keeps its own light background under a dark desktop.
    m_titleLabel->setTextColor(style->titleColor);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    layoutTitle();
}

void QBContactDetailTopView::setTitle(const QString& title) {
    m_title = title;
    m_titleLabel->setText(title);
    layoutTitle();
}

QSize QBContactDetailTopView::sizeHint() const {
    return QSize(kHintWidth, kHeight);
}

void QBContactDetailTopView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutTitle();
}

void QBContactDetailTopView::layoutTitle() {
    const QFontMetrics metrics(m_titleLabel->font());
    const QString shown = m_titleLabel->shownText();
    // Measured on the text as shown (one line), at least 1 x 1, at most the bar's width less
    // the margins.
    const int textWidth = shown.isEmpty() ? 1 : metrics.horizontalAdvance(shown) + 2;
    const int labelWidth = qBound(1, textWidth, qMax(1, width() - 2 * kTitleSideMargin));
    const int labelHeight = qMax(1, metrics.height());
    m_titleLabel->setGeometry((width() - labelWidth) / 2, (height() - labelHeight) / 2, labelWidth,
                              labelHeight);
}
