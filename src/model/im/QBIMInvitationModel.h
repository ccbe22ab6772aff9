#pragma once

#include <QHashFunctions>
#include <QString>

// A pending invitation to a group. There is at most one per group, so equality and hashing
// look at groupId alone.
class QBIMInvitationModel {
public:
    QBIMInvitationModel();
    QBIMInvitationModel(const QString& groupId, const QString& by, double timeStamp);

    const QString& groupId() const { return m_groupId; }
    void setGroupId(const QString& groupId) { m_groupId = groupId; }
    // The inviter's address.
    const QString& by() const { return m_by; }
    void setBy(const QString& by) { m_by = by; }
    // Seconds since 1970 when taken from a group command; the server's value as given when
    // taken from the invitation list.
    double timeStamp() const { return m_timeStamp; }
    void setTimeStamp(double timeStamp) { m_timeStamp = timeStamp; }

    bool operator==(const QBIMInvitationModel& other) const { return m_groupId == other.m_groupId; }

private:
    QString m_groupId;
    QString m_by;
    double m_timeStamp = 0;
};

inline size_t qHash(const QBIMInvitationModel& invitation, size_t seed = 0) noexcept {
    return qHash(invitation.groupId(), seed);
}
