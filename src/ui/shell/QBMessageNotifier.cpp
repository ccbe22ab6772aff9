/*
 * Turns received chat messages into desktop notifications and brings the user's answers back into
 * the conversation. A message comes in through the notification centre, is checked against the
 * current account and its conversation, and goes to the notification manager under an identifier
 * built from the conversation's row id and the message id. Recalls, clicks and inline replies find
 * their target through that same identifier, so identifierFor and conversationForIdentifier must
 * agree on its form.
 */
#include "ui/shell/QBMessageNotifier.h"

#include <QApplication>
#include <QStringList>
#include <QVariantMap>

#include "accounts/QBUserManager.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QuillboxIMSDK.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMDataModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMNotificationItem.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/shell/QBNotificationManager.h"

namespace {
// In a group the body names who wrote.
const QString kGroupBodyFormat = QStringLiteral("%1: %2");
}  // namespace

QBMessageNotifier& QBMessageNotifier::shared() {
    // Held by pointer and never deleted, so its destructor does not run at exit, when the manager
    // and centre it refers to might be gone.
    static QBMessageNotifier* const notifier = new QBMessageNotifier(
        QBNotificationManager::sharedManager(), QBNotificationCenter::shared(),
        []() -> std::shared_ptr<QBIMAccountData> {
            // Looked up at each call, so a change of account takes effect without registering
            // again.
            const auto account = QBUserManager::sharedManager().currentAccount();
            return account ? QuillboxIMSDK::shared().dataForAccount(account) : nullptr;
        });
    return *notifier;
}

QBMessageNotifier::QBMessageNotifier(QBNotificationManager& manager, QBNotificationCenter& center,
                                     AccountDataSource currentAccountData, QObject* parent)
    : QObject(parent),
      m_manager(manager),
      m_center(center),
      m_currentAccountData(std::move(currentAccountData)),
      m_openConversation([this](const ConversationPtr& conversation) {
          m_center.post(QBIMNotifications::kCreateConversation, QVariant::fromValue(conversation));
      }),
      m_conversationVisible([](const ConversationPtr& conversation) {
          // While another application is in front there is no active window, so even a message of
          // an open chat is announced.
          return conversation->isChatting() && QApplication::activeWindow() != nullptr;
      }),
      m_image(&QBMessageNotifier::cachedAvatar) {
    // Registered last, when the handlers and the image source are set, since receiveMessage uses
    // them.
    m_center.addObserver(
        QBIMNotifications::kReceiveMessage, this,
        [this](const QBNotification& notification) { receiveMessage(notification); });
    m_manager.addObserver(this);
}

QBMessageNotifier::~QBMessageNotifier() {
    // Both registrations lead back to this object and would be called on a dead one if they
    // stayed.
    m_manager.removeObserver(this);
    m_center.removeObserver(this);
}

QString QBMessageNotifier::identifierFor(qint64 conversationId, const QString& messageId) {
    // Row id 42 and message id "abc" give "42_abc". The number goes in first, so a percent sign in
    // the message id is not taken for a placeholder.
    return kIdentifierFormat.arg(conversationId).arg(messageId);
}

