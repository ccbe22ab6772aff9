#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "model/mail/QBMailAddress.h"
#include "model/mail/QBMailAttachment.h"
#include "model/mail/QBSMSNumber.h"

class QBContactModel;

// IMAP flag bits of QBMailModel::mailFlags(); further bits are numbered as the mail library
// numbers them.
namespace QBMailFlag {
constexpr qint64 Seen = 1;
constexpr qint64 Answered = 2;
constexpr qint64 Flagged = 4;
constexpr qint64 Deleted = 8;
}  // namespace QBMailFlag

// One mail of a folder, as the mail provider fetches it or as a draft is being written.
//
// Two mails are the same when they are the same local record (equal non-zero uids) or the same
// message of the same folder (equal boxId and messageUid). Mails that were never kept locally
// all have uid 0, which alone says nothing.
class QBMailModel {
public:
    QBMailModel() = default;

    // Local record id; 0 for a mail not kept locally.
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 accountId) { m_accountId = accountId; }
    // Local id of the folder (QBMailBox::uid()).
    qint64 boxId() const { return m_boxId; }
    void setBoxId(qint64 boxId) { m_boxId = boxId; }
    // Folder path on the server.
    const QString& folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }
    // IMAP UID in the folder.
    qint64 messageUid() const { return m_messageUid; }
    void setMessageUid(qint64 messageUid) { m_messageUid = messageUid; }
    // Message-ID header.
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& messageId) { m_messageId = messageId; }
    // Thread id.
    const QString& conversationId() const { return m_conversationId; }
    void setConversationId(const QString& conversationId) { m_conversationId = conversationId; }
    // Value of the header field "QBSYNC".
    const QString& customMarkId() const { return m_customMarkId; }
    void setCustomMarkId(const QString& customMarkId) { m_customMarkId = customMarkId; }
    const QString& subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    const QString& messageContentHtml() const { return m_messageContentHtml; }
    void setMessageContentHtml(const QString& html) { m_messageContentHtml = html; }
    const QString& messageContentString() const { return m_messageContentString; }
    void setMessageContentString(const QString& text) { m_messageContentString = text; }

    // Bits of mailFlags().
    bool isStar() const { return hasFlag(QBMailFlag::Flagged); }
    void setIsStar(bool isStar) { setFlag(QBMailFlag::Flagged, isStar); }
    bool isRead() const { return hasFlag(QBMailFlag::Seen); }
    void setIsRead(bool isRead) { setFlag(QBMailFlag::Seen, isRead); }
    bool isAnswer() const { return hasFlag(QBMailFlag::Answered); }
    void setIsAnswer(bool isAnswer) { setFlag(QBMailFlag::Answered, isAnswer); }

    bool isForward() const { return m_isForward; }
    void setIsForward(bool isForward) { m_isForward = isForward; }
    // At least one attachment that is not inline.
    bool hasAttachment() const { return m_hasAttachment; }
    void setHasAttachment(bool hasAttachment) { m_hasAttachment = hasAttachment; }
    // Size in bytes.
    qint64 messageSize() const { return m_messageSize; }
    void setMessageSize(qint64 messageSize) { m_messageSize = messageSize; }
    // Arrival (internal) date.
    const QDateTime& receivedDate() const { return m_receivedDate; }
    void setReceivedDate(const QDateTime& receivedDate) { m_receivedDate = receivedDate; }
    const QStringList& references() const { return m_references; }
    void setReferences(const QStringList& references) { m_references = references; }
    const QStringList& inReplyTo() const { return m_inReplyTo; }
    void setInReplyTo(const QStringList& inReplyTo) { m_inReplyTo = inReplyTo; }
    // Date header.
    const QDateTime& date() const { return m_date; }
    void setDate(const QDateTime& date) { m_date = date; }
    // Sender; a null address when there is none.
    const QBMailAddress& from() const { return m_from; }
    void setFrom(const QBMailAddress& from) { m_from = from; }
    const QList<QBMailAddress>& to() const { return m_to; }
    void setTo(const QList<QBMailAddress>& to) { m_to = to; }
    const QList<QBMailAddress>& cc() const { return m_cc; }
    void setCc(const QList<QBMailAddress>& cc) { m_cc = cc; }
    const QList<QBMailAddress>& bcc() const { return m_bcc; }
    void setBcc(const QList<QBMailAddress>& bcc) { m_bcc = bcc; }
    const QList<QBMailAddress>& replyTo() const { return m_replyTo; }
    void setReplyTo(const QList<QBMailAddress>& replyTo) { m_replyTo = replyTo; }
    const QList<QBSMSNumber>& smsNumbers() const { return m_smsNumbers; }
    void setSmsNumbers(const QList<QBSMSNumber>& smsNumbers) { m_smsNumbers = smsNumbers; }
    // Tag bits.
    qint64 tags() const { return m_tags; }
    void setTags(qint64 tags) { m_tags = tags; }
    // QBMailFlag bits.
    qint64 mailFlags() const { return m_mailFlags; }
    void setMailFlags(qint64 mailFlags) { m_mailFlags = mailFlags; }
    // Integer value of the header field "X-Priority".
    qint64 xPriority() const { return m_xPriority; }
    void setXPriority(qint64 xPriority) { m_xPriority = xPriority; }
    const QList<QBMailAttachment>& attachments() const { return m_attachments; }
    QList<QBMailAttachment>& attachments() { return m_attachments; }
    void setAttachments(const QList<QBMailAttachment>& attachments) { m_attachments = attachments; }
    // Parts with a content id.
    const QList<QBMailAttachment>& inlineAttachments() const { return m_inlineAttachments; }
    QList<QBMailAttachment>& inlineAttachments() { return m_inlineAttachments; }
    void setInlineAttachments(const QList<QBMailAttachment>& inlineAttachments) {
        m_inlineAttachments = inlineAttachments;
    }
    bool isDeleted() const { return m_isDeleted; }
    void setIsDeleted(bool isDeleted) { m_isDeleted = isDeleted; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool isSelected) { m_isSelected = isSelected; }
    // A pushed mail: its content is always fetched again.
    bool isPush() const { return m_isPush; }
    void setIsPush(bool isPush) { m_isPush = isPush; }
    // The sender's contact, when one is known.
    const std::shared_ptr<QBContactModel>& fromUser() const { return m_fromUser; }
    void setFromUser(const std::shared_ptr<QBContactModel>& fromUser) { m_fromUser = fromUser; }
    // Status of the mail record.
    qint64 status() const { return m_status; }
    void setStatus(qint64 status) { m_status = status; }

    bool operator==(const QBMailModel& other) const;
    // boxId XOR messageUid.
    size_t hash(size_t seed = 0) const noexcept { return qHash(m_boxId ^ m_messageUid, seed); }

    // A text holding "," split at every ","; any other text as a list of itself. Nothing is
    // trimmed.
    static QStringList emailArrayFromString(const QString& text);

    // Whether a draft changed: the recipients (in any order), SMS numbers, subject, attachment
    // mark and plain-text body are compared.
    bool isEqualToDraftModel(const QBMailModel& other) const;
    // Two texts both missing or empty, or both present and equal.
    static bool objEqualTo(const QString& first, const QString& second);
    // Two bodies equal once trimmed, or both empty.
    static bool isMessageContentEqual(const QString& first, const QString& second);
    // The text without white space and line breaks at either end.
    static QString contentTrimWith(const QString& text);
    // No text or an empty one.
    static bool isEmptyString(const QString& text);
    // The same number of addresses, each of either list found in the other; order is not
    // compared.
    static bool isAddressEqual(const QList<QBMailAddress>& first,
                               const QList<QBMailAddress>& second);
    static bool isSmsNumberEqual(const QList<QBSMSNumber>& first, const QList<QBSMSNumber>& second);

