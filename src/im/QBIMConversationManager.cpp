#include "im/QBIMConversationManager.h"

#include <QDateTime>
#include <QImage>

#include <algorithm>

#include "foundation/QBBackground.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountConfig.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMGroupManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMAppModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMSystemPublicNoticeModel.h"
#include "model/im/QBIMUnreadModel.h"
#include "server/QBChatEndpoints.h"
#include "server/QBServerAPI.h"

namespace {

double nowInSeconds() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// The channels' peers are one object each for the whole process.
std::mutex g_channelPeersMutex;
std::shared_ptr<QBIMAppModel> g_appPeer;
std::shared_ptr<QBIMSystemPublicNoticeModel> g_noticePeer;

void reportDatabaseError(const QBIMConversationManager::Failure& failure) {
    if (failure) {
        failure(QBError(QBIMConversationManager::kErrorDomain,
                        QBIMConversationManager::kDatabaseErrorCode,
                        QBIMConversationManager::kDatabaseErrorText));
    }
}

}  // namespace

std::shared_ptr<QBIMConversationManager> QBIMConversationManager::initWithAccount(
    std::shared_ptr<QBAccount> account) {
    return QBIMAccountDataPool::shared().dataForAccount(account)->conversationMgr();
}

std::shared_ptr<QBIMConversationManager> QBIMConversationManager::initWithAccount(
    std::shared_ptr<QBAccount> account, QBIMConversationDependencies dependencies) {
    std::shared_ptr<QBIMConversationManager> manager(
        new QBIMConversationManager(std::move(account), std::move(dependencies)));
    manager->commonInit();
    return manager;
}

QBIMConversationManager::QBIMConversationManager(std::shared_ptr<QBAccount> account,
                                                 QBIMConversationDependencies dependencies)
    : m_account(std::move(account)),
      m_deps(std::move(dependencies)),
      m_db(m_deps.database),
      m_contactMgr(m_account, m_deps.contacts) {
    // Both addresses are the deployment's to choose.
    const QBDeployment& deployment = QBDeployment::shared();
    if (m_deps.helperAddress.isEmpty()) {
        m_deps.helperAddress = deployment.string(kHelperAddressKey);
    }
    if (m_deps.helperAddress.isEmpty()) {
        m_deps.helperAddress = kDefaultHelperAddress;
    }
    if (m_deps.appPeerAddress.isEmpty()) {
        m_deps.appPeerAddress = deployment.string(kAppPeerAddressKey);
    }
    if (m_deps.appPeerAddress.isEmpty()) {
        m_deps.appPeerAddress = kDefaultAppPeerAddress;
    }
}

QBIMConversationManager::~QBIMConversationManager() {
    if (m_noticeToken != 0) {
        (m_deps.notifications ? *m_deps.notifications : QBNotificationCenter::shared())
            .removeObserver(m_noticeToken);
    }
}

void QBIMConversationManager::commonInit() {
    {
        std::lock_guard lock(m_mutex);
        m_conversations.clear();
        for (const ConversationPtr& conversation : m_db.allModels()) {
            conversation->setAccountEmail(ownAddress());
            conversation->setPeer(getPeerWithPeerId(conversation->peerId(), conversation->type()));
            m_conversations.insert(conversation->peerId(), conversation);
        }
    }
    const std::weak_ptr<QBIMConversationManager> weak = weak_from_this();
    QBNotificationCenter& center =
        m_deps.notifications ? *m_deps.notifications : QBNotificationCenter::shared();
    m_noticeToken = center.addObserver(
        kPublicNoticeNotification, nullptr, [weak](const QBNotification& notification) {
            const std::shared_ptr<QBIMConversationManager> self = weak.lock();
            if (!self) {
                return;
            }
            QString from = notification.object.toString();
            if (from.isEmpty()) {
                from = notification.userInfo.value(kPublicNoticeFromKey).toString();
            }
            self->addPublicNoticeConversation(from);
        });
    addHelperConversation();
}

QString QBIMConversationManager::ownAddress() const {
    return m_account ? m_account->email() : QString();
}

QBChatEndpoints& QBIMConversationManager::api() const {
    return m_deps.api ? *m_deps.api : QBServerAPI::shared();
}

