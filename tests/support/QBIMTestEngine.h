#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "foundation/QBImageCache.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMTopicManager.h"
#include "im/QuillboxIMSDK.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBMqttEndpoint.h"

class QBChatEndpoints;
class QBFAliyunClient;
class QBServerAPI;

// One device user's IM engine for tests and benchmarks: its own connection to the test broker,
// pool, topics, facade, account databases and notification center, so several live in one
// process. Records every chat message it announces.
class QBIMTestEngine {
public:
    using MessagePtr = QBIMMessageSender::MessagePtr;
    using ConversationPtr = QBIMMessageSender::ConversationPtr;

    // api serves as chat and group server; aliyun may be null (no uploads). storedBy (optional)
    // is an engine whose account databases this one opens, as a client restarted over the
    // same store would; it must outlive this one.
    QBIMTestEngine(const QString& userName, const QString& password, const QBMqttEndpoint& broker,
                   QBServerAPI& api, std::shared_ptr<QBFAliyunClient> aliyun,
                   const QString& workDir, QBIMTestEngine* storedBy = nullptr);
    ~QBIMTestEngine();
    QBIMTestEngine(const QBIMTestEngine&) = delete;
    QBIMTestEngine& operator=(const QBIMTestEngine&) = delete;

    // Adds accounts of these addresses, connects and waits for the connection.
    bool start(const QStringList& emails);

    std::shared_ptr<QBIMAccountData> data(const QString& email) const;
    std::shared_ptr<QBIMMessageSender> sender(const QString& email) const;
    // The account's one-to-one conversation with peer, made when missing.
    ConversationPtr conversationWith(const QString& email, const QString& peer) const;
    // The account's conversation with peer as the manager holds it; null when none.
    ConversationPtr storedConversation(const QString& email, const QString& peer) const;
    MessagePtr row(const QString& email, const QString& messageId);
    int rowCount(const QString& email, const QString& messageId);
    // How often a message was announced.
    int announcedCount(const QString& messageId) const;

    QBNotificationCenter center;
    QBIMClient client;
    QBStorageTest::AccountQueues databases;
    std::unique_ptr<QBIMFileTransfer> transfer;
    std::unique_ptr<QBImageCache> images;
    std::unique_ptr<QBIMAccountDataPool> pool;
    std::unique_ptr<QBIMTopicManager> topics;
    std::unique_ptr<QuillboxIMSDK> sdk;
    QList<MessagePtr> announced;

private:
    // databases, or those of the engine this one was started over.
    QBStorageTest::AccountQueues* m_store;
};
