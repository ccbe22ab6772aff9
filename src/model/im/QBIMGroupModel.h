#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMPeerModelProtocol.h"

// States of a kept group.
namespace QBIMGroupState {
constexpr quint64 Normal = 0;
// Dismissed by its owner, or left by this account from another client.
constexpr quint64 Dismissed = 1;
// Left, dismissed or removed from here, or marked removed by the server.
constexpr quint64 Removed = 2;
}  // namespace QBIMGroupState

// Ban states of a group.
namespace QBIMGroupBanStatus {
constexpr qint64 None = 0;
constexpr qint64 AdminsOnly = 1;
// Some members are banned: see each member's isBan.
constexpr qint64 SomeMembers = -1;
}  // namespace QBIMGroupBanStatus

// One group chat, and the peer of its conversation.
//
// Kept groups are shared between the group sync (a background queue) and the pages on the main
// thread, so every accessor is indivisible: a reader sees either the old or the new value.
// Members are values; change them by reading the list, editing it and setting it back.
class QBIMGroupModel : public QObject, public QBIMPeerModelProtocol {
    Q_OBJECT
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    // The peer name is the group name, so it changes with it.
    Q_PROPERTY(QString peerName READ peerName WRITE setPeerName NOTIFY groupNameChanged)

public:
    static inline const QString kChatTopicFormat = QStringLiteral("quillbox/group/%1/%2/chat");
    static inline const QString kSysTopicFormat = QStringLiteral("quillbox/group/%1/%2/sys");
    static inline const QString kPlaceHolderResource =
        QStringLiteral(":/images/IMGroupPlaceHolder.png");
    // Edge of the placeholder drawn when the application ships no image.
    static constexpr int kGeneratedPlaceHolderSize = 64;

    QBIMGroupModel();
    explicit QBIMGroupModel(const QString& groupId);
    ~QBIMGroupModel() override;

    // Row id of the group row; 0 until stored.
    qint64 uid() const;
    void setUid(qint64 uid);
    // The server's id; groups created here get a new 32-hex-digit id.
    QString groupId() const;
    void setGroupId(const QString& groupId);
    QString groupName() const;
    // Keeps the name bounded and cleaned as every name is (QBBoundedName::shown).
    void setGroupName(const QString& groupName);
    // The owner's address.
    QString creator() const;
    void setCreator(const QString& creator);
    // The avatar key as the server gives it.
    QString avatar() const;
    void setAvatar(const QString& avatar);
    // Seconds since 1970.
    double joinTime() const;
    void setJoinTime(double joinTime);
    QString notice() const;
    void setNotice(const QString& notice);
    // The notice author's address.
    QString noticeEmail() const;
    void setNoticeEmail(const QString& noticeEmail);
    // As the server gives it.
    double noticeCreateTime() const;
    void setNoticeCreateTime(double noticeCreateTime);
    bool isSaved() const;
    void setIsSaved(bool isSaved);
    // QBIMGroupState.
    quint64 state() const;
    void setState(quint64 state);
    // Empty (no value) until something sets it; a value may still be an empty list.
    std::optional<QList<QBIMGroupMember>> members() const;
    void setMembers(std::optional<QList<QBIMGroupMember>> members);
    // QBIMGroupBanStatus.
    qint64 banStatus() const;
    void setBanStatus(qint64 banStatus);
    // Group settings; the app server enforces them, the client only stores and shows them.
    // Only admins may add members.
    bool add() const;
    void setAdd(bool add);
    bool internal() const;
    void setInternal(bool internal);

    // QBIMPeerModelProtocol.
    QString peerName() const override { return groupName(); }
    void setPeerName(const QString& peerName) { setGroupName(peerName); }
    // Groups have no avatar address; they show the placeholder.
    QString avatarUrl() const override { return QString(); }
    QImage avatarPlaceHolder() const override;
    // Built from the group id on first use and kept, so a later id change does not move an
    // existing subscription. Null while the group has no id.
    QString topic() const override;
    QString sysTopic() const override;

    // The same object, or the same group id.
    bool operator==(const QBIMGroupModel& other) const;

Q_SIGNALS:
    void groupNameChanged();

private:
    template <typename T>
    T locked(const T& member) const {
        std::lock_guard lock(m_mutex);
        return member;
    }
    template <typename T>
    void assign(T& member, T value) {
        std::lock_guard lock(m_mutex);
        member = std::move(value);
    }
    QString buildTopic(const QString& format) const;

    mutable std::mutex m_mutex;
    qint64 m_uid = 0;
    QString m_groupId;
    QString m_groupName;
    QString m_creator;
    QString m_avatar;
    double m_joinTime = 0;
    QString m_notice;
    QString m_noticeEmail;
    double m_noticeCreateTime = 0;
    bool m_isSaved = false;
    quint64 m_state = QBIMGroupState::Normal;
    std::optional<QList<QBIMGroupMember>> m_members;
    qint64 m_banStatus = QBIMGroupBanStatus::None;
    bool m_add = false;
    bool m_internal = false;
    mutable QString m_topic;
    mutable QString m_sysTopic;
};

inline size_t qHash(const QBIMGroupModel& group, size_t seed = 0) noexcept {
    return qHash(group.groupId(), seed);
}