QBUserDefaults& QBIMConversationManager::userDefaults() const {
    return m_deps.userDefaults ? *m_deps.userDefaults : *QBUserDefaults::standard();
}

std::shared_ptr<QBIMConversationProtocol> QBIMConversationManager::delegate() const {
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

void QBIMConversationManager::setDelegate(
    const std::shared_ptr<QBIMConversationProtocol>& delegate) {
    std::lock_guard lock(m_delegateMutex);
    m_delegate = delegate;
}

void QBIMConversationManager::addObserver(
    const std::shared_ptr<QBIMConversationProtocol>& observer) {
    if (!observer) {
        return;
    }
    std::lock_guard lock(m_delegateMutex);
    // Observers that went away leave their places here.
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_observers) {
        if (weak.lock() == observer) {
            return;
        }
    }
    m_observers.push_back(observer);
}

void QBIMConversationManager::removeObserver(const QBIMConversationProtocol* observer) {
    std::lock_guard lock(m_delegateMutex);
    std::erase_if(m_observers, [observer](const auto& weak) {
        const auto held = weak.lock();
        return !held || held.get() == observer;
    });
}

std::vector<std::shared_ptr<QBIMConversationProtocol>> QBIMConversationManager::listeners() const {
    std::vector<std::shared_ptr<QBIMConversationProtocol>> targets;
    std::lock_guard lock(m_delegateMutex);
    if (auto target = m_delegate.lock()) {
        targets.push_back(std::move(target));
    }
    for (const auto& weak : m_observers) {
        auto observer = weak.lock();
        // The delegate hears once even when it is an observer too.
        if (observer && std::find(targets.begin(), targets.end(), observer) == targets.end()) {
            targets.push_back(std::move(observer));
        }
    }
    return targets;
}

void QBIMConversationManager::setErrorHandler(Failure handler) {
    std::lock_guard lock(m_delegateMutex);
    m_errorHandler = std::move(handler);
}

void QBIMConversationManager::notifyInserted(const ConversationPtr& conversation) const {
    for (const auto& target : listeners()) {
        target->conversationDidInserted(conversation);
    }
}

void QBIMConversationManager::notifyUpdated(const ConversationPtr& conversation) const {
    for (const auto& target : listeners()) {
        target->conversationDidUpdated(conversation);
    }
}

void QBIMConversationManager::notifyDeleted(const ConversationPtr& conversation) const {
    for (const auto& target : listeners()) {
        target->conversationDidDeleted(conversation);
    }
}

QBError QBIMConversationManager::databaseError() const {
    return QBError(kErrorDomain, kDatabaseErrorCode, kDatabaseErrorText);
}

bool QBIMConversationManager::checkWrite(bool ok, const char* what,
                                         const QBIMConversationModel& conversation) const {
    if (ok) {
        return true;
    }
    QB_LOG_ERROR("im", "conversation {} failed for a conversation of type {}", what,
                 conversation.type());
    Failure handler;
    {
        std::lock_guard lock(m_delegateMutex);
        handler = m_errorHandler;
    }
    QBCallbackUtils::reportErrorOnMainThread(std::move(handler), databaseError());
    return false;
}

QBIMConversationManager::Conversations QBIMConversationManager::getAllConversations() const {
    std::lock_guard lock(m_mutex);
    Conversations shown;
    for (const ConversationPtr& conversation : m_conversations) {
        if (isListed(*conversation)) {
            shown.append(conversation);
        }
    }
    return shown;
}

bool QBIMConversationManager::isListed(const QBIMConversationModel& conversation) {
    return conversation.state() == QBIMConversationState::Shown &&
           conversation.type() != QBIMConversationType::App &&
           conversation.type() != QBIMConversationType::PublicNotice;
}

QHash<QString, QBIMConversationManager::ConversationPtr> QBIMConversationManager::conversationDict()
    const {
    std::lock_guard lock(m_mutex);
    return m_conversations;
}

