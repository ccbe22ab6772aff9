/*
 * Sets up a conversation for a peer and derives its time and summary from the last message.
 */
#include "model/im/QBIMConversationModel.h"

#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMPeerModelProtocol.h"

QBIMConversationModel::QBIMConversationModel() = default;

QBIMConversationModel::QBIMConversationModel(const QString& peerId, quint64 type)
    : m_type(type), m_peerId(peerId) {}

void QBIMConversationModel::setLastMessage(std::shared_ptr<QBIMMessageModel> message) {
    m_lastMessage = std::move(message);
    if (m_lastMessage) {
        // Taken once: later changes to the message show only after another call.
        m_lastMsgTime = m_lastMessage->time();
        m_content = m_lastMessage->shortDescription();
    } else {
        m_lastMsgTime = 0;
        m_content = QString();
    }
}
