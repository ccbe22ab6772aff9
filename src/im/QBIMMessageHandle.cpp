/*
 * Takes decoded chat messages and files them account by account. acceptsTopic compares a message's
 * addresses with the topic it came on, and processData checks its type and id and picks the group
 * or the one-to-one path. Both paths decide which accounts the message concerns, give the sending
 * account a copy marked as its own, and end in addMessage. There the duplicate and recall checks
 * come before the conversation, voice, contact and row steps, and the notification is posted last,
 * through the same batch the writes joined.
 */
#include "im/QBIMMessageHandle.h"

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactManager.h"
#include "model/contacts/QBContactModel.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMChatFileManager.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMReceiveBatch.h"
#include "im/QBIMTopicManager.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "storage/QBDatabaseQueue.h"

namespace {

bool isMessage(const QBIMDataModel& model) {
    return model.serviceType() == static_cast<quint64>(QBIMServiceType::Message);
}

// A copy held by the account that sent it.
QBIMMessageHandle::MessagePtr senderCopy(const QBIMMessageHandle::MessagePtr& message) {
    // copy() hands back a more general type, so the cast may give null; callers test for that
    // before storing.
    auto copy = std::dynamic_pointer_cast<QBIMMessageModel>(message->copy());
    if (copy) {
        copy->setIsSender(true);
    }
    return copy;
}

// Another account's own copy of a received message, so that no two accounts share a model
// whose conversation id each of them sets.
QBIMMessageHandle::MessagePtr receivedCopy(const QBIMMessageHandle::MessagePtr& message) {
    auto copy = std::dynamic_pointer_cast<QBIMMessageModel>(message->copy());
    if (copy) {
        copy->setIsSender(false);
    }
    return copy;
}

}  // namespace

QBIMMessageHandle::QBIMMessageHandle(QBIMAccountDataPool& pool, QBIMReceiveBatch& batch)
    : m_pool(pool), m_batch(batch) {}

bool QBIMMessageHandle::acceptsTopic(const QBIMDataModel& model, const QString& topic) const {
    // Other service types pass unchecked, since processData ignores them as well.
    if (!isMessage(model)) {
        return true;
    }
    const auto* message = dynamic_cast<const QBIMMessageModel*>(&model);
    // A model that claims the message service type but is of another class has no addresses to
    // compare, so it is refused.
    if (!message) {
        return false;
    }
    const QString expected = message->conversationType() == QBIMConversationType::Group
                                 ? QBIMTopicManager::groupChatTopic(message->to())
                                 : QBIMTopicManager::chatTopic(message->from(), message->to());
    // An empty expected topic is refused by itself; otherwise it would match an empty incoming
    // topic.
    if (expected.isEmpty() || expected != topic) {
        QB_LOG_WARN("im", "message {} dropped: its addresses do not match its topic {}",
                    message->messageId(), topic);
        return false;
    }
    return true;
}

void QBIMMessageHandle::processData(const std::shared_ptr<QBIMDataModel>& model) {
    if (!model || !isMessage(*model)) {
        return;
    }
    const auto message = std::dynamic_pointer_cast<QBIMMessageModel>(model);
    if (!message) {
        return;
    }
    // Checked before the accounts are walked, so a bad id is logged once and not once per account.
    // addMessage repeats the check because it can also be called directly.
    if (!QBUDID::isUUID(message->messageId())) {
        QB_LOG_WARN("im", "message dropped: its id is not a generated id");
        return;
    }
    // Whatever is not a group message takes the one-to-one path.
    if (message->conversationType() == QBIMConversationType::Group) {
        addGroupMessage(message);
    } else {
        addSingleMessage(message);
    }
}

// Each account that holds the group in the Normal state gets its own model. With sender A and
// members B and C added here, A gets a copy marked as sent, B the model itself and C a received
// copy.
void QBIMMessageHandle::addGroupMessage(const MessagePtr& message) {
    bool modelUsed = false;
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        const auto data = m_pool.dataForAccount(account);
        const auto group = data ? data->groupMgr()->getGroupWithGroupId(message->to()) : nullptr;
        if (!group || group->state() != QBIMGroupState::Normal) {
            continue;
        }
        MessagePtr copy;
        if (QBString::qb_isSameAddress(message->from(), account->email())) {
            copy = senderCopy(message);
        } else {
            copy = modelUsed ? receivedCopy(message) : message;
            // Set before addMessage runs, because even a message dropped there must not have its
            // model handed to the next account.
            modelUsed = true;
        }
        if (copy) {
            addMessage(copy, account);
        }
    }
}

// Both branches run when both ends are accounts here. For an ordinary message to oneself, the
// receiver branch stores the row and the sender's copy is then dropped by the duplicate check.
void QBIMMessageHandle::addSingleMessage(const MessagePtr& message) {
    if (const AccountPtr receiver = m_pool.accountWithEmail(message->to())) {
        message->setIsSender(false);
        addMessage(message, receiver);
    }
    if (const AccountPtr sender = m_pool.accountWithEmail(message->from())) {
        if (const MessagePtr copy = senderCopy(message)) {
            addMessage(copy, sender);
        }
    }
}

