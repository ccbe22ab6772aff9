/*
 * Shows one branch row whose setters store state and then either lay out the labels and mark again
 * or repaint the arrow. The mark is a checkable button, but its check merely mirrors
 * m_selectedType. A user's flip runs through toggled to clickSelectedButton(), which calls the
 * owner's block and then sets the check back from m_selectedType. The owner therefore has to
 * report a changed pick through setSelectedType(), or the mark returns to its former state.
 */
#include "ui/contacts/QBContactListExpandCellView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTwoLineLayout.h"

QBContactListExpandCellView::QBContactListExpandCellView(QWidget* parent)
    : QBContactListBaseCellView(parent) {
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(style()->titleSize);
    m_countLabel = new QBLabel(this);
    m_countLabel->setFontSize(style()->subtitleSize);
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setBackgroundStyle(BackgroundStyle::Normal);
}

void QBContactListExpandCellView::setTitle(const QString& title) {
    m_titleLabel->setText(title);
    // The mark's accessible name contains the title, so it has to follow each change. Before
    // setIsEdit(true) there is no mark, and nameMark() catches up when it is made.
    if (m_selectedButton) {
        m_selectedButton->setAccessibleName(
            QBLocalized(QStringLiteral("ContactPickBranch")).arg(title));
    }
}

QString QBContactListExpandCellView::title() const {
    return m_titleLabel->text();
}

void QBContactListExpandCellView::setCount(qint64 count) {
    m_count = count;
    m_countLabel->setText(QString::number(count));
    layoutViews();
}

void QBContactListExpandCellView::setLevel(int level) {
    if (m_level != level) {
        // A negative depth is stored as 0, which keeps the arrow and title from starting left of
        // the row.
        m_level = qMax(0, level);
        layoutViews();
        update();
    }
}

void QBContactListExpandCellView::setExpandState(bool expandable, bool expanded) {
    if (m_expandable != expandable || m_expanded != expanded) {
        m_expandable = expandable;
        m_expanded = expanded;
        // A repaint is enough: the arrow's column is reserved even when nothing is drawn in it, so
        // the labels do not move.
        update();
        noteExpansionChanged();
    }
}

std::optional<bool> QBContactListExpandCellView::expansionState() const {
    return m_expandable ? std::optional<bool>(m_expanded) : std::nullopt;
}

void QBContactListExpandCellView::setIsEdit(bool isEdit) {
    m_isEdit = isEdit;
    if (isEdit && !m_selectedButton) {
        auto* button = new QPushButton(this);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        // Checked while the whole department is picked: a screen reader reads the mark.
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(kMarkSize, kMarkSize));
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; }"));
        // A click and a screen reader's toggle both flip the check (a toggle sends no click);
        // the flip asks the picker once, and what the department holds then sets the mark.
        connect(button, &QPushButton::toggled, this, [this](bool checked) {
            // Tells a user's flip from one made by setSelectedType(), which stores the type before
            // it sets the check. With nobody picked, a click gives true against false and asks the
            // owner; if the owner refuses, resetting the check gives false against false and stops
            // there, so no second request follows.
            if (checked != (m_selectedType == kAllPicked)) {
                clickSelectedButton();
            }
        });
        m_selectedButton = button;
        setSelectedType(m_selectedType);
        nameMark();
    }
    layoutViews();
}

void QBContactListExpandCellView::nameMark() {
    if (m_selectedButton) {
        m_selectedButton->setAccessibleName(
            QBLocalized(QStringLiteral("ContactPickBranch")).arg(title()));
    }
}

void QBContactListExpandCellView::setSelectedType(qint32 type) {
    // Must be stored before setChecked() below, whose toggled signal is compared with it. A value
    // outside the enum shows the empty mark, unchecked.
    m_selectedType = type;
    if (m_selectedButton) {
        m_selectedButton->setIcon(
            QIcon(QBImageResource::pixmap(selectedImageName(), QSize(kMarkSize, kMarkSize))));
        m_selectedButton->setChecked(type == kAllPicked);
    }
}

QString QBContactListExpandCellView::selectedImageName() const {
    switch (m_selectedType) {
        case kAllPicked:
            return kAllImage;
        case kSomePicked:
            return kSomeImage;
        default:
            return kNoneImage;
    }
}

void QBContactListExpandCellView::clickSelectedButton() {
    // The block is the owner's code and may delete this cell, so members are touched afterwards
    // only if the guard still holds.
    const QPointer<QBContactListExpandCellView> self(this);
    if (m_clickSelectedBlock) {
        m_clickSelectedBlock();
    }
    // The click flipped the check; what the department holds decides it.
    if (self) {
        setSelectedType(m_selectedType);
    }
}

void QBContactListExpandCellView::setBackgroundStyle(BackgroundStyle backgroundStyle) {
    (void)backgroundStyle;
    // The row keeps the same colours in every background style. Both labels must exist by now,
    // which is why the constructor calls this last.
    m_titleLabel->setTextColor(style()->titleColor);
    m_countLabel->setTextColor(style()->subtitleColor);
}

void QBContactListExpandCellView::resizeEvent(QResizeEvent* event) {
    QBContactListBaseCellView::resizeEvent(event);
    layoutViews();
}

void QBContactListExpandCellView::layoutViews() {
    if (m_selectedButton) {
        m_selectedButton->setGeometry(width() - kMarkRight - kMarkSize, (height() - kMarkSize) / 2,
                                      kMarkSize, kMarkSize);
    }
    // As high as the fonts' lines: a tall (CJK) font keeps its descenders.
    const int titleHeight =
        std::max({kTitleHeight, QBTwoLineLayout::lineHeight(m_titleLabel->font()),
                  QBTwoLineLayout::lineHeight(m_countLabel->font())});
    // Space is handed out from the right, and the title gets what remains. In picker mode at width
    // 300 and level 2, the mark spans 275 to 295 and the count ends at 270; a count 20 wide starts
    // at 250, and the title starts at 53 with 192 left.
    const int countRight = width() - (m_isEdit ? kCountRightWhenEditing : kCountRight);
    const int countWidth = qMax(1, m_countLabel->sizeHint().width());
    m_countLabel->setGeometry(countRight - countWidth, (height() - titleHeight) / 2, countWidth,
                              titleHeight);
    const int titleLeft = contentLeft() + kArrowWidth + kTitleLeft;
    m_titleLabel->setGeometry(titleLeft, (height() - titleHeight) / 2,
                              qMax(0, countRight - countWidth - kTitleToCount - titleLeft),
                              titleHeight);
}

void QBContactListExpandCellView::paintEvent(QPaintEvent* event) {
    QBContactListBaseCellView::paintEvent(event);
    if (!m_expandable) {
        return;
    }
    // A chevron: pointing right while closed, down while open.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(style()->subtitleColor, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // At level 0 in a row 40 high the centre is (10, 20) and half is 4. Open, the line runs (6,
    // 18), (10, 22), (14, 18); closed, it runs (8, 16), (12, 20), (8, 24).
    const QPointF centre(contentLeft() + kArrowWidth / 2.0 + 2, height() / 2.0);
    const double half = kArrowSize / 2.0;
    QPainterPath path;
    if (m_expanded) {
        path.moveTo(centre.x() - half, centre.y() - half / 2);
        path.lineTo(centre.x(), centre.y() + half / 2);
        path.lineTo(centre.x() + half, centre.y() - half / 2);
    } else {
        path.moveTo(centre.x() - half / 2, centre.y() - half);
        path.lineTo(centre.x() + half / 2, centre.y());
        path.lineTo(centre.x() - half / 2, centre.y() + half);
    }
    painter.drawPath(path);
}
