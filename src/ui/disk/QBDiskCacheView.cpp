/*
 * Builds the cache row on top of the shared settings row: two outlined buttons pinned to the right
 * edge. The constructor fixes their sizes, and resizeEvent only moves them, so their widths must
 * be final before the first resize.
 */
#include "ui/disk/QBDiskCacheView.h"

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBHandCursorButton.h"

namespace {

const QString kButtonStyle = QStringLiteral(
    "QPushButton { color: #3E82DC; background: white; border: 1px solid #3E82DC; "
    "border-radius: 5px; padding: 0 8px; }");

}  // namespace

QBDiskCacheView::QBDiskCacheView(QWidget* parent)
    : QBDiskSettingRowView(QStringLiteral("PM_Disk_Cache"), parent) {
    m_cleanButton = makeButton(QStringLiteral("PM_Disk_Clean"));
    connect(m_cleanButton, &QPushButton::clicked, this, &QBDiskCacheView::cleanAction);
    m_checkButton = makeButton(QStringLiteral("PM_Disk_Check"));
    connect(m_checkButton, &QPushButton::clicked, this, &QBDiskCacheView::cacheAction);
}

QPushButton* QBDiskCacheView::makeButton(const QString& titleKey) {
    auto* button = new QBHandCursorButton(QBLocalized(titleKey), this);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setPointSizeF(kButtonFontSize);
    button->setFont(font);
    button->setStyleSheet(kButtonStyle);
    // Measured after the font and style sheet are set, so the hint counts both; a longer
    // translated title widens the button beyond the minimum of 60.
    button->resize(std::max(kButtonMinWidth, button->sizeHint().width()), kButtonHeight);
    return button;
}

void QBDiskCacheView::resizeEvent(QResizeEvent* event) {
    QBDiskSettingRowView::resizeEvent(event);
    // Laid out from the right: in a row 600 wide with both buttons at 60, clean starts at 600 - 15
    // - 60 = 525 and check at 525 - 15 - 60 = 450.
    const int cleanX = width() - kButtonRight - m_cleanButton->width();
    m_cleanButton->move(cleanX, kButtonTop);
    m_checkButton->move(cleanX - kGap - m_checkButton->width(), kButtonTop);
}

// Checking and cleaning the cache are not done by this client: the buttons only press.
void QBDiskCacheView::cacheAction() {}

void QBDiskCacheView::cleanAction() {}
