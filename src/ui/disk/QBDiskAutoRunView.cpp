/*
 * Adds a checkbox to a titled settings row and reports its new state through a block.
 */
#include "ui/disk/QBDiskAutoRunView.h"

#include <algorithm>

#include "foundation/QBLocalization.h"

QBDiskAutoRunView::QBDiskAutoRunView(QWidget* parent)
    : QBDiskSettingRowView(QStringLiteral("PM_Disk_AutoRun"), parent) {
    m_checkBox = new QCheckBox(QBLocalized(QStringLiteral("PM_Disk_AutoRunWarn")), this);
    m_checkBox->setFocusPolicy(Qt::NoFocus);
    // The row is white whatever the desktop's colours.
    QPalette palette = m_checkBox->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_checkBox->setPalette(palette);
    // The box starts after the title and grows with its translated text, but never gets narrower
    // than the minimum.
    m_checkBox->setGeometry(titleRight() + kGap, kBoxTop,
                            std::max(kBoxMinWidth, m_checkBox->sizeHint().width()), kBoxHeight);
    // Unlike toggled, clicked is not emitted by setChecked, so setting the state from code does
    // not run the block.
    connect(m_checkBox, &QCheckBox::clicked, this, &QBDiskAutoRunView::switchAction);
}

void QBDiskAutoRunView::switchAction() {
    if (m_autoRunBlock) {
        m_autoRunBlock(m_checkBox->isChecked());
    }
}
