/*
 * Binds a person's texts and picture to child widgets and places them by hand in layoutViews,
 * which runs after binding, on resize and when picker mode or the avatar's position changes.
 * Selection and lock are plain flags that can be set at any time, but they are drawn only in
 * picker mode, through showMark. The mark label is made when first needed, so rows outside a
 * picker do without it.
 */
#include "ui/kit/QBContactListPersonCellView.h"

#include <QPainter>

#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBTwoLineLayout.h"

QBContactListPersonCellView::QBContactListPersonCellView(QWidget* parent)
    : QBContactListBaseCellView(parent) {
    QBContactListPersonCellView_commonInit();
}

// The labels come before the font sizes and colours, since setBackgroundStyle writes to all three
// of them.
void QBContactListPersonCellView::QBContactListPersonCellView_commonInit() {
    m_avatar = new QBAvatarImageView(this);
    m_titleLabel = new QBLabel(this);
    m_subTitleLabel = new QBLabel(this);
    m_remarkLabel = new QBLabel(this);
    m_remarkLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_titleLabel->setFontSize(style()->titleSize);
    m_subTitleLabel->setFontSize(style()->subtitleSize);
    m_remarkLabel->setFontSize(style()->subtitleSize);
    setBackgroundStyle(BackgroundStyle::Normal);
}

// Static, so a list can ask for the height before it has a cell. It reads the theme current at the
// call, while a cell keeps the style it was made with.
int QBContactListPersonCellView::rowHeight(int minimum) {
    const auto shown = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    return QBTwoLineLayout::rowHeight(QBLabel::systemFont(shown->titleSize),
                                      QBLabel::systemFont(shown->subtitleSize), kTextPadding,
                                      minimum);
}

// Tick and lock are not part of the item and keep their last values, so a reused cell needs
// setIsSelected and setIsLocked for its new person as well.
void QBContactListPersonCellView::setupWithModel(const QBContactListCellViewItem& item) {
    m_titleLabel->setText(item.title);
    m_subTitleLabel->setText(item.subTitle);
    m_remarkLabel->setText(item.remark);
    // The picture is cut to the avatar's size, so the avatar is placed first.
    layoutViews();
    m_avatar->setImageWithUrl(item.headImageUrl, item.avatarPlaceHolder);
}

// Entering picker mode draws the mark from flags that may have been set earlier; leaving it hides
// the label but keeps it for reuse. The layout runs either way, because the remark's right margin
// changes between 5 and 30.
void QBContactListPersonCellView::setIsEdit(bool isEdit) {
    m_isEdit = isEdit;
    if (isEdit) {
        selectedImageView();
        showMark();
    } else if (m_selectedImageView != nullptr) {
        m_selectedImageView->hide();
    }
    layoutViews();
}

void QBContactListPersonCellView::setIsSelected(bool isSelected) {
    // An unchanged value returns early only when the mark exists.
    if (m_isSelected == isSelected && m_selectedImageView != nullptr) {
        return;
    }
    const bool changed = m_isSelected != isSelected;
    m_isSelected = isSelected;
    if (m_isEdit) {
        showMark();
        // The change is announced after the mark is redrawn, and only for a real change in picker
        // mode; outside it, tickState has no value to report.
        if (changed) {
            noteTickChanged();
        }
    }
}

std::optional<bool> QBContactListPersonCellView::tickState() const {
    if (!m_isEdit) {
        // No value means that the row has no tick at all, which differs from false, a tick that is
        // off.
        return std::nullopt;
    }
    return m_isSelected;
}

void QBContactListPersonCellView::setIsLocked(bool isLocked) {
    if (m_isLocked == isLocked) {
        return;
    }
    m_isLocked = isLocked;
    if (m_isEdit) {
        showMark();
    }
}

QLabel* QBContactListPersonCellView::selectedImageView() {
    // Starts with the unselected image and is not placed here; layoutViews gives it its position,
    // and only in picker mode.
    if (m_selectedImageView == nullptr) {
        m_selectedImageView = new QLabel(this);
        m_selectedImageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_selectedImageView->setAlignment(Qt::AlignCenter);
        m_selectedImageView->setPixmap(
            QBImageResource::pixmap(kUnselectedImage, QSize(kMarkSize, kMarkSize)));
    }
    return m_selectedImageView;
}

