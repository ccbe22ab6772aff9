#pragma once

#include <QByteArray>
#include <QString>

#include "model/mail/QBMailAddress.h"

// One attachment or inline part of a mail, as the mail provider lists it and downloads it.
class QBMailAttachment {
public:
    // Transfer encoding codes of partEncode().
    static constexpr qint64 kPartEncode7Bit = 0;
    static constexpr qint64 kPartEncode8Bit = 1;
    static constexpr qint64 kPartEncodeBinary = 2;
    static constexpr qint64 kPartEncodeBase64 = 3;
    static constexpr qint64 kPartEncodeQuotedPrintable = 4;
    static constexpr qint64 kPartEncodeOther = 5;

    QBMailAttachment() = default;

    // Local record id.
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    // Local record id of the mail.
    qint64 mailId() const { return m_mailId; }
    void setMailId(qint64 mailId) { m_mailId = mailId; }
    // IMAP UID of the mail.
    qint64 mailUid() const { return m_mailUid; }
    void setMailUid(qint64 mailUid) { m_mailUid = mailUid; }
    // Part id in the body structure; a made-up identifier for a part of a parsed source.
    const QString& partId() const { return m_partId; }
    void setPartId(const QString& partId) { m_partId = partId; }
    // File name.
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // Content id; set for inline parts only.
    const QString& cid() const { return m_cid; }
    void setCid(const QString& cid) { m_cid = cid; }
    // Decoded size in bytes.
    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    const QString& mimeType() const { return m_mimeType; }
    void setMimeType(const QString& mimeType) { m_mimeType = mimeType; }
    // Transfer encoding code of the mail library.
    qint64 partEncode() const { return m_partEncode; }
    void setPartEncode(qint64 partEncode) { m_partEncode = partEncode; }
    // File path once downloaded.
    const QString& localPath() const { return m_localPath; }
    void setLocalPath(const QString& localPath) { m_localPath = localPath; }
    // Server folder path of the mail.
    const QString& partFolder() const { return m_partFolder; }
    void setPartFolder(const QString& partFolder) { m_partFolder = partFolder; }
    // Arrival time of the mail, whole seconds since 1970.
    qint64 receiveDate() const { return m_receiveDate; }
    void setReceiveDate(qint64 receiveDate) { m_receiveDate = receiveDate; }
    // Sender of the mail.
    const QBMailAddress& from() const { return m_from; }
    void setFrom(const QBMailAddress& from) { m_from = from; }
    const QString& fileExtension() const { return m_fileExtension; }
    void setFileExtension(const QString& fileExtension) { m_fileExtension = fileExtension; }
    bool isDownload() const { return m_isDownload; }
    void setIsDownload(bool isDownload) { m_isDownload = isDownload; }
    bool isImage() const { return m_isImage; }
    void setIsImage(bool isImage) { m_isImage = isImage; }
    // The full-size image rather than a preview.
    bool isOriginalImage() const { return m_isOriginalImage; }
    void setIsOriginalImage(bool isOriginalImage) { m_isOriginalImage = isOriginalImage; }
    // The content, when it is already in memory.
    const QByteArray& data() const { return m_data; }
    void setData(const QByteArray& data) { m_data = data; }

private:
    qint64 m_uid = 0;
    qint64 m_mailId = 0;
    qint64 m_mailUid = 0;
    QString m_partId;
    QString m_name;
    QString m_cid;
    quint64 m_size = 0;
    QString m_mimeType;
    qint64 m_partEncode = 0;
    QString m_localPath;
    QString m_partFolder;
    qint64 m_receiveDate = 0;
    QBMailAddress m_from;
    QString m_fileExtension;
    bool m_isDownload = false;
    bool m_isImage = false;
    bool m_isOriginalImage = false;
    QByteArray m_data;
};
