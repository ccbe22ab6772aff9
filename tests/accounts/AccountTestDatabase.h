#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

#include "storage/QBDatabaseHelper.h"
#include "storage/QBDatabaseQueue.h"
#include "support/QBTestSupport.h"

// A fresh global database ("quillbox.db") in its own temp folder, with the installation's schema
// (the Account and AppConfig tables among others), for the table tests.
namespace QBAccountTestDatabase {

struct Database {
    QString path;
    std::shared_ptr<QBDatabaseQueue> queue;
};

inline Database open(const QString& name) {
    Database database;
    database.path = QDir(QBTest::makeTempDir(name)).filePath(QBDatabaseHelper::kFileName);
    database.queue = QBDatabaseQueue::open(database.path);
    if (database.queue) {
        QBDatabaseHelper::createTables(*database.queue);
    }
    return database;
}

// Every byte SQLite keeps for the file: the database itself and its write-ahead log.
inline QByteArray fileBytes(const QString& path) {
    QByteArray bytes;
    const QStringList files = {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
    for (const QString& file : files) {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            bytes += in.readAll();
        }
    }
    return bytes;
}

}  // namespace QBAccountTestDatabase
