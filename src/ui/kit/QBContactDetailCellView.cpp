#include "ui/kit/QBContactDetailCellView.h"

#include <QFontMetricsF>

#include <cmath>

#include "ui/kit/QBLabel.h"
#include "ui/kit/QBRowLayoutModel.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBThemeManager.h"

QBContactDetailCellView::QBContactDetailCellView(QWidget* parent) : QBBaseTableCellView(parent) {
    QBContactDetailCellView_commonInit();
}

void QBContactDetailCellView::QBContactDetailCellView_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setTextColor(style->subtitleColor);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detailLabel = new QBTextView(this);
    QPalette palette = m_detailLabel->palette();
    palette.setColor(QPalette::Text, style->titleColor);
    m_detailLabel->setPalette(palette);
    setFontSize(m_fontSize);
}

int QBContactDetailCellView::titleWidth(const QString& title, double fontSize, int cellWidth) {
    const QFontMetricsF metrics(QBLabel::systemFont(fontSize));
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(title)));
    return qBound(0, width, qMax(0, cellWidth));
}

int QBContactDetailCellView::detailWidth(const QString& title, double fontSize, int cellWidth) {
    return qMax(1, cellWidth - titleWidth(title, fontSize, cellWidth) - kTitleDetailSpacing);
}

void QBContactDetailCellView::setTitle(const QString& title) {
    m_title = title;
    m_titleLabel->setText(title);
    m_detailLabel->setAccessibleName(title);
    updateAccessibleName();
    layoutViews();
}

void QBContactDetailCellView::setDetail(const QString& detail) {
    m_detail = detail;
    updateAccessibleName();
    QBRowLayoutModel::formatDocument(*m_detailLabel->document(), detail, m_fontSize);
}

void QBContactDetailCellView::setFontSize(double fontSize) {
    m_fontSize = fontSize;
    m_titleLabel->setFont(QBLabel::systemFont(fontSize));
    m_detailLabel->setFont(QBLabel::systemFont(fontSize));
    QBRowLayoutModel::formatDocument(*m_detailLabel->document(), m_detail, m_fontSize);
    layoutViews();
}

void QBContactDetailCellView::updateAccessibleName() {
    // The row reads as "title detail".
    setAccessibleName(m_title + QLatin1Char(' ') + m_detail);
}

void QBContactDetailCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBContactDetailCellView::layoutViews() {
    const int title = titleWidth(m_title, m_fontSize, width());
    const int lineHeight = QFontMetrics(m_titleLabel->font()).height();
    m_titleLabel->setGeometry(0, kTitleTop, qMax(1, title), qMax(1, lineHeight));
    const int left = title + kTitleDetailSpacing;
    m_detailLabel->setGeometry(left, kDetailTop, qMax(1, width() - left),
                               qMax(1, height() - kDetailTop));
}