QBIMConversationManager::PeerPtr QBIMConversationManager::getPeerWithPeerId(
    const QString& peerId, quint64 conversationType) {
    switch (conversationType) {
        case QBIMConversationType::Single:
            if (QBString::qb_isSameAddress(peerId, ownAddress())) {
                return QBContactModel::contactWithEmail(peerId, QBLocalized(kFileTransferPeerKey));
            }
            return m_contactMgr.getOrCreateContactWithEmail(peerId, peerId);
        case QBIMConversationType::Group:
            return m_deps.groupMgr ? m_deps.groupMgr->getGroupWithGroupId(peerId) : nullptr;
        case QBIMConversationType::App: {
            if (!QBString::qb_isSameAddress(peerId, m_deps.appPeerAddress)) {
                return nullptr;
            }
            std::lock_guard lock(g_channelPeersMutex);
            if (!g_appPeer) {
                g_appPeer = std::make_shared<QBIMAppModel>();
                g_appPeer->setAppId(peerId);
                g_appPeer->setPeerName(QBLocalized(kAppPeerNameKey));
                g_appPeer->setAvatarPlaceHolder(
                    QImage(QStringLiteral(":/images/") + kAppPeerImage));
            }
            return g_appPeer;
        }
        case QBIMConversationType::PublicNotice: {
            std::lock_guard lock(g_channelPeersMutex);
            if (!g_noticePeer) {
                g_noticePeer = std::make_shared<QBIMSystemPublicNoticeModel>();
                g_noticePeer->setAppId(peerId);
                g_noticePeer->setPeerName(QBLocalized(kPublicNoticeNameKey));
                g_noticePeer->setAvatarPlaceHolder(
                    QImage(QStringLiteral(":/images/") + kPublicNoticeImage));
            }
            return g_noticePeer;
        }
        default:
            return nullptr;
    }
}

QBIMConversationManager::ConversationPtr QBIMConversationManager::getConversationWithPeerId(
    const QString& peerId) {
    ConversationPtr conversation;
    {
        std::lock_guard lock(m_mutex);
        conversation = m_conversations.value(peerId);
        if (!conversation || conversation->state() != QBIMConversationState::Removed) {
            return conversation;
        }
        // Opening a removed chat from anywhere brings it back into the list, row included.
        conversation->setState(QBIMConversationState::Shown);
        noteStateChange(peerId);
        checkWrite(m_db.updateModel(*conversation), "revive", *conversation);
    }
    notifyUpdated(conversation);
    return conversation;
}

QBIMConversationManager::ConversationPtr QBIMConversationManager::createConversation(
    const QString& peerId, quint64 type, PeerPtr peer, double lastMsgTime) {
    auto conversation = std::make_shared<QBIMConversationModel>(peerId, type);
    conversation->setPeer(std::move(peer));
    conversation->setAccountEmail(ownAddress());
    conversation->setLastMsgTime(lastMsgTime);
    if (!saveConversation(conversation)) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    noteStateChange(peerId);
    return conversation;
}

