/*
 * Wires a messaging client together and lets tests look at it from three sides. The constructor
 * joins database queues, services, pool, topics and facade; start() then adds the accounts and
 * runs the facade, after which the per-account getters have something to find. Conversations are
 * taken from the live managers, row() and rowCount() read the database, and announcedCount() reads
 * the list filled by an observer on the notification center.
 */
#include "support/QBIMTestEngine.h"

#include <QDir>

#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBIMMessageTable.h"
#include "support/QBTestSupport.h"

using namespace std::chrono_literals;

QBIMTestEngine::QBIMTestEngine(const QString& userName, const QString& password,
                               const QBMqttEndpoint& broker, QBServerAPI& api,
                               std::shared_ptr<QBFAliyunClient> aliyun, const QString& workDir,
                               QBIMTestEngine* storedBy)
    : client(&center), m_store(storedBy != nullptr ? storedBy->m_store : &databases) {
    const QString downloads = QDir(workDir).filePath(QStringLiteral("Downloads"));
    QDir().mkpath(downloads);
    transfer = std::make_unique<QBIMFileTransfer>(aliyun, downloads);
    images = std::make_unique<QBImageCache>(QDir(workDir).filePath(QStringLiteral("images")));
    QBIMAccountServices services;
    // Captures the store pointer rather than this. Queues are looked up by address, so an engine
    // started with storedBy asks the other engine's store for the same account's queue.
    services.databaseQueue = [store = m_store](const QBAccount& a) {
        return store->queueFor(a.email());
    };
    services.groupApi = &api;
    services.chatApi = &api;
    services.contactApi = &api;
    services.client = &client;
    services.fileTransfer = transfer.get();
    services.aliyunClient = std::move(aliyun);
    services.imageCache = images.get();
    services.notifications = &center;
    pool = std::make_unique<QBIMAccountDataPool>(services);
    topics = std::make_unique<QBIMTopicManager>(*pool, client);
    sdk = std::make_unique<QuillboxIMSDK>(client, *pool, *topics, &center);
    client.setReconnectDelay(50ms, 400ms);
    client.setServer(broker.host, broker.port, broker.caFile);
    // The UUID is new for each engine, so two engines with the same user name and password still
    // configure themselves differently.
    sdk->configure({QBUDID::newUUID(), userName, password});
    // A payload of another model type casts to null and is still appended, which is why
    // announcedCount() tests each entry before using it.
    center.addObserver(QBIMNotifications::kReceiveMessage, nullptr,
                       [this](const QBNotification& n) {
                           announced.append(std::dynamic_pointer_cast<QBIMMessageModel>(
                               n.object.value<std::shared_ptr<QBIMDataModel>>()));
                       });
}

QBIMTestEngine::~QBIMTestEngine() {
    // Users go before what they use: the facade was built over pool and topics, and the topics
    // over the pool. Resetting them here, ahead of member destruction, also keeps the announced
    // list alive for the observer during their teardown.
    sdk.reset();
    topics.reset();
    pool.reset();
}

bool QBIMTestEngine::start(const QStringList& emails) {
    QList<std::shared_ptr<QBAccount>> accounts;
    for (const QString& email : emails) {
        auto account = std::make_shared<QBAccount>();
        account->setEmail(email);
        accounts.append(account);
    }
    sdk->addAccounts(accounts);
    sdk->run();
    // Ready once the broker has taken the subscriptions too: a message sent before that could
    // pass this engine by.
    return QBTest::waitUntil(
        [&] { return client.state() == QBIMClient::Connected && client.subscriptionsAnswered(); },
        20s);
}

// The address should be one given to start(): sender() and the conversation getters dereference
// the result without a check.
std::shared_ptr<QBIMAccountData> QBIMTestEngine::data(const QString& email) const {
    return sdk->dataForAccount(pool->accountWithEmail(email));
}

std::shared_ptr<QBIMMessageSender> QBIMTestEngine::sender(const QString& email) const {
    return data(email)->imMessageSender();
}

QBIMTestEngine::ConversationPtr QBIMTestEngine::conversationWith(const QString& email,
                                                                 const QString& peer) const {
    return data(email)->conversationMgr()->conversationForContact(
        QBContactModel::contactWithEmail(peer, peer));
}

QBIMTestEngine::ConversationPtr QBIMTestEngine::storedConversation(const QString& email,
                                                                   const QString& peer) const {
    // value() yields a null pointer for an unknown peer and inserts nothing, so asking leaves the
    // manager's dictionary as it was.
    return data(email)->conversationMgr()->conversationDict().value(peer);
}

QBIMTestEngine::MessagePtr QBIMTestEngine::row(const QString& email, const QString& messageId) {
    return QBIMMessageTable(m_store->queueFor(email)).getMessageWithMessageId(messageId);
}

int QBIMTestEngine::rowCount(const QString& email, const QString& messageId) {
    int count = 0;
    // The block fills a local by reference, so the result depends on inDatabase() having run it
    // before returning. Unlike row(), this exposes duplicates: a message stored twice gives 2.
    m_store->queueFor(email)->inDatabase([&](QBDatabase& db) {
        QBResultSet rs = db.executeQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM IMMessage WHERE messageId = ?"), {messageId});
        if (rs.next()) {
            count = rs.intForColumn("n");
        }
    });
    return count;
}

int QBIMTestEngine::announcedCount(const QString& messageId) const {
    int count = 0;
    for (const MessagePtr& m : announced) {
        count += m && m->messageId() == messageId ? 1 : 0;
    }
    return count;
}
