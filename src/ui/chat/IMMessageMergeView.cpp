/*
 * Builds a bar of three buttons, passes their clicks to optional handlers and fits the buttons to
 * whatever width the bar is given. Construction and every resize run the same layout: each
 * button's wanted width comes from its full title, widened buttons shrink when room is short, and
 * the titles are then cut to the widths that result.
 */
#include "ui/chat/IMMessageMergeView.h"

#include <QColor>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

IMMessageMergeView::IMMessageMergeView(QWidget* parent) : QBBaseView(parent) {
    IMMessageMergeView_commonInit();
}

void IMMessageMergeView::IMMessageMergeView_commonInit() {
    QBViewExtension::setBackgroundColor(this, QBThemeManager::sharedManager()
                                                  .currentTheme()
                                                  ->imConversationStyle()
                                                  ->conversationBackground);

    // The forward buttons are the kit's secondary buttons (accent title and border on white).
    static_assert(kForwardColor == QBHandCursorButton::kAccentColor);
    m_oneForwardBtn =
        QBHandCursorButton::secondaryButton(QBLocalized(kOneForwardKey), kButtonFontSize, this);
    m_mergeForwardBtn =
        QBHandCursorButton::secondaryButton(QBLocalized(kMergeForwardKey), kButtonFontSize, this);
    // Cancel looks the same in grey.
    m_dismissBtn = new QBHandCursorButton(QBLocalized(kCancelKey), this);
    // Set before layoutButtons runs, since button widths are measured with the button's own font.
    m_dismissBtn->setFont(QBLabel::systemFont(kButtonFontSize));
    // The two-argument arg fills both uses of %1 and the %2, and the next one fills %3. The focus
    // ring's sheet is joined on afterwards, so the substitution never touches it.
    m_dismissBtn->setStyleSheet(
        QStringLiteral("QPushButton { background-color: white; color: %1; border: 1px solid %1;"
                       " border-radius: %3px; }"
                       " QPushButton:pressed { background-color: %2; }")
                .arg(QColor::fromRgb(kCancelColor).name(),
                     QColor::fromRgb(kCancelPressedColor).name())
                .arg(QBHandCursorButton::kCornerRadius) +
        QBKeyboardReach::focusRingStyleSheet());

    connect(m_oneForwardBtn, &QAbstractButton::clicked, this,
            &IMMessageMergeView::oneForwardAction);
    connect(m_mergeForwardBtn, &QAbstractButton::clicked, this,
            &IMMessageMergeView::mergeForwardAction);
    connect(m_dismissBtn, &QAbstractButton::clicked, this, &IMMessageMergeView::dismissAction);
    // Needs all three buttons to exist, as it reads and places each of them.
    layoutButtons();
}

void IMMessageMergeView::setDelegate(IMMessageMergeViewDelegate delegate) {
    m_delegate = std::move(delegate);
}

void IMMessageMergeView::oneForwardAction() {
    // Calling an empty std::function throws, hence the test here and in the two actions below.
    if (m_delegate.oneForward) {
        m_delegate.oneForward();
    }
}

void IMMessageMergeView::mergeForwardAction() {
    if (m_delegate.mergeForward) {
        m_delegate.mergeForward();
    }
}

void IMMessageMergeView::dismissAction() {
    if (m_delegate.dismissView) {
        m_delegate.dismissView();
    }
}

int IMMessageMergeView::buttonWidth(const QBHandCursorButton* button) const {
    const QFontMetricsF metrics(button->font());
    // Rounded up so that a fraction of a pixel does not get the title cut. The full title is
    // measured, not the shown one, so a shortened button can grow back when the bar widens. A
    // title 90.2 wide gives 91 + 12 = 103; one 50 wide stays at 80.
    const int titleWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(button->title())));
    return std::max(kButtonWidth, titleWidth + 2 * kTitleMargin);
}

QSize IMMessageMergeView::sizeHint() const {
    int needed = (kButtonCount + 1) * kTitleMargin;
    for (const QBHandCursorButton* button : {m_oneForwardBtn, m_mergeForwardBtn, m_dismissBtn}) {
        needed += buttonWidth(button);
    }
    return {needed, kButtonHeight + 2 * kTitleMargin};
}

void IMMessageMergeView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutButtons();
}

void IMMessageMergeView::layoutButtons() {
    QBHandCursorButton* const buttons[kButtonCount] = {m_oneForwardBtn, m_mergeForwardBtn,
                                                       m_dismissBtn};
    int widths[kButtonCount];
    int total = 0;
    for (int i = 0; i < kButtonCount; ++i) {
        widths[i] = buttonWidth(buttons[i]);
        total += widths[i];
    }
    // Too narrow for widened buttons and small gaps: what the buttons have beyond kButtonWidth
    // shrinks in proportion.
    const int widened = total - kButtonCount * kButtonWidth;
    // Room wanted with the smallest gaps, less what there is. Widths of 80, 100 and 120 in a bar
    // 294 wide: 300 + 24 - 294 = 30 missing, 60 widened.
    const int missing = total + (kButtonCount + 1) * kTitleMargin - width();
    if (missing > 0 && widened > 0) {
        // Continuing that example, half of the widening is kept: 80, 90 and 100, which leaves gaps
        // of 6. Once more is missing than was widened, this is 0 and every button is kButtonWidth.
        // The test above also keeps the division from having a zero divisor.
        const double kept = std::max(0.0, 1.0 - double(missing) / widened);
        total = 0;
        for (int& shrunk : widths) {
            shrunk = kButtonWidth + static_cast<int>((shrunk - kButtonWidth) * kept);
            total += shrunk;
        }
    }
    // Below 240 even the plain buttons do not fit: the gap stays 0 and the last one runs past the
    // right edge.
    const double gap = std::max(0.0, (width() - total) / double(kButtonCount + 1));
    const int top = (height() - kButtonHeight) / 2;
    int before = 0;  // the buttons' widths left of this one
    for (int i = 0; i < kButtonCount; ++i) {
        // Each left edge is rounded from the exact gap, so rounding errors do not add up. With a
        // gap of 2.5 and widths of 80 the edges are 3, 85 and 168.
        const int left = static_cast<int>(std::lround(gap * (i + 1))) + before;
        buttons[i]->setGeometry(left, top, widths[i], kButtonHeight);
        // After setGeometry, because the title is cut to the button's new width.
        fitTitle(buttons[i]);
        before += widths[i];
    }
}

void IMMessageMergeView::fitTitle(QBHandCursorButton* button) {
    const QString& title = button->title();
    const QString shown =
        QFontMetricsF(button->font())
            .elidedText(title, Qt::ElideRight, button->width() - 2 * kTitleMargin);
    QString escaped = shown;
    // QPushButton takes a single "&" as a shortcut mark and "&&" as the character itself. Doubling
    // comes after eliding, so the width is measured on what is seen and no pair is split.
    escaped.replace(QStringLiteral("&"), QStringLiteral("&&"));
    // The shown text only: title() keeps the whole.
    button->QPushButton::setText(escaped);
    // Cleared again when a later, wider layout shows the whole title.
    button->setToolTip(shown == title ? QString() : title);
    // Set explicitly so that assistive tools get the title without the ellipsis or the doubled
    // ampersands.
    button->setAccessibleName(title);
}
