#pragma once

#include "ui/disk/QBDiskTableRowView.h"

// A row of the sync interval list; drawn as the side list's rows.
class QBDiskRateTableRowView : public QBDiskTableRowView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBDiskRateTableRowView"); }

    explicit QBDiskRateTableRowView(QWidget* parent = nullptr) : QBDiskTableRowView(parent) {}
};
