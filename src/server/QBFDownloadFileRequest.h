#pragma once

#include <QString>

#include <functional>

#include "server/QBFRequest.h"

// A download of one object into a file (or into memory when no path is given).
class QBFDownloadFileRequest : public QBFRequest {
public:
    // Bytes this time, bytes so far, bytes expected.
    using Progress = std::function<void(qint64, qint64, qint64)>;

    const QString& objectKey() const { return m_objectKey; }
    void setObjectKey(const QString& objectKey) { m_objectKey = objectKey; }
    const QString& downloadToFilePath() const { return m_downloadToFilePath; }
    void setDownloadToFilePath(const QString& path) { m_downloadToFilePath = path; }
    const Progress& progress() const { return m_progress; }
    void setProgress(Progress progress) { m_progress = std::move(progress); }

private:
    QString m_objectKey;
    QString m_downloadToFilePath;
    Progress m_progress;
};
