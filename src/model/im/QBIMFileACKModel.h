/*
 * Declares the message model that reports a received file by its id, name and sender. The fields
 * pass through readJson and toJson as the payload and through setContent and content as the stored
 * text, while copyInto duplicates them.
 */
#pragma once

#include "model/im/QBIMMessageModel.h"

// Tells a file's sender that the file was received (type 18).
class QBIMFileACKModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMFileACKModel)

public:
    // The wire keys come first, then the stored ones. The file id is "rid" on the wire but
    // "fileID" in stored text, so the two sets are not interchangeable.
    static inline const QString kFileIdKey = QStringLiteral("rid");
    static inline const QString kFileNameKey = QStringLiteral("n");
    static inline const QString kSenderKey = QStringLiteral("sender");
    static inline const QString kStoredFileIdKey = QStringLiteral("fileID");
    static inline const QString kStoredFileNameKey = QStringLiteral("fileName");
    static inline const QString kStoredSenderKey = QStringLiteral("sender");

    quint64 type() const override { return QBIMMessageType::FileACK; }
    QJsonObject toJson() const override;
    QString shortDescription() const override;
    QString content() const override;
    void setContent(const QString& content) override;

    const QString& fileID() const { return m_fileID; }
    void setFileID(const QString& fileID) { m_fileID = fileID; }
    const QString& fileName() const { return m_fileName; }
    // Renews the layout stamp even when the name is the same.
    void setFileName(const QString& fileName) {
        m_fileName = fileName;
        touchLayout();
    }
    const QString& sender() const { return m_sender; }
    void setSender(const QString& sender) { m_sender = sender; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_fileID;
    QString m_fileName;
    QString m_sender;
};
