#pragma once

#include <QtGlobal>

// A mail operation waiting to reach the server (a move, a flag change...), kept until it
// succeeds.
class QBMailSyncModel {
public:
    QBMailSyncModel() = default;

    // Local record id.
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 accountId) { m_accountId = accountId; }
    // Local record id of the mail.
    qint64 mailId() const { return m_mailId; }
    void setMailId(qint64 mailId) { m_mailId = mailId; }
    // Kind of operation.
    qint64 syncType() const { return m_syncType; }
    void setSyncType(qint64 syncType) { m_syncType = syncType; }
    // Local ids of the source and target folders.
    qint64 fromBoxId() const { return m_fromBoxId; }
    void setFromBoxId(qint64 fromBoxId) { m_fromBoxId = fromBoxId; }
    qint64 toBoxId() const { return m_toBoxId; }
    void setToBoxId(qint64 toBoxId) { m_toBoxId = toBoxId; }
    // Attempts made so far.
    qint64 tryTimes() const { return m_tryTimes; }
    void setTryTimes(qint64 tryTimes) { m_tryTimes = tryTimes; }

private:
    qint64 m_uid = 0;
    qint64 m_accountId = 0;
    qint64 m_mailId = 0;
    qint64 m_syncType = 0;
    qint64 m_fromBoxId = 0;
    qint64 m_toBoxId = 0;
    qint64 m_tryTimes = 0;
};