QString QBContactListPersonCellView::selectedImageName() const {
    if (!m_isEdit) {
        return QString();
    }
    return m_isSelected ? kSelectedImage : kUnselectedImage;
}

void QBContactListPersonCellView::showMark() {
    QLabel* mark = selectedImageView();
    QPixmap pixmap = QBImageResource::pixmap(selectedImageName(), QSize(kMarkSize, kMarkSize));
    // A missing image is left as it is, since a painter cannot draw on a null pixmap.
    if (m_isLocked && !pixmap.isNull()) {
        QPixmap faded(pixmap.size());
        // The copy has the same number of device pixels, so it needs the same ratio, or the image
        // would be drawn at the wrong scale on a high-density screen.
        faded.setDevicePixelRatio(pixmap.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(kLockedMarkOpacity);
        painter.drawPixmap(0, 0, pixmap);
        // Painting has to end before the pixmap is copied and shown.
        painter.end();
        pixmap = faded;
    }
    mark->setPixmap(pixmap);
    mark->show();
}

void QBContactListPersonCellView::setBackgroundStyle(BackgroundStyle backgroundStyle) {
    (void)backgroundStyle;
    m_titleLabel->setTextColor(style()->titleColor);
    m_subTitleLabel->setTextColor(style()->subtitleColor);
    m_remarkLabel->setTextColor(style()->subtitleColor);
}

void QBContactListPersonCellView::setAvatarLeft(int left) {
    m_avatarLeft = left;
    layoutViews();
}

void QBContactListPersonCellView::resizeEvent(QResizeEvent* event) {
    QBContactListBaseCellView::resizeEvent(event);
    layoutViews();
}

void QBContactListPersonCellView::layoutViews() {
    const int avatarTop = (height() - kAvatarSize) / 2;
    m_avatar->setGeometry(m_avatarLeft, avatarTop, kAvatarSize, kAvatarSize);
    // In a cell 300 wide the mark covers 275 to 295, and the remark then ends at 270, which leaves
    // 5 between them.
    if (m_isEdit && m_selectedImageView != nullptr) {
        m_selectedImageView->setGeometry(width() - kMarkRight - kMarkSize,
                                         (height() - kMarkSize) / 2, kMarkSize, kMarkSize);
    }
    const int textLeft = m_avatarLeft + kAvatarSize + kAvatarToText;
    const int remarkRight = width() - (m_isEdit ? kRemarkRightWhenEditing : kRemarkRight);
    const QSize remarkSize = m_remarkLabel->sizeHint();
    int remarkWidth = m_remarkLabel->shownText().isEmpty() ? 0 : remarkSize.width();
    if (remarkWidth > 0) {
        // The name comes first: a remark that leaves it no room gives way and is cut, down to
        // a share of the column ("Not using Quillbox yet" is wider than many a row).
        const int column = qMax(0, remarkRight - textLeft);
        // Outside picker mode, at a width of 300 with the avatar at 8, the column runs from 49 to
        // 295, so it is 246 wide. A name of 100 leaves 136 beside it, and a remark of 180 is cut
        // to 136. A name of 220 leaves only 16, so the remark gets a third instead, 82.
        const int besideName = column - kTextToRemark - m_titleLabel->sizeHint().width();
        remarkWidth = qMax(0, qMin(remarkWidth, qMax(besideName, column / kRemarkShareOfColumn)));
    }
    const int remarkLeft = remarkRight - remarkWidth;
    m_remarkLabel->setGeometry(remarkLeft, (height() - remarkSize.height()) / 2, remarkWidth,
                               remarkSize.height());

    // What is left for the name and address: with that remark of 82, 213 - 10 - 49 = 154. The gap
    // of 10 is kept even when there is no remark, and a very narrow cell gives 0, not a negative
    // width.
    const int textWidth = qMax(0, remarkLeft - kTextToRemark - textLeft);
    QBTwoLineLayout::place(m_titleLabel, m_subTitleLabel, textLeft, textWidth,
                           QRect(m_avatarLeft, avatarTop, kAvatarSize, kAvatarSize), height());
}
