#pragma once

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "foundation/QBNotificationCenter.h"
#include "foundation/QBReachabilityManager.h"
#include "server/QBServerAPI.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/chat/QBIMConversationListEnvironment.h"

class QBAccount;
class QBDatabaseQueue;
class QBIMAccountData;
class QBIMConversationModel;

// The chat tab benchmarks' account: its IM data on a fresh database of its own, with an app
// server nobody answers at (a list-only page never asks it; a chat's newest-sync fails at
// once), and the conversations stored through its manager: one-to-one ones with named people
// (two in three Chinese names) and, every fourth, groups; about one in a hundred pinned, one in
// nine muted, one in five unread; last messages from a minute ago back over two months.
class QBBenchChatWorld {
public:
    static inline const QString kAccount = QStringLiteral("bench.user@corp.example.com");

    explicit QBBenchChatWorld(int conversations);
    QBBenchChatWorld(const QBBenchChatWorld&) = delete;
    QBBenchChatWorld& operator=(const QBBenchChatWorld&) = delete;

    // A list page over this account, its search bar on this account's database too.
    QBIMConversationListEnvironment environment();
    // A chat pane over this account.
    QBIMChatEnvironment chatEnvironment();
    // Stores count texts in the conversation, one a minute up to count minutes before an hour
    // ago, every other one sent by the account, in one sync run of the server's (as a sync
    // leaves them): one in three all Chinese, the others mixed, 10 to 300 characters. Salt
    // makes each conversation's texts and ids its own. False when they were not stored.
    bool storeTexts(const std::shared_ptr<QBIMConversationModel>& conversation, int salt,
                    int count);

    QTemporaryDir folder;
    QBServerAPI api{QUrl(QStringLiteral("http://127.0.0.1:9"))};
    QBNotificationCenter center;
    QBReachabilityManager reachability{false};
    std::shared_ptr<QBDatabaseQueue> queue;
    std::shared_ptr<QBIMAccountData> data;
    std::shared_ptr<QBAccount> account;
    double now = 0;
    int groups = 0;
    int pinned = 0;
    int muted = 0;
    int unread = 0;
};
