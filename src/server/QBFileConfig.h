/*
 * Holds three independent strings without checks or locking; each getter returns a reference to
 * the member, so copy a value that must survive a later call of its setter.
 */
#pragma once

#include <QString>

// A plain record of the download folder and the access-key pair.
class QBFileConfig {
public:
    const QString& downloadPath() const { return m_downloadPath; }
    void setDownloadPath(const QString& downloadPath) { m_downloadPath = downloadPath; }
    const QString& accessId() const { return m_accessId; }
    void setAccessId(const QString& accessId) { m_accessId = accessId; }
    const QString& accessKey() const { return m_accessKey; }
    void setAccessKey(const QString& accessKey) { m_accessKey = accessKey; }

private:
    QString m_downloadPath;
    QString m_accessId;
    QString m_accessKey;
};
