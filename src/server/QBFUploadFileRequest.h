#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "server/QBFRequest.h"

// An upload of in-memory bytes (data) or of a local file (url, a path). Its object key, MD5
// and size are worked out on first read and kept until the content changes; the flags do not
// clear them, so set isAvatar and isImage before reading objectKey. Prepare a request on one
// thread before handing it to the file service.
class QBFUploadFileRequest : public QBFRequest {
public:
    // Bytes this time, bytes so far, bytes expected.
    using Progress = std::function<void(qint64, qint64, qint64)>;
    // Called with the upload id when a multipart upload starts.
    using MultiPartInit = std::function<void(const QString& uploadId)>;

    void setData(const QByteArray& data);
    void setUrl(const QString& url);
    const QByteArray& data() const { return m_data; }
    const QString& url() const { return m_url; }

    // prefix + "/" + md5; empty when there is no content.
    QString objectKey();
    // Lower-case hex MD5 of data, else of the file at url; null when there is no content.
    QString md5();
    // Bytes of data, else of the file; 0 when there is none (a failed read is not kept).
    quint64 fileSize();
    // The name sent as the object's content disposition; by default url's last component.
    QString name();
    void setName(const QString& name) { m_name = name; }
    void reset();

    static QString prefixWithFileSize(quint64 size, bool avatar, bool image);

    bool isImage() const { return m_isImage; }
    void setIsImage(bool isImage) { m_isImage = isImage; }
    bool isAvatar() const { return m_isAvatar; }
    void setIsAvatar(bool isAvatar) { m_isAvatar = isAvatar; }
    const QString& uploadId() const { return m_uploadId; }
    void setUploadId(const QString& uploadId) { m_uploadId = uploadId; }
    const Progress& progress() const { return m_progress; }
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    const MultiPartInit& multiPartInit() const { return m_multiPartInit; }
    void setMultiPartInit(MultiPartInit multiPartInit) {
        m_multiPartInit = std::move(multiPartInit);
    }

private:
    QByteArray m_data;
    QString m_url;
    QString m_name;
    bool m_isImage = false;
    bool m_isAvatar = false;
    QString m_uploadId;
    Progress m_progress;
    MultiPartInit m_multiPartInit;
    std::optional<quint64> m_fileSize;
    QString m_md5;
    QString m_objectKey;
};
