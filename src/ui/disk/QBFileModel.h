#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include "ui/disk/QBFileItem.h"

// A file of the disk module with its size, dates, download state and local copy: a plain value,
// never stored. Only the size is ever read from the file itself.
class QBFileModel : public QBFileItem {
public:
    QBFileModel() = default;
    // A record of the local copy at that path; nothing is read yet.
    explicit QBFileModel(const QString& filePath) : m_filePath(filePath) {}

    // Reads the size of the file at filePath; 0 when it cannot be read (no file, no access,
    // no path).
    void initFileInfos();

    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    const QString& format() const { return m_format; }
    void setFormat(const QString& format) { m_format = format; }
    const QDateTime& receiveDate() const { return m_receiveDate; }
    void setReceiveDate(const QDateTime& date) { m_receiveDate = date; }
    const QDateTime& downloadDate() const { return m_downloadDate; }
    void setDownloadDate(const QDateTime& date) { m_downloadDate = date; }
    quint64 downloadStatus() const { return m_downloadStatus; }
    void setDownloadStatus(quint64 status) { m_downloadStatus = status; }
    const QString& remark() const { return m_remark; }
    void setRemark(const QString& remark) { m_remark = remark; }
    bool isCollect() const { return m_isCollect; }
    void setIsCollect(bool isCollect) { m_isCollect = isCollect; }
    const QString& filePath() const { return m_filePath; }
    void setFilePath(const QString& filePath) { m_filePath = filePath; }
    const QString& md5() const { return m_md5; }
    void setMd5(const QString& md5) { m_md5 = md5; }
    // Where the file came from; its form is open.
    const QVariant& sourceInfo() const { return m_sourceInfo; }
    void setSourceInfo(const QVariant& sourceInfo) { m_sourceInfo = sourceInfo; }

private:
    quint64 m_size = 0;
    qint64 m_type = 0;
    QString m_format;
    QDateTime m_receiveDate;
    QDateTime m_downloadDate;
    quint64 m_downloadStatus = 0;
    QString m_remark;
    bool m_isCollect = false;
    QString m_filePath;
    QString m_md5;
    QVariant m_sourceInfo;
};
