/*
 * Opens the installation-wide database, completes its schema and hands out one shared object per
 * account database. The constructor opens the queue and, if that worked, runs createTables, whose
 * steps add only what is missing and so can run at every start. Account databases are opened on
 * demand by databaseWithAccount; m_registryMutex guards their registry, while the global queue is
 * set once in the constructor. closeAllDatabases empties the registry but leaves the global queue
 * open.
 */
#include "storage/QBDatabaseHelper.h"

#include <QDir>

#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"
#include "storage/QBSchemaMigration.h"

namespace {

// Account first; of the others only AppConfig is used: the rest belong to the file format.
void createAccountTable(QBDatabase& db) {
    // The signature lands in the default clause without quotes. SQLite takes a bare identifier
    // there as text, so the constant has to stay a single word without spaces or punctuation.
    const QString create =
        QStringLiteral(
            "CREATE TABLE Account (accountId INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0,email TEXT NOT "
            "NULL,password TEXT,type INTEGER,isEIS INTEGER,authType INTEGER NOT NULL DEFAULT 0,authData "
            "BLOB,service BLOB,permission TEXT,displayName TEXT,color INTEGER DEFAULT 0,avatar TEXT,company "
            "TEXT,dept TEXT,title TEXT,deleted INTEGER DEFAULT 0,signature TEXT default %1,status INTEGER "
            "DEFAULT 0,mailConfig text)")
            .arg(QBDatabaseHelper::kDefaultSignature);
    // The columns are added only when the call reports that it did not create the table, so the
    // create text must list them too. A column added later needs both places.
    if (!QBSchemaMigration::createTableIfMissing(db, QStringLiteral("Account"), {create})) {
        QBSchemaMigration::addColumnIfMissing(db, QStringLiteral("Account"), QStringLiteral("service"),
                                              QStringLiteral("ALTER TABLE Account add service blob"));
        QBSchemaMigration::addColumnIfMissing(db, QStringLiteral("Account"), QStringLiteral("permission"),
                                              QStringLiteral("ALTER TABLE Account add permission text"));
    }
}

// The links between these tables (accountId, boxId, mailId) are plain integers without foreign
// keys: SQLite removes no dependent rows when an account or mail is deleted, so the deleting code
// has to.
void createSettingsAndMailTables(QBDatabase& db) {
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("AccountConfig"),
        {QStringLiteral("CREATE TABLE AccountConfig (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, "
                        "accountId INTEGER NOT NULL, configKey TEXT NOT NULL, configValue TEXT NOT NULL )")});
    // configKey is the primary key here, so a key has one value. AccountConfig has its own id
    // instead and accepts several rows for the same account and key.
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("AppConfig"),
        {QStringLiteral("CREATE TABLE AppConfig (configKey TEXT NOT NULL PRIMARY KEY, configValue TEXT NOT NULL )")});
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("MailBox"),
        {QStringLiteral(
            "CREATE TABLE MailBox (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, accountId INTEGER NOT NULL, "
            "name TEXT, path TEXT, type INTEGER NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0, "
            "folderOrder INTEGER NOT NULL DEFAULT 0, uidValidity INTEGER NOT NULL DEFAULT 0, uidFractured "
            "INTEGER NOT NULL DEFAULT 0, totalCount INTEGER NOT NULL DEFAULT 0, unreadCount INTEGER NOT NULL "
            "DEFAULT 0, syncUtc REAL NOT NULL DEFAULT 0, parentId INTEGER NOT NULL DEFAULT 0, level INTEGER "
            "NOT NULL DEFAULT 0 )")});
    // The table comes before its indexes, which can only be made on an existing table. The second
    // index starts with boxId, so it serves a search by box alone as well as by box and
    // messageUid.
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("MailContent"),
        {QStringLiteral(
             "CREATE TABLE MailContent (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, accountId INTEGER NOT "
             "NULL, boxId INTEGER NOT NULL, folder TEXT, messageUid INTEGER, messageId TEXT, size INTEGER, "
             "isRead INTEGER DEFAULT 0, fromMail TEXT, tos TEXT, ccs TEXT, bccs TEXT, replyTo TEXT, "
             "receivedDate INTEGER, subject TEXT, content TEXT, summary TEXT, referenceIds TEXT, inReplyTo "
             "TEXT, conversationId TEXT, customMarkId TEXT, hasAttachment INTEGER NOT NULL DEFAULT 0, "
             "isDeleted INTEGER NOT NULL DEFAULT 0, isStar INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL "
             "DEFAULT 0, tags INTEGER NOT NULL DEFAULT 0, xPriority INTEGER NOT NULL DEFAULT 0, flags INTEGER "
             "DEFAULT 0, smsNumbers TEXT)"),
         QStringLiteral("CREATE INDEX `idx_mail_content_received_date` ON `MailContent` (`receivedDate` DESC )"),
         QStringLiteral(
             "CREATE INDEX `idx_mail_content_messageuid` ON `MailContent` ( `boxId`, `messageUid` DESC )")});
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("MailAttachment"),
        {QStringLiteral(
            "CREATE TABLE MailAttachment (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, mailId INTEGER NOT "
            "NULL, mailUid INTEGER ,partId TEXT,name TEXT,cid text,size INTEGER,mimeType TEXT,partEncoding "
            "INTEGER,localPath TEXT,partFolder TEXT, fileExtension TEXT,receiveDate INTEGER,fromAddress TEXT, "
            "isDownload INTEGER)")});
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("MailSync"),
        {QStringLiteral("CREATE TABLE MailSync (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, accountId "
                        "INTEGER NOT NULL, mailId INTEGER NOT NULL, type INTEGER, fromBoxId INTEGER, toBoxId "
                        "INTEGER, tryTimes INTEGER DEFAULT 0)")});
    // SQLite gives a type name containing "INT" integer affinity, so the int64 and TINYINT columns
    // store integers just as INTEGER does.
    QBSchemaMigration::createTableIfMissing(
        db, QStringLiteral("FileBase"),
        {QStringLiteral(
            "CREATE TABLE FileBase (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, type INTEGER, fileId TEXT, "
            "fromUser TEXT, format TEXT, sourceName TEXT, displayName TEXT, size int64 DEFAULT 0, receiveDate "
            "int64 DEFAULT 0, downLoadDate int64 DEFAULT 0, isCollect TINYINT, isFolder TINYINT, location "
            "TEXT, parentId INTEGER DEFAULT 0, source int DEFAULT 0, remark TEXT,checksum TEXT)")});
}

}  // namespace