private:
    bool hasFlag(qint64 flag) const { return (m_mailFlags & flag) != 0; }
    void setFlag(qint64 flag, bool on) {
        m_mailFlags = on ? (m_mailFlags | flag) : (m_mailFlags & ~flag);
    }

    qint64 m_uid = 0;
    qint64 m_accountId = 0;
    qint64 m_boxId = 0;
    QString m_folder;
    qint64 m_messageUid = 0;
    QString m_messageId;
    QString m_conversationId;
    QString m_customMarkId;
    QString m_subject;
    QString m_messageContentHtml;
    QString m_messageContentString;
    bool m_isForward = false;
    bool m_hasAttachment = false;
    qint64 m_messageSize = 0;
    QDateTime m_receivedDate;
    QStringList m_references;
    QStringList m_inReplyTo;
    QDateTime m_date;
    QBMailAddress m_from;
    QList<QBMailAddress> m_to;
    QList<QBMailAddress> m_cc;
    QList<QBMailAddress> m_bcc;
    QList<QBMailAddress> m_replyTo;
    QList<QBSMSNumber> m_smsNumbers;
    qint64 m_tags = 0;
    qint64 m_mailFlags = 0;
    qint64 m_xPriority = 0;
    QList<QBMailAttachment> m_attachments;
    QList<QBMailAttachment> m_inlineAttachments;
    bool m_isDeleted = false;
    bool m_isSelected = false;
    bool m_isPush = false;
    std::shared_ptr<QBContactModel> m_fromUser;
    qint64 m_status = 0;
};

inline size_t qHash(const QBMailModel& mail, size_t seed = 0) noexcept {
    return mail.hash(seed);
}

namespace std {
template <>
struct hash<QBMailModel> {
    size_t operator()(const QBMailModel& mail) const noexcept { return mail.hash(); }
};
}  // namespace std
