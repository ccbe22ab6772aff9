/*
 * Shows a fixed picture and a title, placed by hand on each resize with the organisation row's
 * measures, so that both kinds of row line up in one list. The picture is loaded on resize, not at
 * construction, because its size follows the cell's height.
 */
#include "ui/kit/QBContactListCategoryCellView.h"

#include <QLabel>

#include "ui/kit/QBContactListOrganizationCellView.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"

QBContactListCategoryCellView::QBContactListCategoryCellView(QWidget* parent)
    : QBContactListBaseCellView(parent) {
    m_avatar = new QLabel(this);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(style()->titleBigSize);
    // Sets the first text colour, so the label has to be made before this.
    setBackgroundStyle(BackgroundStyle::Normal);
}

void QBContactListCategoryCellView::setupWithModel(
    const QBContatctListCellViewDepartmentItem& item) {
    m_titleLabel->setText(item.title);
}

void QBContactListCategoryCellView::setBackgroundStyle(BackgroundStyle backgroundStyle) {
    (void)backgroundStyle;
    m_titleLabel->setTextColor(style()->titleColor);
}

void QBContactListCategoryCellView::resizeEvent(QResizeEvent* event) {
    QBContactListBaseCellView::resizeEvent(event);
    // The same geometry as an organisation row.
    using Row = QBContactListOrganizationCellView;
    // A cell 44 high gives a picture of 28 and text starting at 8 + 28 + 5 = 41. At 16 or lower
    // the side is 0.
    const int side = qMax(0, height() - 2 * Row::kAvatarInset);
    // A change of width alone keeps the picture already loaded.
    if (m_avatar->size() != QSize(side, side)) {
        m_avatar->setPixmap(QBImageResource::pixmap(kImageName, QSize(side, side)));
    }
    m_avatar->setGeometry(Row::kAvatarInset, (height() - side) / 2, side, side);
    const int textLeft = Row::kAvatarInset + side + Row::kAvatarToText;
    m_titleLabel->setGeometry(textLeft, (height() - Row::kTitleHeight) / 2,
                              qMax(0, width() - textLeft), Row::kTitleHeight);
}
