#pragma once

#include <QString>

// The outcome of one update check: whether an update is offered, and the server's offer.
class QBVersionModel {
public:
    bool update() const { return m_update; }
    void setUpdate(bool update) { m_update = update; }
    bool forcedUpdate() const { return m_forcedUpdate; }
    void setForcedUpdate(bool forced) { m_forcedUpdate = forced; }
    // The newest version's text as the server gave it.
    const QString& version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    // Release notes, plain text.
    const QString& updateInfo() const { return m_updateInfo; }
    void setUpdateInfo(const QString& info) { m_updateInfo = info; }
    // The download page.
    const QString& url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }

private:
    bool m_update = false;
    bool m_forcedUpdate = false;
    QString m_version;
    QString m_updateInfo;
    QString m_url;
};
