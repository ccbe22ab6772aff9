#pragma once

#include <QString>

// The machine the client runs on, as sent when the device user signs in.
class QBDevice {
public:
    static const QBDevice& currentDevice();

    QBDevice(QString name, QString systemVersion);

    // The host name.
    const QString& name() const { return m_name; }
    // The operating system's name and version.
    const QString& systemVersion() const { return m_systemVersion; }

private:
    QString m_name;
    QString m_systemVersion;
};