// The folder is read at the first call only, and C++ makes that first construction happen once
// even when several threads arrive together.
QBDatabaseHelper& QBDatabaseHelper::shared() {
    static QBDatabaseHelper instance(QBPathHelper::documentDir());
    return instance;
}

QBDatabaseHelper::QBDatabaseHelper(const QString& folder) {
    // SQLite creates a missing file but not a missing folder, so the path has to exist before the
    // open.
    QDir().mkpath(folder);
    m_queue = QBDatabaseQueue::open(QDir(folder).filePath(kFileName), &m_openError);
    if (m_queue) {
        createTables(*m_queue);
    }
}

// The exclusive transaction keeps a second process from checking for the same tables halfway
// through. The steps work on the db they are given; going through the queue again from inside the
// block would abort the process.
void QBDatabaseHelper::createTables(QBDatabaseQueue& queue) {
    queue.inTransaction([](QBDatabase& db, bool&) {
        createAccountTable(db);
        createSettingsAndMailTables(db);
    });
}

std::shared_ptr<QBAccountDatabase> QBDatabaseHelper::databaseWithAccount(const QString& email,
                                                                        const QString& dataFolder) {
    // The lock is held across the opening too, so a second caller for the same address waits and
    // then finds the finished object.
    std::lock_guard lock(m_registryMutex);
    const QString key = QBString::orEmpty(email);
    auto it = m_accountDatabases.find(key);
    // An address already registered returns its existing object and dataFolder is ignored, even if
    // it differs from the first call's.
    if (it != m_accountDatabases.end()) {
        return *it;
    }
    auto database = std::make_shared<QBAccountDatabase>(key, dataFolder);
    m_accountDatabases.insert(key, database);
    return database;
}

// Must not be called from inside a block of any of these queues: checkpoint() enters the queue and
// aborts on a call from its own block.
void QBDatabaseHelper::closeAllDatabases() {
    QHash<QString, std::shared_ptr<QBAccountDatabase>> accounts;
    {
        // The registry is emptied under the lock but the checkpoints run outside it. A checkpoint
        // waits for the queue's running block, and if that block called databaseWithAccount while
        // the registry was locked here, both would wait forever.
        std::lock_guard lock(m_registryMutex);
        accounts.swap(m_accountDatabases);
    }
    for (const auto& database : std::as_const(accounts)) {
        if (database && database->dbQueue()) {
            database->dbQueue()->checkpoint();
        }
    }
    if (m_queue) {
        m_queue->checkpoint();
    }
    // The registry's shares are dropped only when accounts goes out of scope, after this message;
    // an object held elsewhere lives on.
    QB_LOG_INFO("db", "{} account database(s) closed", accounts.size());
}

qsizetype QBDatabaseHelper::openAccountDatabaseCount() {
    // Counts registry entries, so a database that closeAllDatabases let go of is not included even
    // while someone still holds it.
    std::lock_guard lock(m_registryMutex);
    return m_accountDatabases.size();
}

std::shared_ptr<QBDatabaseQueue> QBDatabaseHelper::queueWithAccount(const QString& email,
                                                                    const QString& dataFolder) {
    const std::shared_ptr<QBAccountDatabase> database = databaseWithAccount(email, dataFolder);
    // The caller shares ownership of the queue, so keeping the pointer keeps the connection open
    // even after closeAllDatabases.
    return database ? database->dbQueue() : nullptr;
}
