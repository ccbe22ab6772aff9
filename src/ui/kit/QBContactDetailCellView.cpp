/*
 * Shows a title and a selectable detail in one row, choosing between side by side and stacked from
 * the measured text. The static functions do the measuring from text, font size and row width
 * alone, so they need no cell. Each setter stores its value, updates the labels and ends in
 * layoutViews(), which a resize also calls. layoutViews() asks the same static functions, so what
 * is measured outside the cell matches what it shows.
 */
#include "ui/kit/QBContactDetailCellView.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <algorithm>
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
    // Comes last because it writes to both labels and lays them out, so both must exist by now.
    setFontSize(m_fontSize);
}

int QBContactDetailCellView::titleWidth(const QString& title, double fontSize, int cellWidth) {
    const QFontMetricsF metrics(QBLabel::systemFont(fontSize));
    // Rounded up so the last letter is not cut: an advance of 40.2 gives 41.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(title)));
    // Never wider than the row, and 0 for a row of negative width.
    return qBound(0, width, qMax(0, cellWidth));
}

int QBContactDetailCellView::detailWidth(const QString& title, double fontSize, int cellWidth) {
    // With a title 41 wide, a row of 200 leaves 200 - 41 - 3 = 156. A title that fills the row
    // would leave a negative width, so the result is at least 1.
    return qMax(1, cellWidth - titleWidth(title, fontSize, cellWidth) - kTitleDetailSpacing);
}

QBContactDetailCellView::DetailPlacement QBContactDetailCellView::detailPlacement(
    const QString& title, const QString& detail, double fontSize, int cellWidth) {
    const int titleRoom = titleWidth(title, fontSize, cellWidth);
    const DetailPlacement beside{titleRoom + kTitleDetailSpacing, 0,
                                 detailWidth(title, fontSize, cellWidth)};
    const QFontMetricsF metrics(QBLabel::systemFont(fontSize));
    qreal longestWord = 0;
    // Only white space separates words, so a number written 555-1234 is measured as one word.
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    for (const QString& word : detail.split(kSpaces, Qt::SkipEmptyParts)) {
        longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    }
    // Beside the title unless a word would break there and the whole row gives it more room.
    if (longestWord <= beside.width || cellWidth <= beside.width) {
        // The second test holds only for rows at most 1 pixel wide, where going under the title
        // would gain nothing.
        return beside;
    }
    // In a row of 200 that leaves 156 beside the title, a word 170 wide sends the whole detail
    // under it, at left 0 with all 200. A word wider than the row goes there too and still gets
    // more room.
    const int titleLine = static_cast<int>(std::ceil(metrics.height()));
    return DetailPlacement{0, titleLine, std::max(1, cellWidth)};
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
    // Reads m_detail, as layoutViews() does, so the new text is stored first.
    updateAccessibleName();
    QBRowLayoutModel::formatDocument(*m_detailLabel->document(), detail, m_fontSize);
    layoutViews();
}

void QBContactDetailCellView::setFontSize(double fontSize) {
    m_fontSize = fontSize;
    m_titleLabel->setFont(QBLabel::systemFont(fontSize));
    m_detailLabel->setFont(QBLabel::systemFont(fontSize));
    // The size is passed to the formatting as well, so the stored detail is formatted again
    // whenever it changes.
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
    const DetailPlacement placement = detailPlacement(m_title, m_detail, m_fontSize, width());
    // With a line height of 15, the title spans 5 to 20 and a detail placed under it starts at 6 +
    // 15 = 21. Beside the title, the extra is 0 and it starts at 6.
    const int top = kDetailTop + placement.extraTop;
    // Takes the rest of the row's height, but at least 1 pixel when the row is shorter than the
    // detail's top.
    m_detailLabel->setGeometry(placement.left, top, placement.width, qMax(1, height() - top));
}
