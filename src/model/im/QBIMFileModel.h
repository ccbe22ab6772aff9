#pragma once

#include "model/im/QBIMMessageModel.h"

// Transfer states of a file message.
namespace QBIMFileTransferState {
constexpr quint64 Idle = 0;
constexpr quint64 Running = 1;
constexpr quint64 Done = 2;
constexpr quint64 Cancelled = 3;
constexpr quint64 Failed = 4;
}  // namespace QBIMFileTransferState

// A file message (type 4). The file lives in the object store under url; the transfer fields
// (state, progress, speed) are watched by the file cells while a transfer runs.
class QBIMFileModel : public QBIMMessageModel {
    Q_OBJECT
    Q_PROPERTY(quint64 transferState READ transferState WRITE setTransferState NOTIFY transferStateChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString speed READ speed WRITE setSpeed NOTIFY speedChanged)
    QBIM_MODEL_NEW_INSTANCE(QBIMFileModel)

public:
    static inline const QString kNameKey = QStringLiteral("n");
    static inline const QString kSizeKey = QStringLiteral("s");
    static inline const QString kChecksumKey = QStringLiteral("hash");
    static inline const QString kUrlKey = QStringLiteral("url");
    static inline const QString kStoredNameKey = QStringLiteral("name");
    static inline const QString kStoredChecksumKey = QStringLiteral("checksum");
    static inline const QString kStoredUrlKey = QStringLiteral("url");
    static inline const QString kStoredSizeKey = QStringLiteral("size");
    static inline const QString kStoredTransferStateKey = QStringLiteral("transferState");
    static inline const QString kStoredLocalPathKey = QStringLiteral("localPath");
    static inline const QString kStoredUploadIdKey = QStringLiteral("uploadId");
    static inline const QString kStoredIsUploadKey = QStringLiteral("isUpload");

    // Larger sizes from a peer read as unknown (0): far beyond anything a chat transfer moves.
    static constexpr quint64 kMaxBytes = quint64(1) << 40;

    quint64 type() const override { return QBIMMessageType::File; }
    QJsonObject toJson() const override;
    QString shortDescription() const override;
    QString content() const override;
    void setContent(const QString& content) override;
    // The local copy, the upload and the transfer state are this machine's: a server's text
    // never sets them.
    void setReceivedContent(const QString& content) override;

    // The object-storage address of the file.
    QString path() const;

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& checksum() const { return m_checksum; }
    void setChecksum(const QString& checksum) { m_checksum = checksum; }
    const QString& url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    quint64 transferState() const { return m_transferState; }
    void setTransferState(quint64 transferState);
    const QString& localPath() const { return m_localPath; }
    void setLocalPath(const QString& localPath) { m_localPath = localPath; }
    const QString& uploadId() const { return m_uploadId; }
    void setUploadId(const QString& uploadId) { m_uploadId = uploadId; }
    bool isUpload() const { return m_isUpload; }
    void setIsUpload(bool isUpload) { m_isUpload = isUpload; }
    const QString& speed() const { return m_speed; }
    void setSpeed(const QString& speed);
    double progress() const { return m_progress; }
    void setProgress(double progress);

Q_SIGNALS:
    void transferStateChanged();
    void progressChanged();
    void speedChanged();

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_name;
    QString m_checksum;
    QString m_url;
    quint64 m_size = 0;
    quint64 m_transferState = QBIMFileTransferState::Idle;
    QString m_localPath;
    QString m_uploadId;
    bool m_isUpload = false;
    QString m_speed;
    double m_progress = 0;
};