QBIMConversationManager::ConversationPtr QBIMConversationManager::conversationForMessage(
    const QBIMMessageModel& message) {
    const QString peerId = message.peerId();
    if (peerId.isEmpty()) {
        return nullptr;
    }
    // Checked before the lookup: anyone else's conversation must not take a card.
    if (message.conversationType() == QBIMConversationType::App &&
        !QBString::qb_isSameAddress(message.from(), m_deps.appPeerAddress)) {
        QB_LOG_WARN("im", "office-application message {} dropped: not from the application peer",
                    message.messageId());
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (ConversationPtr found = getConversationWithPeerId(peerId)) {
        return found;
    }
    PeerPtr peer = getPeerWithPeerId(peerId, message.conversationType());
    if (!peer) {
        return nullptr;
    }
    auto conversation = std::make_shared<QBIMConversationModel>(peerId, message.conversationType());
    conversation->setPeer(std::move(peer));
    conversation->setAccountEmail(ownAddress());
    conversation->setIsShield(doNotRemindForPeerId(peerId));
    return saveConversation(conversation) ? conversation : nullptr;
}

QBIMConversationManager::ConversationPtr QBIMConversationManager::conversationForGroup(
    const std::shared_ptr<QBIMGroupModel>& group) {
    if (!group) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (ConversationPtr found = getConversationWithPeerId(group->groupId())) {
        found->setLastMsgTime(nowInSeconds());
        return found;
    }
    return createConversation(group->groupId(), QBIMConversationType::Group, group, nowInSeconds());
}

QBIMConversationManager::ConversationPtr QBIMConversationManager::conversationForContact(
    const std::shared_ptr<QBContactModel>& contact) {
    if (!contact) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (ConversationPtr found = getConversationWithPeerId(contact->account())) {
        return found;
    }
    return createConversation(contact->account(), QBIMConversationType::Single, contact);
}

QBIMConversationManager::ConversationPtr QBIMConversationManager::fileTransferConversation() {
    const QString own = ownAddress();
    std::lock_guard lock(m_mutex);
    if (ConversationPtr found = getConversationWithPeerId(own)) {
        return found;
    }
    return createConversation(own, QBIMConversationType::Single,
                              QBContactModel::contactWithEmail(own, QBLocalized(kFileTransferKey)));
}

bool QBIMConversationManager::saveConversation(const ConversationPtr& conversation) {
    if (!conversation) {
        return false;
    }
    if (conversation->uid() != 0) {
        {
            std::lock_guard lock(m_mutex);
            if (!checkWrite(m_db.updateModel(*conversation), "update", *conversation)) {
                return false;
            }
        }
        notifyUpdated(conversation);
        return true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_db.insertModel(*conversation);
        // An existing row of the peer also gives its id; no id means nothing was stored.
        if (!checkWrite(conversation->uid() != 0, "insert", *conversation)) {
            return false;
        }
        m_conversations.insert(conversation->peerId(), conversation);
    }
    notifyInserted(conversation);
    return true;
}

bool QBIMConversationManager::updateConversation(const ConversationPtr& conversation) {
    if (!conversation) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!checkWrite(m_db.updateModel(*conversation), "update", *conversation)) {
            return false;
        }
    }
    notifyUpdated(conversation);
    return true;
}

bool QBIMConversationManager::updateUnreadCount(const ConversationPtr& conversation) {
    if (!conversation) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        noteUnreadChange(conversation->peerId());
        if (!checkWrite(m_db.updateUnreadCount(*conversation), "unread count", *conversation)) {
            return false;
        }
    }
    notifyUpdated(conversation);
    return true;
}

bool QBIMConversationManager::clearUnreadNotice(const ConversationPtr& conversation) {
    if (!conversation) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!checkWrite(m_db.clearUnreadNotice(*conversation), "notice flag", *conversation)) {
            return false;
        }
    }
    notifyUpdated(conversation);
    return true;
}

bool QBIMConversationManager::updateConversation(
    const ConversationPtr& conversation, const std::shared_ptr<QBIMMessageModel>& withMessage) {
    if (!conversation || !withMessage) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        conversation->setState(QBIMConversationState::Shown);
        noteStateChange(conversation->peerId());
        const bool isRecall = withMessage->type() == QBIMMessageType::Recall;
        if (isRecall) {
            const auto& last = conversation->lastMessage();
            if (!last || last->messageId() != withMessage->content()) {
                return true;
            }
        }
        // A message the server's list already counted (a sync that crossed its arrival), or
        // one delivered twice, is not counted again.
        const auto& shownLast = conversation->lastMessage();
        const bool counted = shownLast && !withMessage->messageId().isEmpty() &&
                             shownLast->messageId() == withMessage->messageId();
        conversation->setLastMessage(withMessage);
        if (!withMessage->isSender() && !conversation->isChatting() && !isRecall && !counted) {
            conversation->setUnreadCount(conversation->unreadCount() + 1);
            noteUnreadChange(conversation->peerId());
        }
        if (withMessage->type() == QBIMMessageType::Bulletin) {
            conversation->setHasUnreadNotice(true);
        }
    }
    const bool saved = saveConversation(conversation);
    withMessage->setConversationId(conversation->uid());
    return saved;
}

bool QBIMConversationManager::doNotRemindForPeerId(const QString& peerId) const {
    return !peerId.isEmpty() && userDefaults().value(peerId).toBool();
}

