#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>

// Standard folder types of QBMailBox::type().
namespace QBMailBoxType {
constexpr qint64 Inbox = 0;
constexpr qint64 Pending = 1;
constexpr qint64 Sent = 2;
constexpr qint64 Star = 3;
constexpr qint64 Drafts = 4;
constexpr qint64 Trash = 5;
constexpr qint64 Spam = 6;
constexpr qint64 Other = 7;
}  // namespace QBMailBoxType

// One mail folder of an account. Two folders are the same when they belong to the same account
// and have the same path and type; names, ids and counts do not count.
class QBMailBox {
public:
    // The string table of the standard folder names.
    static inline const QString kStringTable = QStringLiteral("EmailProvider");

    QBMailBox() = default;

    // Local record id.
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 accountId) { m_accountId = accountId; }
    // The localized standard name for the types Inbox to Spam, the stored name for any other.
    QString name() const;
    void setName(const QString& name) { m_name = name; }
    // The name as set, whatever the type.
    const QString& storedName() const { return m_name; }
    // Folder path on the server.
    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // Hierarchy delimiter; 0 when the server gives none.
    char delimiter() const { return m_delimiter; }
    void setDelimiter(char delimiter) { m_delimiter = delimiter; }
    // QBMailBoxType.
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    // Folder flags from the server, as the mail library numbers them.
    qint64 flags() const { return m_flags; }
    void setFlags(qint64 flags) { m_flags = flags; }
    qint64 uidNext() const { return m_uidNext; }
    void setUidNext(qint64 uidNext) { m_uidNext = uidNext; }
    qint64 uidValidity() const { return m_uidValidity; }
    void setUidValidity(qint64 uidValidity) { m_uidValidity = uidValidity; }
    // A UID mark kept with the folder for the synchroniser.
    qint64 uidFractured() const { return m_uidFractured; }
    void setUidFractured(qint64 uidFractured) { m_uidFractured = uidFractured; }
    // Display order.
    qint64 folderOrder() const { return m_folderOrder; }
    void setFolderOrder(qint64 folderOrder) { m_folderOrder = folderOrder; }
    qint64 totalCount() const { return m_totalCount; }
    void setTotalCount(qint64 totalCount) { m_totalCount = totalCount; }
    qint64 unreadCount() const { return m_unreadCount; }
    void setUnreadCount(qint64 unreadCount) { m_unreadCount = unreadCount; }
    // How many mails the list shows.
    qint64 showCount() const { return m_showCount; }
    void setShowCount(qint64 showCount) { m_showCount = showCount; }
    qint64 highestModSeqValue() const { return m_highestModSeqValue; }
    void setHighestModSeqValue(qint64 value) { m_highestModSeqValue = value; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    // uid of the parent folder.
    qint64 parentId() const { return m_parentId; }
    void setParentId(qint64 parentId) { m_parentId = parentId; }
    // Depth in the folder hierarchy.
    qint64 level() const { return m_level; }
    void setLevel(qint64 level) { m_level = level; }
    // Synchronisation time, seconds since 1970.
    double syncUtc() const { return m_syncUtc; }
    void setSyncUtc(double syncUtc) { m_syncUtc = syncUtc; }
    // The type came from a special-use flag of the server.
    bool haveIMAPfolderFlag() const { return m_haveIMAPfolderFlag; }
    void setHaveIMAPfolderFlag(bool value) { m_haveIMAPfolderFlag = value; }

    bool operator==(const QBMailBox& other) const {
        return m_accountId == other.m_accountId && m_path == other.m_path && m_type == other.m_type;
    }
    size_t hash(size_t seed = 0) const noexcept {
        return static_cast<size_t>(m_accountId) ^ qHash(m_path, seed);
    }

private:
    qint64 m_uid = 0;
    qint64 m_accountId = 0;
    QString m_name;
    QString m_path;
    char m_delimiter = 0;
    qint64 m_type = QBMailBoxType::Inbox;
    qint64 m_flags = 0;
    qint64 m_uidNext = 0;
    qint64 m_uidValidity = 0;
    qint64 m_uidFractured = 0;
    qint64 m_folderOrder = 0;
    qint64 m_totalCount = 0;
    qint64 m_unreadCount = 0;
    qint64 m_showCount = 0;
    qint64 m_highestModSeqValue = 0;
    bool m_selected = false;
    qint64 m_parentId = 0;
    qint64 m_level = 0;
    double m_syncUtc = 0;
    bool m_haveIMAPfolderFlag = false;
};

inline size_t qHash(const QBMailBox& box, size_t seed = 0) noexcept {
    return box.hash(seed);
}

namespace std {
template <>
struct hash<QBMailBox> {
    size_t operator()(const QBMailBox& box) const noexcept { return box.hash(); }
};
}  // namespace std
