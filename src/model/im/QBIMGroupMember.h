#pragma once

#include <QHashFunctions>
#include <QString>

#include "foundation/QBBoundedName.h"

// Join states of a group member.
namespace QBIMGroupMemberJoinState {
constexpr quint64 Invited = 0;
constexpr quint64 Joined = 1;
}  // namespace QBIMGroupMemberJoinState

// One member of one group. A member is identified by its address: two members with the same
// userId are equal whatever their other fields hold.
class QBIMGroupMember {
public:
    QBIMGroupMember();
    explicit QBIMGroupMember(const QString& userId);

    // Row id of the member row.
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    // The row id of the member's group (not the server's group id).
    qint64 groupId() const { return m_groupId; }
    void setGroupId(qint64 groupId) { m_groupId = groupId; }
    // The member's address.
    const QString& userId() const { return m_userId; }
    void setUserId(const QString& userId) { m_userId = userId; }
    const QString& nickName() const { return m_nickName; }
    // Bounded as every name is.
    void setNickName(const QString& nickName) { m_nickName = QBBoundedName::shown(nickName); }
    bool isOwner() const { return m_isOwner; }
    void setIsOwner(bool isOwner) { m_isOwner = isOwner; }
    bool isAdmin() const { return m_isAdmin; }
    void setIsAdmin(bool isAdmin) { m_isAdmin = isAdmin; }
    // QBIMGroupMemberJoinState.
    quint64 joinState() const { return m_joinState; }
    void setJoinState(quint64 joinState) { m_joinState = joinState; }
    // Banned from speaking.
    bool isBan() const { return m_isBan; }
    void setIsBan(bool isBan) { m_isBan = isBan; }

    bool operator==(const QBIMGroupMember& other) const { return m_userId == other.m_userId; }

private:
    qint64 m_uid = 0;
    qint64 m_groupId = 0;
    QString m_userId;
    QString m_nickName;
    bool m_isOwner = false;
    bool m_isAdmin = false;
    quint64 m_joinState = QBIMGroupMemberJoinState::Invited;
    bool m_isBan = false;
};

inline size_t qHash(const QBIMGroupMember& member, size_t seed = 0) noexcept {
    return qHash(member.userId(), seed);
}
