#pragma once

#include "ui/disk/QBDiskSettingRowView.h"

// The settings page's header for remote files; nothing is listed below it.
class QBDiskRemoteFileView : public QBDiskSettingRowView {
    Q_OBJECT

public:
    explicit QBDiskRemoteFileView(QWidget* parent = nullptr)
        : QBDiskSettingRowView(QStringLiteral("PM_Disk_RemoteFile"), parent) {}
};
