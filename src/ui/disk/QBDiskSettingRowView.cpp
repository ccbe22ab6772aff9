/*
 * Lays out what the settings rows share: a fixed height, a title placed once in the constructor
 * and a bottom line that follows the width. Subclasses read titleRight() to place their controls,
 * which works in their constructors because the title is already measured by then.
 */
#include "ui/disk/QBDiskSettingRowView.h"

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBDiskSettingRowView::QBDiskSettingRowView(const QString& titleKey, QWidget* parent)
    : QBBaseView(parent) {
    setFixedHeight(kHeight);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setTextColor(Qt::black);
    m_titleLabel->setFontSize(kTitleFontSize);
    m_titleLabel->setText(QBLocalized(titleKey));
    m_titleLabel->setGeometry(kTitleLeft, kTitleTop,
                              std::max(kTitleMinWidth, m_titleLabel->sizeHint().width()),
                              kTitleHeight);
    m_lineView = new QWidget(this);
    QBViewExtension::setBackgroundColor(
        m_lineView, QBThemeManager::sharedManager().currentTheme()->commomStyle()->lineColor);
}

int QBDiskSettingRowView::titleRight() const {
    // QRect::right() is the last pixel inside, hence the 1: a title of minimum width gives 15 +
    // 125 = 140.
    return m_titleLabel->geometry().right() + 1;
}

void QBDiskSettingRowView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    // Half a point, which is one pixel on a plain screen.
    m_lineView->setGeometry(0, height() - 1, width(), 1);
}
