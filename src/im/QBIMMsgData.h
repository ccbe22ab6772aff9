#pragma once

#include <QByteArray>
#include <QtGlobal>

// One publish unit of the message sender: the payload bytes (a model's JSON as UTF-8), the QoS
// it goes out with (always 1) and the MQTT packet id the publish was given.
class QBIMMsgData {
public:
    quint16 msgId() const { return m_msgId; }
    void setMsgId(quint16 msgId) { m_msgId = msgId; }
    qint64 qos() const { return m_qos; }
    void setQos(qint64 qos) { m_qos = qos; }
    const QByteArray& data() const { return m_data; }
    void setData(const QByteArray& data) { m_data = data; }

private:
    quint16 m_msgId = 0;
    qint64 m_qos = 1;
    QByteArray m_data;
};
