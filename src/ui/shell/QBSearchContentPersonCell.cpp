/*
 * Shows one contact through three labels and an avatar, placed by arithmetic instead of a Qt
 * layout. The theme's contact list style is taken once at construction and supplies the fonts and
 * colours. Binding a contact sets the texts and then lays out again, because the department's
 * width follows its text; a resize runs the same layout.
 */
#include "ui/shell/QBSearchContentPersonCell.h"

#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBTwoLineLayout.h"

QBSearchContentPersonCell::QBSearchContentPersonCell(QWidget* parent)
    : QBBaseTableCellView(parent) {
    QBSearchContentPersonCell_commonInit();
}

void QBSearchContentPersonCell::QBSearchContentPersonCell_commonInit() {
    m_style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_avatar = new QBAvatarImageView(this);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(m_style->titleSize);
    m_titleLabel->setTextColor(m_style->titleColor);
    m_subTitleLabel = new QBLabel(this);
    m_subTitleLabel->setFontSize(m_style->subtitleSize);
    m_subTitleLabel->setTextColor(m_style->subtitleColor);
    m_departmentLabel = new QBLabel(this);
    m_departmentLabel->setFontSize(m_style->subtitleSize);
    m_departmentLabel->setTextColor(m_style->subtitleColor);
    m_departmentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Static, so the height is known without building a cell; it reads the current theme itself
// instead of a cell's m_style.
int QBSearchContentPersonCell::rowHeight(int minimum) {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    return QBTwoLineLayout::rowHeight(QBLabel::systemFont(style->titleSize),
                                      QBLabel::systemFont(style->subtitleSize), kTextPadding,
                                      minimum);
}

// A null contact blanks the three labels and the avatar, so a rebound cell keeps nothing of its
// previous contact.
void QBSearchContentPersonCell::setContact(const std::shared_ptr<QBContactModel>& contact) {
    m_titleLabel->setText(contact ? contact->displayName() : QString());
    m_subTitleLabel->setText(contact ? contact->account() : QString());
    m_departmentLabel->setText(contact ? contact->enterpriseDepartMent() : QString());
    // The avatar is sized before its picture is cut to a circle.
    layoutViews();
    if (contact) {
        m_avatar->setImageWithUrl(contact->avatarUrl(), contact->avatarPlaceHolder());
    } else {
        m_avatar->setImageWithUrl(QString(), QImage());
    }
}

void QBSearchContentPersonCell::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBSearchContentPersonCell::layoutViews() {
    // Placed by hand: rows are rebound on every keystroke.
    const int avatarTop = (height() - kAvatarSize) / 2;
    m_avatar->setGeometry(kAvatarLeft, avatarTop, kAvatarSize, kAvatarSize);
    const int textLeft = kAvatarLeft + kAvatarSize + kAvatarToText;
    const int right = width() - kRightInset;

    const int departmentHeight = m_departmentLabel->sizeHint().height();
    // In a row 300 wide, textLeft is 8 + 38 + 5 = 51 and right is 295, so the department gets at
    // most 97 of the 244 between them and the name keeps at least 147.
    const int departmentWidth = qMin(m_departmentLabel->sizeHint().width(),
                                     static_cast<int>((right - textLeft) * kDepartmentMaxShare));
    // A row narrower than 56 makes the available width negative; the clamp then leaves the
    // department empty at the right inset.
    const int departmentLeft = right - qMax(0, departmentWidth);
    m_departmentLabel->setGeometry(departmentLeft, (height() - departmentHeight) / 2,
                                   qMax(0, departmentWidth), departmentHeight);

    const int textWidth = qMax(0, departmentLeft - textLeft);
    // The two lines are given the avatar's vertical band less 1 at top and bottom: 36 of its 38.
    QBTwoLineLayout::place(
        m_titleLabel, m_subTitleLabel, textLeft, textWidth,
        QRect(kAvatarLeft, avatarTop + kTextInset, kAvatarSize, kAvatarSize - 2 * kTextInset),
        height());
}
