#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include "model/mail/QBMailAddress.h"

// A new-mail notice, decoded from its short-key dictionary. Values of the wrong type read as
// empty; nothing in a notice can make decoding fail.
class QBMailNotificationModel {
public:
    static inline const QString kMailUidKey = QStringLiteral("i");
    static inline const QString kToMailKey = QStringLiteral("u");
    static inline const QString kSubjectKey = QStringLiteral("s");
    static inline const QString kFromKey = QStringLiteral("f");
    static inline const QString kDateKey = QStringLiteral("t");
    static inline const QString kFolderKey = QStringLiteral("d");
    static inline const QString kBriefContentKey = QStringLiteral("m");
    static inline const QString kFolderPathKey = QStringLiteral("n");
    static inline const QString kAttachCountKey = QStringLiteral("a");
    // A sender text whose "<" sits at this position or later gives an empty sender.
    static constexpr qsizetype kMaxSenderNameLength = 999;

    QBMailNotificationModel() = default;

    static QBMailNotificationModel initModelWith(const QJsonObject& dictionary);
    static QBMailNotificationModel initModelWith(const QVariantMap& dictionary);
    // The sender of a "Name <address>" text: without "<" both name and address are the text;
    // without ">" after the "<" the address runs to the end.
    static QBMailAddress senderFromText(const QString& text);

    qint64 mailUid() const { return m_mailUid; }
    void setMailUid(qint64 mailUid) { m_mailUid = mailUid; }
    // The recipient mailbox the mail arrived in.
    const QString& toMail() const { return m_toMail; }
    void setToMail(const QString& toMail) { m_toMail = toMail; }
    const QString& subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    const QBMailAddress& from() const { return m_from; }
    void setFrom(const QBMailAddress& from) { m_from = from; }
    // Seconds since 1970.
    double date() const { return m_date; }
    void setDate(double date) { m_date = date; }
    // Folder path on the server.
    const QString& folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }
    // Last component of the folder path.
    const QString& folderName() const { return m_folderName; }
    void setFolderName(const QString& folderName) { m_folderName = folderName; }
    // Depth of the folder: components of its path less one.
    qint64 level() const { return m_level; }
    void setLevel(qint64 level) { m_level = level; }
    const QString& briefContent() const { return m_briefContent; }
    void setBriefContent(const QString& briefContent) { m_briefContent = briefContent; }
    qint64 attachCount() const { return m_attachCount; }
    void setAttachCount(qint64 attachCount) { m_attachCount = attachCount; }

private:
    qint64 m_mailUid = 0;
    QString m_toMail;
    QString m_subject;
    QBMailAddress m_from;
    double m_date = 0;
    QString m_folder;
    QString m_folderName;
    qint64 m_level = 0;
    QString m_briefContent;
    qint64 m_attachCount = 0;
};
