/*
 * Opens one account's database file inside its data folder and brings the schema up to date before
 * other code gets to use the queue. The constructor creates the folder, opens the queue and, only
 * if that worked, runs the table helpers inside one transaction. Each helper holds the full
 * current definition for a new file, and some add columns or indexes that an older file lacks. A
 * schema change therefore usually belongs in two places: the CREATE text and a matching migration
 * step. After a failed open the object stays alive without a queue, and backup reports an error.
 */
#include "storage/QBAccountDatabase.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/QBLog.h"
#include "storage/QBSchemaMigration.h"

namespace {

using Migration = QBSchemaMigration;

// The unique index allows one row per email, though SQLite still accepts several rows whose email
// is NULL. Declared lengths such as varchar(50) are not enforced by SQLite, so they do not cut or
// reject longer texts.
void createContactTable(QBDatabase& db) {
    const bool created = Migration::createTableIfMissing(
        db, QStringLiteral("Contact"),
        {QStringLiteral(
             "CREATE TABLE Contact ( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, email TEXT , firstChar "
             "TEXT, displayName TEXT, headChecksum TEXT, pinYin TEXT, avatorDefaultColor TEXT, weights int "
             "DEFAULT 0, isImportant TINYINT DEFAULT 0, quillaUser TINYINT DEFAULT 0, deleteFlag TINYINT "
             "DEFAULT 0, isCompanyUser TINYINT(1) DEFAULT 0, isLeader TINYINT(1) DEFAULT 0, company TEXT, "
             "position TEXT, note TEXT, phone TEXT, address TEXT, groupId CHAR(32) DEFAULT 0, "
             "notePhoneNumbers TEXT, noteDisplayName TEXT, enterpriseUserName TEXT, quillaNickName TEXT, "
             "emailNickName TEXT, enterpriseCompany TEXT, enterpriseMobile_phone varchar(50), "
             "enterpriseWork_phone varchar(50), enterpriseHome_phone varchar(50), enterpriseBirthday "
             "varchar(50), last_update_time int64 DEFAULT 0, enterprise_sortId int32 DEFAULT 1, "
             "enterprise_topId int32 DEFAULT 1, enterpriseDepartMent TEXT, reserved1 varchar(200), reserved2 "
             "varchar(200), reserved3 varchar(200) )"),
         QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS email_index ON Contact(email)")});
    // A table created just now already has enterpriseCompany from the CREATE text, so only a table
    // that was there before needs the check.
    if (!created) {
        Migration::addColumnIfMissing(db, QStringLiteral("Contact"), QStringLiteral("enterpriseCompany"),
                                      QStringLiteral("ALTER TABLE Contact add enterpriseCompany TEXT"));
    }
    // This runs for new tables too, where it finds the column present and changes nothing.
    Migration::addColumnIfMissing(db, QStringLiteral("Contact"), QStringLiteral("enterpriseDepartMent"),
                                  QStringLiteral("ALTER TABLE Contact add enterpriseDepartMent TEXT"));
}

// Branches and their staff are separate tables linked by branch_id, with no foreign key, so
// deleting a branch row leaves its staff rows behind. The staff key is the pair (branch_id,
// email): one address may appear under branches A and B as two rows, but not twice under A.
void createEnterpriseTables(QBDatabase& db) {
    Migration::createTableIfMissing(
        db, QStringLiteral("EnterpriseBranch"),
        {QStringLiteral(
            "CREATE TABLE IF NOT EXISTS 'EnterpriseBranch' ( branch_id char(32) NOT NULL, name varchar(255) "
            "NOT NULL, parent_id char(32), sort_id int(11), employeesCnt int(11), subBranchCnt int(11), "
            "delete_flag tinyint(1) DEFAULT 0, last_update_time int64 DEFAULT 0, reserved1 varchar(200), "
            "reserved2 varchar(200), CONSTRAINT sqlite_autoindex_branch_info PRIMARY KEY (branch_id))")});
    Migration::createTableIfMissing(
        db, QStringLiteral("EnterpriseBranchEmployeesInfo"),
        {QStringLiteral(
            "CREATE TABLE IF NOT EXISTS 'EnterpriseBranchEmployeesInfo' ( branch_id char(32) NOT NULL, email "
            "varchar(32) NOT NULL, is_leader tinyint(1) DEFAULT 0, delete_flag tinyint(1) DEFAULT 0, "
            "last_update_time int64 DEFAULT 0, reserved1 varchar(200), reserved2 varchar(200), reserved3 "
            "varchar(200), CONSTRAINT sqlite_autoindex_branch_emplyoees_info PRIMARY KEY (branch_id, email) )")});
}

// Both columns are NOT NULL, which is why QBAccountConfigTable refuses null texts before writing,
// and its INSERT OR REPLACE relies on configKey being unique.
void createAccountConfigTable(QBDatabase& db) {
    Migration::createTableIfMissing(
        db, QStringLiteral("AccountConfig"),
        {QStringLiteral("CREATE TABLE AccountConfig (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, configKey "
                        "TEXT NOT NULL, configValue TEXT NOT NULL );CREATE UNIQUE INDEX IF NOT EXISTS "
                        "configKey_index ON AccountConfig(configKey);")});
}

// peerId is required but has no unique constraint, so the table itself accepts two conversations
// with the same peer.
void createConversationTable(QBDatabase& db) {
    Migration::createTableIfMissing(
        db, QStringLiteral("IMConversation"),
        {QStringLiteral("CREATE TABLE IMConversation( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, peerId "
                        "varchar(128) NOT NULL, content text, draft TEXT, lastMsgTime REAL, type INTEGER "
                        "DEFAULT 0, unreadCount INTEGER DEFAULT 0, isShield INTEGER DEFAULT 0, onTopTime REAL "
                        "DEFAULT 0, hasUnreadNotice INTEGER DEFAULT 0, state INTEGER DEFAULT 0)")});
}

// messageId is UNIQUE, so a plain insert of a message already stored fails; rows with a NULL
// messageId do not clash with each other.
void createMessageTable(QBDatabase& db) {
    Migration::createTableIfMissing(
        db, QStringLiteral("IMMessage"),
        {QStringLiteral(
             "CREATE TABLE IMMessage( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, messageId varchar(64) "
             "UNIQUE, conversationId INTEGER NOT NULL DEFAULT 0, conversationType INTEGER NOT NULL DEFAULT 0, "
             "type INTEGER NOT NULL DEFAULT 0, fromUserId varchar(64), toId varchar(64), content text, time "
             "REAL, state INTEGER NOT NULL DEFAULT 0, syncId INTEGER NOT NULL DEFAULT 0, isRead INTEGER "
             "DEFAULT 0, isSender INTEGER DEFAULT 0, chat_key text, history_id text, expire INTEGER, usersJosn "
             "text, messagesJson text, summary text, quoteId text, quoteMessage text, recall BOOLEAN NOT NULL "
             "DEFAULT 0, sendMsgId INTEGER DEFAULT 0 )"),
         QStringLiteral("CREATE INDEX `idx_msg_time` ON `IMMessage` (`time` DESC )")});
    // These names must match the CREATE text exactly, including the spelling usersJosn. Changing
    // it in one place only would give the table a second column and leave the stored values in the
    // old one.
    static const std::pair<const char*, const char*> kLaterColumns[] = {
        {"chat_key", "text"},     {"history_id", "text"},   {"expire", "INTEGER"}, {"usersJosn", "text"},
        {"messagesJson", "text"}, {"summary", "text"},      {"quoteId", "text"},   {"quoteMessage", "text"},
    };
    // Each pair fills one statement: {"expire", "INTEGER"} becomes "ALTER TABLE IMMessage add
    // expire INTEGER". On a new table every column is already there, so nothing is altered.
    for (const auto& [column, type] : kLaterColumns) {
        Migration::addColumnIfMissing(
            db, QStringLiteral("IMMessage"), QString::fromLatin1(column),
            QStringLiteral("ALTER TABLE IMMessage add %1 %2").arg(QLatin1String(column), QLatin1String(type)));
    }
    // Pages of one conversation and acknowledgements by packet id stay fast in million-row
    // histories; older files get these indexes at their next open.
    Migration::addIndexIfMissing(
        db, QStringLiteral("idx_msg_conversation_time"),
        QStringLiteral("CREATE INDEX idx_msg_conversation_time ON IMMessage (conversationId, time)"));
    // The columns have to exist before an index can name them, so index steps come after the
    // column steps.
    Migration::addIndexIfMissing(db, QStringLiteral("idx_msg_sendmsgid"),
                                 QStringLiteral("CREATE INDEX idx_msg_sendmsgid ON IMMessage (sendMsgId)"));
}

void createGroupTables(QBDatabase& db) {
    const bool created = Migration::createTableIfMissing(
        db, QStringLiteral("IMGroup"),
        {QStringLiteral("CREATE TABLE IMGroup( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, groupId "
                        "varchar(64), name varchar(128), isSaved tinyint(1), state INTEGER NOT NULL DEFAULT 0, "
                        "avatar text, creator varchar(64), isAdd INTEGER, internal INTEGER, banStatus INTEGER "
                        "DEFAULT 0, notice text)")});
    // As with Contact, a table made a moment ago is complete and skips the column checks.
    if (!created) {
        static const std::pair<const char*, const char*> kLaterColumns[] = {
            {"notice", "text"},        {"creator", "varchar(64)"},          {"isAdd", "INTEGER"},
            {"internal", "INTEGER"},   {"banStatus", "INTEGER DEFAULT 0"},
        };
        // The second text may carry a default as well as a type: banStatus yields "ALTER TABLE
        // IMGroup Add banStatus INTEGER DEFAULT 0", so SQLite reports 0 for rows that existed
        // before. A NOT NULL column added this way would need a non-null default.
        for (const auto& [column, type] : kLaterColumns) {
            Migration::addColumnIfMissing(
                db, QStringLiteral("IMGroup"), QString::fromLatin1(column),
                QStringLiteral("ALTER TABLE IMGroup Add %1 %2").arg(QLatin1String(column), QLatin1String(type)));
        }
    }
    Migration::createTableIfMissing(
        db, QStringLiteral("IMGroupMember"),
        {QStringLiteral("CREATE TABLE IMGroupMember( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, groupId "
                        "INTEGER NOT NULL, userId varchar(64), nickName varchar(64), isOwner tinyint(1) DEFAULT "
                        "0, isAdmin tinyint(1) DEFAULT 0, isBan tinyint(1) DEFAULT 0, joinState int NOT NULL "
                        "DEFAULT 0)")});
    Migration::addColumnIfMissing(db, QStringLiteral("IMGroupMember"), QStringLiteral("isAdmin"),
                                  QStringLiteral("ALTER TABLE IMGroupMember add isAdmin tinyint(1) DEFAULT 0"));
    Migration::addColumnIfMissing(db, QStringLiteral("IMGroupMember"), QStringLiteral("isBan"),
                                  QStringLiteral("ALTER TABLE IMGroupMember add isBan tinyint(1) DEFAULT 0"));
}

// Group changes asked of the server whose follow-up may still be due (added later: older files
// gain it at their next open).
void createGroupChangeTable(QBDatabase& db) {
    // groupId is not unique here, so several changes to one group can wait side by side, each
    // starting with answered at 0.
    Migration::createTableIfMissing(
        db, QStringLiteral("IMGroupChange"),
        {QStringLiteral("CREATE TABLE IMGroupChange( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, groupId "
                        "varchar(64) NOT NULL, cmd INTEGER NOT NULL DEFAULT 0, members text, tips text, tipsId "
                        "varchar(64), answered INTEGER NOT NULL DEFAULT 0, time REAL)")});
}

// An FTS3 table needs an SQLite build with that module. It ignores column types, and SQLite cannot
// add columns to a virtual table, so a new column would mean building the table again.
void createSearchTable(QBDatabase& db) {
    Migration::createTableIfMissing(db, QStringLiteral("VCTSearch"),
                                    {QStringLiteral("CREATE VIRTUAL TABLE VCTSearch USING fts3( id, type, data)")});
}

}  // namespace

QBAccountDatabase::QBAccountDatabase(QString email, QString dataFolder)
    : m_email(std::move(email)), m_dataFolder(std::move(dataFolder)) {
    // SQLite creates a missing file but not a missing folder, so the folder must come first. The
    // path is read from the member because the parameter was moved from.
    QDir().mkpath(m_dataFolder);
    m_queue = QBDatabaseQueue::open(QDir(m_dataFolder).filePath(kFileName), &m_openError);
    // On failure the reason stays in m_openError and no table is touched.
    if (m_queue) {
        createTables(*m_queue);
    }
}

void QBAccountDatabase::createTables(QBDatabaseQueue& queue) {
    // One transaction covers the whole schema, which avoids a separate commit for each statement.
    // The helpers use the connection passed in and need no queue of their own.
    queue.inTransaction([](QBDatabase& db, bool&) {
        createContactTable(db);
        createEnterpriseTables(db);
        createAccountConfigTable(db);
        createConversationTable(db);
        createMessageTable(db);
        createGroupTables(db);
        createGroupChangeTable(db);
        createSearchTable(db);
    });
}

// Copies the database to a second file in the same data folder. The error pointer may be null when
// the database is not open; it is then simply not filled in.
bool QBAccountDatabase::backup(QBError* error) const {
    if (!m_queue) {
        if (error) {
            *error = QBError(QBDatabaseQueue::kErrorDomain, -1,
                             QStringLiteral("The account database is not open"));
        }
        return false;
    }
    return m_queue->backupTo(QDir(m_dataFolder).filePath(kBackupFileName), error);
}
