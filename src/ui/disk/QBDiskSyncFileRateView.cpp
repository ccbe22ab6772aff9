/*
 * Builds the interval row: a rounded box holding a text and a button, then a tip to its right.
 * Positions are chained in the constructor from the title's measured width and are not worked out
 * again on resize. A button press flips its highlighted status and reports the new state to the
 * block, which shows or hides the list elsewhere.
 */
#include "ui/disk/QBDiskSyncFileRateView.h"

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

QBDiskSyncFileRateView::QBDiskSyncFileRateView(QWidget* parent)
    : QBDiskSettingRowView(QStringLiteral("PM_Disk_SyncFileRate"), parent) {
    const QColor boxColor =
        QBThemeManager::sharedManager().currentTheme()->commomStyle()->searchBarBackgroundColor;
    m_rateBox = new QBBaseView(this);
    // The name ties the style rule to this box, so the label and button inside don't take on its
    // background and corners.
    m_rateBox->setObjectName(QStringLiteral("rateBox"));
    // A custom QWidget subclass doesn't paint a style sheet background by itself; this attribute
    // makes Qt draw it.
    m_rateBox->setAttribute(Qt::WA_StyledBackground);
    m_rateBox->setStyleSheet(QStringLiteral("#rateBox { background: %1; border-radius: %2px; }")
                                 .arg(boxColor.name())
                                 .arg(kBoxRadius));
    // With a title of minimum width the box starts at 140 + 15 = 155; a longer title pushes it,
    // and the tip after it, to the right.
    m_rateBox->setGeometry(titleRight() + kGap, kBoxTop, kBoxWidth, kBoxHeight);

    m_rateLab = new QBLabel(m_rateBox);
    m_rateLab->setTextColor(Qt::black);
    m_rateLab->setFontSize(kRateFontSize);
    m_rateLab->setText(QBLocalized(kFirstRateKey));
    // At its minimum width the text spans 20 to 100, ending where the button starts at 120 - 20 =
    // 100. A wider text runs beneath the button, which is created later and so lies on top.
    m_rateLab->setGeometry(kRateLeft, kRateTop,
                           std::max(kRateMinWidth, m_rateLab->sizeHint().width()), kRateHeight);

    m_rateBtn = new QBHighlightButton(m_rateBox);
    m_rateBtn->setAccessibleName(QBLocalized(QStringLiteral("PM_Disk_ChooseSyncFileRate")));
    const QSize imageSize(kButtonSize, kButtonSize);
    m_rateBtn->setNormalImage(QBImageResource::pixmap(QStringLiteral("LoginHistory"), imageSize));
    m_rateBtn->setHighlightedImage(
        QBImageResource::pixmap(QStringLiteral("LoginHistory_HL"), imageSize));
    m_rateBtn->setGeometry(kBoxWidth - kButtonSize, kRateTop, kButtonSize, kButtonSize);
    connect(m_rateBtn, &QBHighlightButton::clicked, this, &QBDiskSyncFileRateView::rateAction);

    m_tipLabel = new QBLabel(this);
    m_tipLabel->setTextColor(Qt::black);
    m_tipLabel->setFontSize(kTipFontSize);
    m_tipLabel->setText(QBLocalized(QStringLiteral("PM_Disk_Tip")));
    // For a box at 155, the tip starts at 155 + 120 + 15 = 290.
    m_tipLabel->setGeometry(m_rateBox->geometry().right() + 1 + kGap, kTitleTop,
                            std::max(kTipMinWidth, m_tipLabel->sizeHint().width()), kTitleHeight);
}

// The highlighted status is the only record of whether the list is open. Whoever closes the list
// by another way must clear it, as the settings page does after a choice.
void QBDiskSyncFileRateView::rateAction() {
    const bool show = !m_rateBtn->highlightedStatus();
    m_rateBtn->setHighlightedStatus(show);
    if (m_didDiskRateShowBlock) {
        m_didDiskRateShowBlock(show);
    }
}
