#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

#include "storage/QBAccountDatabase.h"
#include "support/QBTestSupport.h"

namespace QBStorageTest {

// A fresh account database ("qbaccount.db" with the whole account schema) in its own temp
// folder, opened as the application opens it; null when it cannot be opened.
inline std::shared_ptr<QBDatabaseQueue> openAccountQueue(const QString& name) {
    return QBAccountDatabase(QString(), QBTest::makeTempDir(name)).dbQueue();
}

// One fresh account database per address, made on first use; safe from any thread.
class AccountQueues {
public:
    std::shared_ptr<QBDatabaseQueue> queueFor(const QString& email) {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<QBDatabaseQueue>& queue = m_queues[email];
        if (!queue) {
            queue = openAccountQueue(QStringLiteral("account-queue"));
        }
        return queue;
    }

private:
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<QBDatabaseQueue>> m_queues;
};

}  // namespace QBStorageTest
