#pragma once

#include "ui/disk/QBDiskSettingRowView.h"

// The settings page's header for local files; nothing is listed below it.
class QBDiskLocalFileView : public QBDiskSettingRowView {
    Q_OBJECT

public:
    explicit QBDiskLocalFileView(QWidget* parent = nullptr)
        : QBDiskSettingRowView(QStringLiteral("PM_Disk_LocalFile"), parent) {}
};