bool QBIMConversationManager::setDoNotRemind(bool shield, const ConversationPtr& conversation) {
    if (!conversation) {
        return false;
    }
    conversation->setIsShield(shield);
    userDefaults().setValue(conversation->peerId(), shield);
    return updateConversation(conversation);
}

void QBIMConversationManager::tellServerDeleted(const QBIMConversationModel& conversation,
                                                const char* what) {
    const quint64 type = conversation.type();
    const QString peerId = conversation.peerId();
    const std::weak_ptr<QBIMConversationManager> weak = weak_from_this();
    // A sync asked for before the server took the removal may still answer with the
    // conversation as it was: the removal stays newer than such answers until this one lands.
    const auto answered = [weak, peerId] {
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->m_mutex);
            const auto change = self->m_localChanges.find(peerId);
            if (change != self->m_localChanges.end() && change->removalsUntold > 0) {
                --change->removalsUntold;
                change->state = change->pin = ++self->m_lastChange;
            }
        }
    };
    api().deleteConversation(conversation, ownAddress(), answered,
                             [what, type, answered](const QBError& error) {
                                 QB_LOG_WARN("im",
                                             "server did not take the {} of a conversation of "
                                             "type {}: {}",
                                             what, type, error.text());
                                 answered();
                             });
}

void QBIMConversationManager::noteStateChange(const QString& peerId) {
    m_localChanges[peerId].state = ++m_lastChange;
}

void QBIMConversationManager::notePinChange(const QString& peerId) {
    m_localChanges[peerId].pin = ++m_lastChange;
}

void QBIMConversationManager::noteUnreadChange(const QString& peerId) {
    m_localChanges[peerId].unread = ++m_lastChange;
}

void QBIMConversationManager::noteRemoval(const QString& peerId) {
    LocalChange& change = m_localChanges[peerId];
    change.state = change.pin = ++m_lastChange;
    change.removedAt = nowInSeconds();
    ++change.removalsUntold;
}

void QBIMConversationManager::removeConversation(const ConversationPtr& conversation,
                                                 Success success, Failure failure) {
    if (!conversation) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), databaseError());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        const quint64 before = conversation->state();
        const double pinnedAt = conversation->onTopTime();
        conversation->setState(QBIMConversationState::Removed);
        // A deleted chat loses its pin: a message that shows it again does not bring it back.
        conversation->setOnTopTime(0);
        if (!checkWrite(m_db.updateModel(*conversation), "remove", *conversation)) {
            conversation->setState(before);
            conversation->setOnTopTime(pinnedAt);
            QBCallbackUtils::reportErrorOnMainThread(std::move(failure), databaseError());
            return;
        }
        noteRemoval(conversation->peerId());
    }
    notifyDeleted(conversation);
    tellServerDeleted(*conversation, "removal");
    QBCallbackUtils::reportSuccessOnMainThread(std::move(success));
}

void QBIMConversationManager::deleteConversationPermantelyWithPeerId(const QString& peerId,
                                                                     Success success,
                                                                     Failure failure) {
    ConversationPtr gone;
    {
        std::lock_guard lock(m_mutex);
        gone = m_conversations.value(peerId);
        if (gone) {
            if (!checkWrite(m_db.deleteById(gone->uid()), "delete", *gone)) {
                QBCallbackUtils::reportErrorOnMainThread(std::move(failure), databaseError());
                return;
            }
            m_conversations.remove(peerId);
            noteRemoval(peerId);
        }
    }
    if (gone) {
        notifyDeleted(gone);
        tellServerDeleted(*gone, "deletion");
    }
    QBCallbackUtils::reportSuccessOnMainThread(std::move(success));
}

void QBIMConversationManager::updateOnTop(bool top, const ConversationPtr& ofConversation,
                                          Success success, Failure failure) {
    if (!ofConversation) {
        QBCallbackUtils::reportErrorOnMainThread(std::move(failure), databaseError());
        return;
    }
    const std::weak_ptr<QBIMConversationManager> weak = weak_from_this();
    api().setTop(
        top, *ofConversation, ownAddress(),
        [weak, top, ofConversation, success = std::move(success), failure] {
            const auto self = weak.lock();
            bool written = false;
            if (self) {
                {
                    std::lock_guard lock(self->m_mutex);
                    // Stamped when the server answered, not when it was asked.
                    ofConversation->setOnTopTime(top ? nowInSeconds() : 0);
                    self->notePinChange(ofConversation->peerId());
                }
                written = self->updateConversation(ofConversation);
            }
            if (!written) {
                reportDatabaseError(failure);
                return;
            }
            if (success) {
                success();
            }
        },
        failure);
}

