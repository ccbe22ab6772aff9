#pragma once

#include "ui/disk/QBDiskTableCellView.h"

// A row of the sync interval list; drawn as the side list's rows.
class QBDiskRateTableCellView : public QBDiskTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBDiskRateTableCellView"); }

    explicit QBDiskRateTableCellView(QWidget* parent = nullptr) : QBDiskTableCellView(parent) {}
};