bool QBIMMessageHandle::addMessage(const MessagePtr& message, const AccountPtr& account,
                                   const std::shared_ptr<QBIMDataModel>& announced) {
    const auto data = message && account ? m_pool.dataForAccount(account) : nullptr;
    if (!data) {
        return false;
    }
    const QString& messageId = message->messageId();
    if (!QBUDID::isUUID(messageId)) {
        QB_LOG_WARN("im", "message dropped for {}: its id is not a generated id", account->email());
        return false;
    }
    const auto conversations = data->conversationMgr();
    const std::shared_ptr<QBDatabaseQueue> queue = conversations->db().dbQueue();
    // Joined before the first write below; the same queue goes to post at the end, which ties the
    // announcement to this database.
    m_batch.joinWrites(queue);
    const QBIMMessageManager messages = data->makeMessageManager();
    // Recalls get no row of their own, so a repeated recall is not caught here and goes through
    // the recall checks again.
    if (messages.messageExists(messageId)) {
        QB_LOG_DEBUG("im", "message {} already stored for {}", messageId, account->email());
        // Relies on senderCopy having set the sender flag before the call.
        if (message->isSender() && message->conversationType() == QBIMConversationType::Group) {
            // One's own group message back from the group's topic: the group has it.
            data->imMessageSender()->groupEchoArrived(messageId);
        }
        return false;
    }

    const bool isRecall = message->type() == QBIMMessageType::Recall;
    // A recall carries the id of the message it withdraws as its content.
    const QString recalledId = isRecall ? message->content() : QString();
    bool recalledIsStored = false;
    if (isRecall) {
        if (!QBUDID::isUUID(recalledId)) {
            QB_LOG_WARN("im", "recall {} dropped: the recalled id is not a generated id",
                        messageId);
            return false;
        }
        const MessagePtr recalled = messages.getMessageWithMessageId(recalledId);
        // `recalled` is the stored row, while `known` may be just the conversation's last message.
        // The difference decides below whether there is a row to mark.
        MessagePtr known = recalled;
        if (!known) {
            // Never stored here, it may still be the conversation's last message (from a server
            // sync), whose text the list shows.
            const auto shown = conversations->conversationDict().value(message->peerId());
            const MessagePtr last = shown ? shown->lastMessage() : nullptr;
            if (last && last->messageId() == recalledId) {
                known = last;
            }
        }
        if (!known) {
            QB_LOG_INFO("im", "recall {} ignored: message {} is not known to {}", messageId,
                        recalledId, account->email());
            return false;
        }
        // The server may name no sender for a conversation's last message.
        const bool senderKnown = recalled || !known->from().isEmpty();
        // A stored message is compared even when its sender is empty; the check is skipped just
        // for an unstored last message without a sender. Bob's recall of Ann's stored message ends
        // here.
        if (senderKnown && !QBString::qb_isSameAddress(known->from(), message->from())) {
            QB_LOG_WARN("im", "recall {} ignored: only the sender may recall message {}", messageId,
                        recalledId);
            return false;
        }
        recalledIsStored = recalled != nullptr;
    }

    // Looked up after the recall checks, so a refused recall does not reach the conversation.
    const auto conversation = conversations->conversationForMessage(*message);
    if (!conversation) {
        QB_LOG_WARN("im", "message {} dropped for {}: no conversation with {}", messageId,
                    account->email(), message->peerId());
        return false;
    }
    // A failed mark is logged and the work goes on, so the conversation is still updated and the
    // recall announced.
    if (recalledIsStored && !messages.updateRecall(true, recalledId)) {
        QB_LOG_ERROR("im", "recall of message {} could not be stored for {}", recalledId,
                     account->email());
    }
    // The clip is written before the announcement, so it is on disk when listeners hear of the
    // message. A failed write does not stop the message from being stored.
    if (const auto voice = std::dynamic_pointer_cast<QBIMVoiceModel>(message)) {
        if (!voice->sendData().isEmpty() &&
            QBIMChatFileManager::saveVoiceData(voice->sendData(), voice->localPath()).isEmpty()) {
            QB_LOG_ERROR("im", "voice clip of message {} could not be written", messageId);
        }
    }
    QBContactManager contacts(account, data->contactContext());
    // Set before the conversation update and the announcement, as both are handed this model.
    message->setContactModel(contacts.getOrCreateContactWithEmail(message->from(), QString()));
    if (!conversations->updateConversation(conversation, message)) {
        QB_LOG_ERROR("im", "conversation {} of {} not updated for message {}",
                     conversation->peerId(), account->email(), messageId);
    }
    // A recall skips the insert and goes straight to the announcement. For other messages a failed
    // insert returns before anything is announced.
    if (!isRecall && !messages.insertMessage(*message)) {
        QB_LOG_ERROR("im", "message {} could not be stored for {}", messageId, account->email());
        return false;
    }
    m_batch.post(QBIMNotifications::kReceiveMessage,
                 announced ? announced : std::static_pointer_cast<QBIMDataModel>(message), queue);
    return true;
}
