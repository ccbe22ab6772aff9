/*
 * Holds a folder's server counters as a plain value, all starting at 0. They are unsigned, whereas
 * QBMailBox keeps uidNext, uidValidity and highestModSeqValue as qint64, so a 64-bit value above
 * the signed maximum does not fit there.
 */
#pragma once

#include <QtGlobal>

// The server's status of one folder.
class QBMailBoxInfo {
public:
    QBMailBoxInfo() = default;

    quint32 uidNext() const { return m_uidNext; }
    void setUidNext(quint32 uidNext) { m_uidNext = uidNext; }
    quint32 uidValidity() const { return m_uidValidity; }
    void setUidValidity(quint32 uidValidity) { m_uidValidity = uidValidity; }
    quint32 messageCount() const { return m_messageCount; }
    void setMessageCount(quint32 messageCount) { m_messageCount = messageCount; }
    quint64 highestModSeqValue() const { return m_highestModSeqValue; }
    void setHighestModSeqValue(quint64 value) { m_highestModSeqValue = value; }

private:
    quint32 m_uidNext = 0;
    quint32 m_uidValidity = 0;
    quint32 m_messageCount = 0;
    quint64 m_highestModSeqValue = 0;
};