void QBMessageNotifier::receiveMessage(const QBNotification& notification) {
    // A payload of another type, or a data model that is not a chat message, gives null here and
    // is dropped below.
    const auto message = std::dynamic_pointer_cast<QBIMMessageModel>(
        notification.object.value<std::shared_ptr<QBIMDataModel>>());
    const auto data = m_currentAccountData ? m_currentAccountData() : nullptr;
    if (!message || !data || !data->account()) {
        return;
    }
    const QString own = data->account()->email();
    // Announced for another signed-in account, or one's own (also from another device).
    if (message->isSender() || QBString::qb_isSameAddress(message->from(), own) ||
        (message->conversationType() != QBIMConversationType::Group &&
         !QBString::qb_isSameAddress(message->to(), own))) {
        return;
    }
    // The dictionary is keyed by peer, so the row id is compared as well: a message that belongs
    // to another conversation row is not announced under this one.
    const ConversationPtr conversation =
        data->conversationMgr()->conversationDict().value(message->peerId());
    if (!conversation || conversation->uid() != message->conversationId()) {
        return;
    }
    // Handled before the mute and visibility checks, so a notification already shown is withdrawn
    // even if its conversation has since been muted or opened.
    if (message->type() == QBIMMessageType::Recall) {
        // A recall carries the recalled message's id.
        m_manager.recallNotificationWithIdentifier(
            identifierFor(conversation->uid(), message->content()));
        return;
    }
    if (conversation->isShield() ||
        (m_conversationVisible && m_conversationVisible(conversation))) {
        return;
    }
    QBIMNotificationItem item;
    const auto& peer = conversation->peer();
    // A peer without a name is shown by its id, so the title does not depend on contact data being
    // there.
    item.setTitle(peer && !peer->peerName().isEmpty() ? peer->peerName() : message->peerId());
    QString body = message->shortDescription();
    if (conversation->type() == QBIMConversationType::Group) {
        const auto& sender = message->contactModel();
        // Gives, for example, "Ann: hello". Both values go in with one arg call, so a "%2" inside
        // a name stays as written.
        body = kGroupBodyFormat.arg(sender ? sender->peerName() : message->from(), body);
    }
    item.setSubTitle(body);
    item.setIdentifier(identifierFor(conversation->uid(), message->messageId()));
    if (m_image) {
        item.setImage(m_image(message));
    }
    m_manager.sendNotificationWithItem(item);
}

QBMessageNotifier::ConversationPtr QBMessageNotifier::conversationForIdentifier(
    const QString& identifier) const {
    const QStringList parts = identifier.split(QLatin1Char('_'));
    bool isNumber = false;
    // "42_abc" gives 42; "42" alone has one part and "x_abc" no number, and both leave isNumber
    // false, which ends in null.
    const qint64 conversationId = parts.size() == 2 ? parts[0].toLongLong(&isNumber) : 0;
    const auto data = m_currentAccountData ? m_currentAccountData() : nullptr;
    if (!isNumber || !data) {
        return nullptr;
    }
    // Searched one by one because the identifier carries the row id, not the peer id that keys the
    // dictionary.
    for (const ConversationPtr& conversation : data->conversationMgr()->getAllConversations()) {
        if (conversation->uid() == conversationId) {
            return conversation;
        }
    }
    return nullptr;
}

void QBMessageNotifier::didActivateNotificationWithIdentifier(const QString& identifier) {
    // Resolved at the time of the click against the account current then; when nothing is found
    // the click has no effect here.
    const ConversationPtr conversation = conversationForIdentifier(identifier);
    if (conversation && m_openConversation) {
        m_openConversation(conversation);
    }
}

void QBMessageNotifier::didActivateNotificationActivationTypeReplied(const QVariantMap& reply) {
    const QString text = reply.value(QBNotificationManager::kReplyContentKey).toString();
    const ConversationPtr conversation = conversationForIdentifier(
        reply.value(QBNotificationManager::kReplyIdentifierKey).toString());
    const auto data = m_currentAccountData ? m_currentAccountData() : nullptr;
    if (!conversation || !data || QBString::isBlank(text)) {
        return;
    }
    // Copied for the failure callback, which may run after this method has returned.
    const QString peerId = conversation->peerId();
    data->imMessageSender()->sendText(
        text, conversation, [] {},
        [peerId](const QBError& error) {
            QB_LOG_WARN("notify", "reply to {} not sent: {}", peerId, error.text());
        });
}

QImage QBMessageNotifier::cachedAvatar(const MessagePtr& message) {
    const auto& sender = message->contactModel();
    // Without a contact there is no placeholder either, so the notification gets a null image.
    if (!sender) {
        return {};
    }
    const QString address = sender->avatarUrl();
    const QImage cached =
        address.isEmpty() ? QImage() : QBImageCache::shared().memoryImageForAddress(address);
    // An empty address and a cache miss both end at the contact's placeholder.
    return cached.isNull() ? sender->avatarPlaceHolder() : cached;
}
