#pragma once

#include <QByteArray>

#include "model/im/QBIMMessageModel.h"

// A voice message (type 3): the AMR clip travels Base64-encoded in "d"; its length in "sec".
// The clip's file in the voice folder is named after the message id.
class QBIMVoiceModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMVoiceModel)

public:
    static inline const QString kSecondsKey = QStringLiteral("sec");
    static inline const QString kDataKey = QStringLiteral("d");
    static inline const QString kStoredSecondsKey = QStringLiteral("seconds");
    static inline const QString kStoredLocalPathKey = QStringLiteral("localPath");
    static inline const QString kFileSuffix = QStringLiteral(".amr");
    // Longer clips from a peer read as unknown (0): a clip travels inside one payload, and
    // recorders stop long before an hour.
    static constexpr double kMaxSeconds = 3600;

    quint64 type() const override { return QBIMMessageType::Voice; }
    QJsonObject toJson() const override;
    QString shortDescription() const override;
    QString content() const override;
    void setContent(const QString& content) override;
    // The clip's file name is this machine's: a server's text never sets it.
    void setReceivedContent(const QString& content) override;

    // Keeps the clip and names its file after the message id. A message id that is not a
    // generated id (32 hex digits) gets no file name, so no peer can steer a path.
    void saveVoiceData(const QByteArray& clip);

    const QByteArray& data() const { return m_data; }
    void setData(const QByteArray& data) { m_data = data; }
    const QByteArray& sendData() const { return m_sendData; }
    void setSendData(const QByteArray& sendData) { m_sendData = sendData; }
    float seconds() const { return m_seconds; }
    void setSeconds(float seconds) { m_seconds = seconds; }
    const QString& localPath() const { return m_localPath; }
    void setLocalPath(const QString& localPath) { m_localPath = localPath; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QByteArray m_data;
    QByteArray m_sendData;
    float m_seconds = 0;
    QString m_localPath;
};
