#pragma once

#include <QString>

#include <memory>

#include "storage/QBAccountDatabase.h"
#include "support/QBTestSupport.h"

namespace QBStorageTest {

// A fresh account database ("qbaccount.db" with the whole account schema) in its own temp
// folder, opened as the application opens it; null when it cannot be opened.
inline std::shared_ptr<QBDatabaseQueue> openAccountQueue(const QString& name) {
    return QBAccountDatabase(QString(), QBTest::makeTempDir(name)).dbQueue();
}

}  // namespace QBStorageTest