void QBIMConversationManager::clearUnreadCountWithConversation(const ConversationPtr& conversation,
                                                               Success success, Failure failure) {
    if (!conversation || !m_deps.sendSysCommand) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), QBError(kErrorDomain, kNoSenderErrorCode, kNoSenderErrorText));
        return;
    }
    const QString peerId = conversation->peerId();
    // What the clear reads up to: the last message (a server's copy of it keeps its id).
    QString upTo;
    {
        std::lock_guard lock(m_mutex);
        // The chat counts as read from the moment the clear is asked: a sync answer asked
        // before it must not bring the old count back (and the clear with it) while it is out.
        noteUnreadChange(peerId);
        const auto& last = conversation->lastMessage();
        upTo = last && !last->messageId().isEmpty()
                   ? last->messageId()
                   : QString::number(conversation->lastMsgTime(), 'f', 3);
    }
    quint64 serial = 0;
    {
        std::lock_guard lock(m_clearsMutex);
        for (auto out = m_clearsOut.begin(); out != m_clearsOut.end(); ++out) {
            if (out->peerId == peerId && out->upTo == upTo) {
                out->waiters.append(ClearWaiter{std::move(success), std::move(failure)});
                return;
            }
        }
        serial = ++m_lastClear;
        m_clearsOut.insert(
            serial, ClearOut{peerId, upTo, {ClearWaiter{std::move(success), std::move(failure)}}});
    }
    auto command = QBIMDataModel::create<QBIMUnreadModel>();
    command->setEmail(ownAddress());
    command->setPeerType(static_cast<qint64>(conversation->type()));
    command->setPeerId(peerId);
    const std::weak_ptr<QBIMConversationManager> weak = weak_from_this();
    m_deps.sendSysCommand(
        std::move(command),
        [weak, serial] {
            if (const auto self = weak.lock()) {
                self->finishClear(serial, std::nullopt);
            }
        },
        [weak, serial](const QBError& error) {
            if (const auto self = weak.lock()) {
                self->finishClear(serial, error);
            }
        });
}

void QBIMConversationManager::finishClear(quint64 serial, const std::optional<QBError>& error) {
    QList<ClearWaiter> waiters;
    {
        std::lock_guard lock(m_clearsMutex);
        waiters = m_clearsOut.take(serial).waiters;
    }
    for (const ClearWaiter& waiter : waiters) {
        if (error && waiter.failure) {
            waiter.failure(*error);
        } else if (!error && waiter.success) {
            waiter.success();
        }
    }
}

void QBIMConversationManager::syncConversationsSuccess(SyncSuccess success, Failure failure) {
    const double from = m_deps.config ? m_deps.config->conversationSyncTime() : 0;
    ChangeStamp asOf = 0;
    {
        std::lock_guard lock(m_mutex);
        asOf = m_lastChange;
    }
    const std::weak_ptr<QBIMConversationManager> weak = weak_from_this();
    api().getConversationListForUser(
        ownAddress(), from,
        [weak, asOf, success = std::move(success),
         failure](const QBGetConversationResponse& reply) {
            QBBackground::startOnPool([weak, asOf, success, failure, reply] {
                const auto self = weak.lock();
                bool written = self != nullptr;
                if (self) {
                    for (const ConversationPtr& conversation : reply.conversationList()) {
                        written = self->mergeServerConversation(conversation, asOf) && written;
                    }
                    // A list not wholly written is asked for again next time.
                    if (written && reply.maxTime() > 0 && self->m_deps.config) {
                        self->m_deps.config->setConversationSyncTime(reply.maxTime());
                    }
                }
                if (!written) {
                    QBMainThread::runOnMain([failure] { reportDatabaseError(failure); });
                    return;
                }
                const bool notEmpty = !reply.conversationList().isEmpty();
                QBCallbackUtils::reportSuccessOnMainThread<bool>(success, notEmpty);
            });
        },
        failure);
}

