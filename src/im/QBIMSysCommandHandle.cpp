#include "im/QBIMSysCommandHandle.h"

#include "model/accounts/QBAccount.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMMessageHandle.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMReceiveBatch.h"
#include "im/QBIMTopicManager.h"
#include "model/im/QBClearGroupNoticeUnReadModel.h"
#include "model/im/QBIMClientStateModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMSystemPublicNoticeModel.h"
#include "model/im/QBIMTipsModel.h"
#include "model/im/QBIMUnreadModel.h"

namespace {

bool isSystem(const QBIMDataModel& model) {
    return model.serviceType() == static_cast<quint64>(QBIMServiceType::System);
}

// The address a payload of one account speaks for; null for the other system payloads.
const QString* ownerOf(const QBIMDataModel& model) {
    if (const auto* state = dynamic_cast<const QBIMClientStateModel*>(&model)) {
        return &state->email();
    }
    if (const auto* unread = dynamic_cast<const QBIMUnreadModel*>(&model)) {
        return &unread->email();
    }
    return nullptr;
}

}  // namespace

QBIMSysCommandHandle::QBIMSysCommandHandle(QBIMAccountDataPool& pool, QBIMReceiveBatch& batch,
                                           std::shared_ptr<QBIMMessageHandle> messages)
    : m_pool(pool), m_batch(batch), m_messages(std::move(messages)) {}

bool QBIMSysCommandHandle::acceptsTopic(const QBIMDataModel& model, const QString& topic) const {
    if (!isSystem(model)) {
        return true;
    }
    const QString* owner = ownerOf(model);
    if (!owner) {
        return true;
    }
    const QString expected = QBIMTopicManager::accountSysTopic(*owner);
    if (expected.isEmpty() || expected != topic) {
        QB_LOG_WARN("im", "system message dropped: its address does not match its topic {}", topic);
        return false;
    }
    return true;
}

void QBIMSysCommandHandle::processData(const std::shared_ptr<QBIMDataModel>& model) {
    if (!model || !isSystem(*model)) {
        return;
    }
    if (auto state = std::dynamic_pointer_cast<QBIMClientStateModel>(model)) {
        processClientState(state);
    } else if (auto unread = std::dynamic_pointer_cast<QBIMUnreadModel>(model)) {
        processUnreadCommand(unread);
    } else if (auto notice = std::dynamic_pointer_cast<QBClearGroupNoticeUnReadModel>(model)) {
        processClearGroupNoticeUnreadCommand(notice);
    } else if (auto publicNotice = std::dynamic_pointer_cast<QBIMSystemPublicNoticeModel>(model)) {
        processPublicNotice(publicNotice);
    }
}

void QBIMSysCommandHandle::processClientState(const std::shared_ptr<QBIMClientStateModel>& state) {
    m_batch.post(QBIMNotifications::kClientStateChanged, state);
}

void QBIMSysCommandHandle::processClearGroupNoticeUnreadCommand(
    const std::shared_ptr<QBClearGroupNoticeUnReadModel>& command) {
    m_batch.post(QBIMNotifications::kClearGroupNoticeUnread, command);
}

void QBIMSysCommandHandle::processUnreadCommand(const std::shared_ptr<QBIMUnreadModel>& unread) {
    const auto account = m_pool.accountWithEmail(unread->email());
    const auto data = account ? m_pool.dataForAccount(account) : nullptr;
    if (data) {
        const auto conversations = data->conversationMgr();
        m_batch.joinWrites(conversations->db().dbQueue());
        QList<QBIMConversationManager::ConversationPtr> cleared;
        if (unread->peerType() == QBIMUnreadModel::kAllConversations) {
            for (const auto& conversation : conversations->conversationDict()) {
                if (conversation->unreadCount() > 0) {
                    cleared.append(conversation);
                }
            }
        } else if (const auto conversation =
                       conversations->conversationDict().value(unread->peerId())) {
            cleared.append(conversation);
        }
        for (const auto& conversation : cleared) {
            conversation->setUnreadCount(0);
            if (!conversations->updateUnreadCount(conversation)) {
                QB_LOG_ERROR("im", "unread count of {} not stored for {}", conversation->peerId(),
                             account->email());
            }
        }
    }
    m_batch.post(QBIMNotifications::kClearUnread, unread);
}

void QBIMSysCommandHandle::processPublicNotice(
    const std::shared_ptr<QBIMSystemPublicNoticeModel>& notice) {
    const QString from = notice->from();
    m_batch.post(QBIMConversationManager::kPublicNoticeNotification, notice, {},
                 {{QBIMConversationManager::kPublicNoticeFromKey, from}});
    const auto account = m_pool.accountWithEmail(from);
    if (!account || !m_messages) {
        return;
    }
    if (!QBUDID::isUUID(notice->messageId())) {
        QB_LOG_WARN("im", "public notice not stored: its id is not a generated id");
        return;
    }
    // Stored and listed as a tip line of the notice conversation.
    auto message = QBIMDataModel::create<QBIMTipsModel>();
    message->setMessageId(notice->messageId());
    message->setTime(notice->time());
    message->setFrom(from);
    message->setTo(notice->to());
    message->setConversationType(QBIMConversationType::PublicNotice);
    message->setContent(notice->content());
    message->setIsSender(false);
    if (m_messages->addMessage(message, account, notice)) {
        notice->setConversationId(message->conversationId());
        notice->setContactModel(message->contactModel());
    }
}
