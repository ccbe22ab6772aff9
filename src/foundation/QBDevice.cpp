/*
 * Asks Qt for the host name and system name once, on first use, and keeps both.
 */
#include "foundation/QBDevice.h"

#include <QSysInfo>

const QBDevice& QBDevice::currentDevice() {
    static const QBDevice device(QSysInfo::machineHostName(), QSysInfo::prettyProductName());
    return device;
}

QBDevice::QBDevice(QString name, QString systemVersion)
    : m_name(std::move(name)), m_systemVersion(std::move(systemVersion)) {}