bool QBIMConversationManager::mergeServerConversation(const ConversationPtr& serverConversation) {
    ChangeStamp asOf = 0;
    {
        std::lock_guard lock(m_mutex);
        asOf = m_lastChange;
    }
    return mergeServerConversation(serverConversation, asOf);
}

bool QBIMConversationManager::mergeServerConversation(const ConversationPtr& serverConversation,
                                                      ChangeStamp asOf) {
    if (!serverConversation) {
        return true;
    }
    const auto& last = serverConversation->lastMessage();
    if (last && !last->contactModel() && !last->from().isEmpty()) {
        last->setContactModel(m_contactMgr.getOrCreateContactWithEmail(last->from(), QString()));
    }
    std::lock_guard lock(m_mutex);
    const ConversationPtr local = m_conversations.value(serverConversation->peerId());
    const LocalChange change = m_localChanges.value(serverConversation->peerId());
    const bool untold = change.removalsUntold > 0;
    const bool stateIsNewer = untold || change.state > asOf;
    const bool pinIsNewer = untold || change.pin > asOf;
    const bool removedSince = stateIsNewer && change.removedAt > 0 &&
                              (!local || local->state() == QBIMConversationState::Removed);
    if (removedSince) {
        // Removed or deleted after the answer was asked for: only a message newer than that
        // brings it back, as the message itself would have.
        if (!last || !(serverConversation->lastMsgTime() > change.removedAt)) {
            return true;
        }
        serverConversation->setState(QBIMConversationState::Shown);
    }
    if (local) {
        if (!stateIsNewer || removedSince) {
            local->setState(serverConversation->state());
        }
        // A count changed here after the answer was asked for (a message counted, a clear
        // heard) stands: the answer is older. Unless it knows a newer line than this device
        // shows, which it counted after that change.
        const bool countIsNewer =
            change.unread > asOf &&
            !(last && serverConversation->lastMsgTime() > local->lastMsgTime());
        if (!countIsNewer) {
            local->setUnreadCount(serverConversation->unreadCount());
        }
        // The server's last line never replaces a newer one of this device: a message sent
        // again keeps its id but not its first time, and a sync that crossed a send answers
        // with the line before it.
        if (last && serverConversation->lastMsgTime() >= local->lastMsgTime()) {
            local->setLastMessage(last);
        }
        if (!pinIsNewer) {
            local->setOnTopTime(serverConversation->onTopTime());
        }
        local->setHasUnreadNotice(serverConversation->hasUnreadNotice());
        if (!local->peer()) {
            local->setPeer(getPeerWithPeerId(local->peerId(), local->type()));
        }
        return checkWrite(m_db.updateModel(*local), "merge", *local);
    }
    if (pinIsNewer) {
        // Deleting dropped the pin.
        serverConversation->setOnTopTime(0);
    }
    serverConversation->setPeer(
        getPeerWithPeerId(serverConversation->peerId(), serverConversation->type()));
    serverConversation->setAccountEmail(ownAddress());
    m_db.insertModel(*serverConversation);
    if (!checkWrite(serverConversation->uid() != 0, "merge insert", *serverConversation)) {
        return false;
    }
    m_conversations.insert(serverConversation->peerId(), serverConversation);
    return true;
}

void QBIMConversationManager::addPublicNoticeConversation(const QString& email) {
    if (email.isEmpty()) {
        return;
    }
    if (const auto contact = m_contactMgr.getContactWithEmail(email)) {
        saveConversation(conversationForContact(contact));
    }
}

void QBIMConversationManager::addHelperConversation() {
    std::lock_guard lock(m_mutex);
    if (m_conversations.contains(m_deps.helperAddress)) {
        return;
    }
    auto contact = m_contactMgr.getContactWithEmail(m_deps.helperAddress);
    if (!contact) {
        contact = m_contactMgr.getOrCreateContactWithEmail(m_deps.helperAddress,
                                                           QBLocalized(kHelperNameKey));
    }
    createConversation(m_deps.helperAddress, QBIMConversationType::Single, contact);
}
