/*
 * Maps contacts to rows of the Contact table and back. Column constants pair a column name with
 * the getter that supplies its value; lists of them define what each kind of write touches, and
 * the SQL texts and bound values are both built from the same list, so their orders agree. Writes
 * find their row by address, except the note update, which uses the row id. Batches run in one
 * transaction, and simple updates are single statements. Queries for whole contacts build their
 * models in modelWithResultSet, while readEmails serves those that need addresses alone.
 */
#include "storage/QBContactTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "foundation/QBLog.h"
#include "model/contacts/QBContactModel.h"
#include "storage/QBBulkStatement.h"
#include "storage/QBResultSet.h"

namespace {

// Gives the integers 1 and 0, so that flags are written as the same numbers the queries compare
// with.
QVariant flag(bool value) {
    return value ? 1 : 0;
}

// One column a write names, and where its value comes from.
struct Column {
    // Serves both directions: the SQL builders write it into statements and modelWithResultSet
    // reads the column by it, so it must match the table's column name exactly.
    const char* name;
    // A plain function pointer, so the lambdas of the constants below cannot capture anything; the
    // contact is their only input.
    QVariant (*value)(const QBContactModel&);
};

using C = const QBContactModel&;
const Column kEmail{"email", [](C c) { return QVariant(c.account()); }};
const Column kFirstChar{"firstChar", [](C c) { return QVariant(c.pinyinFirstChar()); }};
const Column kDisplayName{"displayName", [](C c) { return QVariant(c.displayName()); }};
const Column kHeadChecksum{"headChecksum", [](C c) { return QVariant(c.headChecksum()); }};
const Column kPinYin{"pinYin", [](C c) { return QVariant(c.pinyin()); }};
const Column kWeights{"weights", [](C c) { return QVariant(c.weights()); }};
const Column kAvatorDefaultColor{"avatorDefaultColor",
                                 [](C c) { return QVariant(c.headDefaultColorStr()); }};
const Column kIsImportant{"isImportant", [](C c) { return flag(c.importantFlag()); }};
const Column kQuillaUser{"quillaUser", [](C c) { return flag(c.quillaFlag()); }};
const Column kDeleteFlag{"deleteFlag", [](C c) { return flag(c.deleteFlag()); }};
const Column kIsCompanyUser{"isCompanyUser", [](C c) { return flag(c.isCompanyUser()); }};
const Column kIsLeader{"isLeader", [](C c) { return flag(c.isLeader()); }};
const Column kCompany{"company", [](C c) { return QVariant(c.personalCompany()); }};
const Column kEnterpriseCompany{"enterpriseCompany",
                                [](C c) { return QVariant(c.enterpriseCompany()); }};
const Column kAddress{"address", [](C c) { return QVariant(c.address()); }};
const Column kPosition{"position", [](C c) { return QVariant(c.position()); }};
const Column kNote{"note", [](C c) { return QVariant(c.note()); }};
const Column kPhone{"phone", [](C c) { return QVariant(c.phoneNumbers()); }};
const Column kGroupId{"groupId", [](C c) { return QVariant(c.groupId()); }};
const Column kNotePhoneNumbers{"notePhoneNumbers",
                               [](C c) { return QVariant(c.notePhoneNumbers()); }};
const Column kNoteDisplayName{"noteDisplayName", [](C c) { return QVariant(c.noteDisplayName()); }};
const Column kEnterpriseUserName{"enterpriseUserName",
                                 [](C c) { return QVariant(c.enterpriseUserName()); }};
// Through the accessor: without a product nickname the column gets the local part.
const Column kQuillaNickName{"quillaNickName", [](C c) { return QVariant(c.quillaNickName()); }};
const Column kEmailNickName{"emailNickName", [](C c) { return QVariant(c.emailNickName()); }};
const Column kMobilePhone{"enterpriseMobile_phone",
                          [](C c) { return QVariant(c.enterpriseMobile_phone()); }};
const Column kWorkPhone{"enterpriseWork_phone",
                        [](C c) { return QVariant(c.enterpriseWork_phone()); }};
const Column kHomePhone{"enterpriseHome_phone",
                        [](C c) { return QVariant(c.enterpriseHome_phone()); }};
const Column kBirthday{"enterpriseBirthday", [](C c) { return QVariant(c.enterpriseBirthday()); }};
const Column kLastUpdateTime{"last_update_time", [](C c) { return QVariant(c.lastUpdateTime()); }};
const Column kSortId{"enterprise_sortId", [](C c) { return QVariant(c.enterpriseSortId()); }};
const Column kTopId{"enterprise_topId", [](C c) { return QVariant(c.enterpriseTopId()); }};
const Column kDepartMent{"enterpriseDepartMent",
                         [](C c) { return QVariant(c.enterpriseDepartMent()); }};

// Every stored field.
const std::vector<Column> kAllColumns = {
    kEmail,
    kFirstChar,
    kDisplayName,
    kHeadChecksum,
    kPinYin,
    kWeights,
    kAvatorDefaultColor,
    kIsImportant,
    kQuillaUser,
    kDeleteFlag,
    kIsCompanyUser,
    kIsLeader,
    kCompany,
    kEnterpriseCompany,
    kAddress,
    kPosition,
    kNote,
    kPhone,
    kGroupId,
    kNotePhoneNumbers,
    kNoteDisplayName,
    kEnterpriseUserName,
    kQuillaNickName,
    kEmailNickName,
    kMobilePhone,
    kWorkPhone,
    kHomePhone,
    kBirthday,
    kLastUpdateTime,
    kSortId,
    kTopId,
    kDepartMent,
};

// What the directory provides; the user's own fields are left out so that they survive a sync.
const std::vector<Column> kDirectoryColumns = {
    kEmail,          kFirstChar,   kDisplayName,
    kHeadChecksum,   kPinYin,      kAvatorDefaultColor,
    kQuillaUser,     kDeleteFlag,  kIsCompanyUser,
    kIsLeader,       kCompany,     kEnterpriseCompany,
    kAddress,        kPosition,    kEnterpriseUserName,
    kQuillaNickName, kMobilePhone, kWorkPhone,
    kHomePhone,      kBirthday,    kLastUpdateTime,
    kSortId,         kTopId,       kDepartMent,
};

// What the directory and the contact detail refresh on a known contact.
const std::vector<Column> kDetailColumns = {
    kHeadChecksum,   kCompany,    kEnterpriseCompany, kIsCompanyUser, kEnterpriseUserName,
    kQuillaNickName, kQuillaUser, kMobilePhone,       kWorkPhone,     kHomePhone,
    kLastUpdateTime, kPinYin,     kFirstChar,         kWeights,       kSortId,
    kTopId,          kDepartMent,
};

// Derived from kDetailColumns, so a column added there is written by both kinds of update.
// Dropping the one time column leaves 16 of the 17. It must stay below kDetailColumns, which has
// to be initialized first.
const std::vector<Column> kDetailColumnsWithoutTime = [] {
    std::vector<Column> columns;
    for (const Column& column : kDetailColumns) {
        if (QLatin1String(column.name) != QLatin1String(kLastUpdateTime.name)) {
            columns.push_back(column);
        }
    }
    return columns;
}();

// Makes one mark per column, in list order: for email and weights the text is "INSERT INTO Contact
// (email, weights) VALUES (?,?)". The values must be bound in that same order.
QString insertStatement(const std::vector<Column>& columns) {
    QStringList names;
    QStringList marks;
    for (const Column& column : columns) {
        names.append(QString::fromLatin1(column.name));
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO Contact (%1) VALUES (%2)")
        .arg(names.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')));
}

// The address in the WHERE clause is one more parameter after those of the columns. With 24
// columns the statement takes 25 values, and a list that contains email binds the address twice.
QString updateByEmailStatement(const std::vector<Column>& columns) {
    QStringList assignments;
    for (const Column& column : columns) {
        assignments.append(QStringLiteral("%1 = ?").arg(QLatin1String(column.name)));
    }
    return QStringLiteral("UPDATE Contact SET %1 WHERE email = ?")
        .arg(assignments.join(QStringLiteral(", ")));
}

// One statement that inserts the row or, for a known address, updates the written columns in
// place (the row keeps its id and every column the write leaves out), and returns the row id.
QString upsertStatement(const std::vector<Column>& columns) {
    QStringList assignments;
    for (const Column& column : columns) {
        // The address is the key on which the conflict was found, so it needs no assignment. For
        // the others "excluded" names the row that failed to go in: weights becomes "weights =
        // excluded.weights".
        if (QLatin1String(column.name) != QLatin1String(kEmail.name)) {
            assignments.append(QStringLiteral("%1 = excluded.%1").arg(QLatin1String(column.name)));
        }
    }
    return insertStatement(columns) +
           QStringLiteral(" ON CONFLICT(email) DO UPDATE SET %1 RETURNING id")
               .arg(assignments.join(QStringLiteral(", ")));
}

// The columns of one kind of write with its statements, built once.
struct Write {
    explicit Write(const std::vector<Column>& writtenColumns)
        : columns(writtenColumns),
          insert(insertStatement(writtenColumns)),
          updateByEmail(updateByEmailStatement(writtenColumns)),
          upsert(upsertStatement(writtenColumns)) {}
    // Kept beside the texts because valuesOf must walk the very list from which the statements
    // were built.
    std::vector<Column> columns;
    QString insert;
    QString updateByEmail;
    QString upsert;
};

// These objects are initialized in the order they are written in this source, so they must stay
// below the lists they copy. The two detail writes are run through updateByEmail only: their lists
// have no email, and a row inserted from them would have no address.
const Write kWriteAll(kAllColumns);
const Write kWriteDirectory(kDirectoryColumns);
const Write kWriteDetail(kDetailColumns);
const Write kWriteDetailWithoutTime(kDetailColumnsWithoutTime);

QVariantList valuesOf(const std::vector<Column>& columns, const QBContactModel& contact) {
    QVariantList values;
    // The extra place is for the address that updateByEmail appends, which spares a second
    // allocation.
    values.reserve(static_cast<qsizetype>(columns.size()) + 1);
    for (const Column& column : columns) {
        values.append(column.value(contact));
    }
    return values;
}

// True means that the statement ran, not that a row was found. upsert looks at db.changes()
// afterwards to tell the two apart.
bool updateByEmail(QBDatabase& db, const Write& write, const QBContactModel& contact) {
    QVariantList values = valuesOf(write.columns, contact);
    values.append(contact.account());
    return db.executeUpdate(write.updateByEmail, values);
}

const QString kSelectAllContacts = QStringLiteral("SELECT * FROM Contact");
// json_each turns the bound JSON array into rows, so one parameter stands for any number of
// addresses. Rows come back in no promised order, and an address listed twice still yields its row
// once.
const QString kSelectByEmailList =
    QStringLiteral("SELECT * FROM Contact WHERE email IN (SELECT value FROM json_each(?))");
// Takes the newest row if several share the address, as can happen in a table without a unique
// index on it.
const QString kSelectIdByEmail =
    QStringLiteral("SELECT id FROM Contact WHERE email = ? ORDER BY id DESC LIMIT 1");

// Writes a contact under its address, updating the existing row in place so that it keeps its
// row id; the id of the row, or 0 when a statement failed.
qint64 upsert(QBDatabase& db, const Write& write, const QBContactModel& contact) {
    if (!updateByEmail(db, write, contact)) {
        return 0;
    }
    // The count belongs to the last statement, so it must be read before anything else runs on
    // this connection.
    if (db.changes() > 0) {
        // An update does not set the last insert id, so the row's id has to be looked up.
        QBResultSet row = db.executeQuery(kSelectIdByEmail, {contact.account()});
        return row.next() ? row.longLongForColumn(QStringLiteral("id")) : 0;
    }
    // Reached only when no row had the address. Here the values match the marks one to one,
    // without the extra address that the update takes.
    if (!db.executeUpdate(write.insert, valuesOf(write.columns, contact))) {
        return 0;
    }
    return db.lastInsertRowId();
}

// A LIKE pattern that matches the text literally; "\" is the escape character.
QString likeLiteral(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_')) {
            escaped.append(QLatin1Char('\\'));
        }
        escaped.append(ch);
    }
    return escaped;
}

}  // namespace

// An empty list can mean a closed database, a failed statement or no match; callers cannot tell
// these apart from the result.
QBContactTable::Contacts QBContactTable::query(const char* operation, const QString& sql,
                                               const QVariantList& values) const {
    if (!isOpen(operation)) {
        return {};
    }
    return readRows(sql, values, modelWithResultSet);
}

// Runs a single statement without a transaction of its own. The result stays false when the
// database is closed, and true says nothing about whether a row matched.
bool QBContactTable::update(const char* operation, const QString& sql, const QVariantList& values) {
    bool ok = false;
    if (!withDatabase([&](QBDatabase& db) { ok = db.executeUpdate(sql, values); })) {
        logClosed(operation);
    }
    return ok;
}

// Runs the same write for each contact within one transaction. Null entries are skipped and do not
// count as failures.
bool QBContactTable::batch(const char* operation, const Contacts& contacts,
                           const std::function<bool(QBDatabase&, QBContactModel&)>& write) {
    if (!isOpen(operation)) {
        return false;
    }
    return inTransaction([&](QBDatabase& db) {
        for (const auto& contact : contacts) {
            if (contact && !write(db, *contact)) {
                // The first failed write ends the loop, and false makes inTransaction give up the
                // whole batch, so the contacts are stored together or not at all.
                return false;
            }
        }
        return true;
    });
}

bool QBContactTable::insertOrReplaceContact(QBContactModel& contact) {
    if (!isOpen("insertOrReplaceContact")) {
        return false;
    }
    // The address is the key by which upsert finds a row, so a contact without one could not be
    // told from another such contact.
    if (contact.account().isEmpty()) {
        QB_LOG_WARN("db",
                    "Contact insertOrReplaceContact: a contact without an address is not stored");
        return false;
    }
    qint64 id = 0;
    const bool ok = inTransaction([&](QBDatabase& db) {
        id = upsert(db, kWriteAll, contact);
        // upsert returns 0 for a failure, so an id of 0 must end the transaction with false.
        return id != 0;
    });
    // The model gets its id only when the transaction has succeeded; otherwise it would name a row
    // that was not kept.
    if (ok) {
        contact.setUid(id);
    }
    return ok;
}

// Does both halves in one call. A caller that wants the conversion done beforehand calls the two
// functions itself and hands the result of the first to the second.
bool QBContactTable::insertOrReplaceEnterpriseContacts(const Contacts& contacts) {
    return insertOrReplacePreparedContacts(prepareEnterpriseContacts(contacts));
}

// Reads the models and converts their values without using the database. The result holds two
// lists in step: row n of the values belongs to contact n, which the later write relies on to hand
// back row ids.
QBContactTable::PreparedContacts QBContactTable::prepareEnterpriseContacts(
    const Contacts& contacts) {
    PreparedContacts prepared{{}, QBBulkRows(static_cast<int>(kWriteDirectory.columns.size()))};
    prepared.contacts.reserve(contacts.size());
    // 256 bytes per contact is only a starting size. For 1000 contacts it reserves 24,000 values
    // and 256,000 bytes, and longer texts make the buffer grow.
    prepared.rows.reserve(contacts.size(), contacts.size() * 256);
    for (const auto& contact : contacts) {
        // A skipped entry must leave out both its values and its contact. Adding just one of them
        // would pair every later row with the wrong model.
        if (!contact) {
            continue;
        }
        if (contact->account().isEmpty()) {
            // Without a key it could only pile up as a duplicate row.
            QB_LOG_WARN("db", "Contact directory entry without an address skipped");
            continue;
        }
        // The values follow the column order of kWriteDirectory, from which the upsert text was
        // built. runRow binds by position alone, so another order would put values into the wrong
        // columns.
        for (const Column& column : kWriteDirectory.columns) {
            prepared.rows.addValue(column.value(*contact));
        }
        prepared.contacts.append(contact);
    }
    return prepared;
}

// Writes what prepareEnterpriseContacts made. The models must not be changed in between: the bulk
// path writes the prepared values, while the row-by-row path reads the models again.
bool QBContactTable::insertOrReplacePreparedContacts(const PreparedContacts& prepared) {
    if (!isOpen("insertOrReplaceEnterpriseContacts")) {
        return false;
    }
    // Ids are gathered apart from the models, one place per contact, and start at 0, which stands
    // for "no row id received".
    std::vector<qint64> ids(static_cast<size_t>(prepared.contacts.size()), 0);
    // The bulk statement lives inside this block, so it is finalized before the transaction is
    // closed.
    const bool ok = inTransaction([&](QBDatabase& db) {
        // A directory writes thousands of rows: one upsert statement, prepared once per batch.
        // A database without the unique address index cannot take it and goes row by row.
        QBBulkStatement bulk(db, kWriteDirectory.upsert);
        for (qsizetype row = 0; row < prepared.contacts.size(); ++row) {
            qint64& id = ids[static_cast<size_t>(row)];
            if (bulk.isValid()) {
                // The upsert ends in RETURNING id, so the id arrives here for an inserted row as
                // well as for an updated one, without a second query.
                if (!bulk.runRow(prepared.rows, row, &id)) {
                    return false;
                }
            } else {
                id = upsert(db, kWriteDirectory, *prepared.contacts.at(row));
            }
            // Covers both paths: the fallback returns 0 for a failure, and after a bulk run 0
            // means that no id came back. Either way the whole batch is given up.
            if (id == 0) {
                return false;
            }
        }
        return true;
    });
    // Only after the commit: a rolled-back batch leaves the models as they were.
    if (ok) {
        for (qsizetype row = 0; row < prepared.contacts.size(); ++row) {
            prepared.contacts.at(row)->setUid(ids[static_cast<size_t>(row)]);
        }
    }
    return ok;
}

// Refreshes the detail columns of the row with this address and leaves the others, such as
// isImportant and the note fields, as they are. An address without a row changes nothing and still
// returns true.
bool QBContactTable::updateModel(const QBContactModel& contact) {
    if (!isOpen("updateModel")) {
        return false;
    }
    return inTransaction([&](QBDatabase& db) { return updateByEmail(db, kWriteDetail, contact); });
}

// Writes the weight alone, so a model whose other fields are out of date cannot overwrite newer
// ones.
bool QBContactTable::updateWeight(const QBContactModel& contact) {
    if (!isOpen("updateWeight")) {
        return false;
    }
    return inTransaction([&](QBDatabase& db) {
        return db.executeUpdate(QStringLiteral("UPDATE Contact SET weights = ? WHERE email = ?"),
                                {contact.weights(), contact.account()});
    });
}

// Marks rows as deleted instead of removing them, so each keeps its id. Importance and weight go
// back to 0, and phone, note name and note phone numbers become NULL. Later writes that set
// deleteFlag to 0 bring the row back without those values.
bool QBContactTable::deleteContacts(const Contacts& contacts) {
    return batch("deleteContacts", contacts, [](QBDatabase& db, const QBContactModel& c) {
        return db.executeUpdate(QStringLiteral("UPDATE Contact SET deleteFlag = ?, isImportant = "
                                               "?, weights = ?, notePhoneNumbers = ?, "
                                               "noteDisplayName = ?, phone = ? WHERE email = ?"),
                                {1, 0, 0, QVariant(), QVariant(), QVariant(), c.account()});
    });
}

// Like updateModel for many contacts, but leaves last_update_time as stored, so this refresh does
// not count as a new update time.
bool QBContactTable::updateContacts(const Contacts& contacts) {
    return batch("updateContacts", contacts, [](QBDatabase& db, const QBContactModel& c) {
        return updateByEmail(db, kWriteDetailWithoutTime, c);
    });
}

// Includes contacts marked as deleted; callers that want live ones must look at the model's delete
// flag.
QBContactTable::Contacts QBContactTable::getContacts() const {
    return query("getContacts", kSelectAllContacts, {});
}

// The limit itself is excluded: with a weight of 0, contacts of weight 0 are left out and those
// from 1 upwards are returned, highest first.
QBContactTable::Contacts QBContactTable::getImportantAndWeightedContactsWithWeight(
    qint64 weight) const {
    return query(
        "getImportantAndWeightedContactsWithWeight",
        QStringLiteral(
            "SELECT * FROM Contact WHERE isImportant = ? AND weights > ? AND deleteFlag = ? "
            "ORDER BY weights DESC"),
        {1, weight, 0});
}

QBContactTable::Contacts QBContactTable::getPersonalContacts() const {
    return query("getPersonalContacts",
                 QStringLiteral("SELECT * FROM Contact WHERE isCompanyUser = ? AND deleteFlag = ?"),
                 {0, 0});
}

// Passing false returns the contacts that are not important. Rows marked as deleted are included
// in both cases.
QBContactTable::Contacts QBContactTable::getImportantContactsWithImportFlag(bool importFlag) const {
    return query("getImportantContactsWithImportFlag",
                 QStringLiteral("SELECT * FROM Contact WHERE isImportant = ?"), {flag(importFlag)});
}

std::shared_ptr<QBContactModel> QBContactTable::getContactModelWithEmail(
    const QString& email) const {
    const Contacts contacts =
        query("getContactModelWithEmail", QStringLiteral("SELECT * FROM Contact WHERE email = ?"),
              {email});
    // Null stands for no match as well as for a closed database. If several rows share the
    // address, the last one read is returned.
    return contacts.isEmpty() ? nullptr : contacts.last();
}

// Also clears deleteFlag, whichever way the importance is set, so a contact marked as deleted
// becomes live again through this call.
bool QBContactTable::updateImportFlagWithEmail(const QString& email, bool importFlag) {
    return update(
        "updateImportFlagWithEmail",
        QStringLiteral("UPDATE Contact SET isImportant = ?, deleteFlag = ? WHERE email = ?"),
        {flag(importFlag), 0, email});
}

bool QBContactTable::updateQuillAFlag(bool quillaFlag, const QString& email) {
    return update("updateQuillAFlag",
                  QStringLiteral("UPDATE Contact SET quillaUser = ? WHERE email = ?"),
                  {flag(quillaFlag), email});
}

bool QBContactTable::updateContactDisplayName(const QString& displayName, const QString& email) {
    return update("updateContactDisplayName",
                  QStringLiteral("UPDATE Contact SET displayName = ? WHERE email = ?"),
                  {displayName, email});
}

bool QBContactTable::updateContactEmailNickName(const QString& emailNickName,
                                                const QString& email) {
    return update("updateContactEmailNickName",
                  QStringLiteral("UPDATE Contact SET emailNickName = ? WHERE email = ?"),
                  {emailNickName, email});
}

// Finds the row by id because the address is among the values being changed, so uid() must hold
// the id of the stored row. The fixed 0 for deleteFlag makes a deleted contact live again.
bool QBContactTable::updateContactWithNoteInfo(const QBContactModel& contact) {
    return update(
        "updateContactWithNoteInfo",
        QStringLiteral(
            "UPDATE Contact SET email = ?, isImportant = ?, weights = ?, notePhoneNumbers = ?, "
            "noteDisplayName = ?, pinYin = ?, firstChar = ?, deleteFlag = ? WHERE id = ?"),
        {contact.account(), flag(contact.importantFlag()), contact.weights(),
         contact.notePhoneNumbers(), contact.noteDisplayName(), contact.pinyin(),
         contact.pinyinFirstChar(), 0, contact.uid()});
}

// Includes employees marked as deleted, unlike getLiveEnterpriseEmails.
QBContactTable::Contacts QBContactTable::getAllEnterpriseEmplyoees() const {
    return query("getAllEnterpriseEmplyoees",
                 QStringLiteral("SELECT * FROM Contact WHERE isCompanyUser = ?"), {1});
}

// Asks for nearly all columns by name, so the queries that feed it select "*". displayName and
// last_update_time are not taken into the model; the stored time is read with
// getContactLastUpdateTimeWithEmail.
std::shared_ptr<QBContactModel> QBContactTable::modelWithResultSet(const QBResultSet& row) {
    auto contact = std::make_shared<QBContactModel>();
    // The names are constants: the result set resolves each once per query.
    const auto textOf = [&row](const char* column) { return row.stringForColumn(column); };
    const auto integerOf = [&row](const char* column) { return row.longLongForColumn(column); };
    const auto flagOf = [&row](const char* column) { return row.boolForColumn(column); };
    // The id has no Column constant because the column lists never write it: SQLite assigns it on
    // insert.
    contact->setUid(integerOf("id"));
    contact->setAccount(textOf(kEmail.name));
    contact->setPinyinFirstChar(textOf(kFirstChar.name));
    contact->setNoteDisplayName(textOf(kNoteDisplayName.name));
    contact->setEnterpriseUserName(textOf(kEnterpriseUserName.name));
    contact->setQuillaNickName(textOf(kQuillaNickName.name));
    contact->setEmailNickName(textOf(kEmailNickName.name));
    contact->setHeadChecksum(textOf(kHeadChecksum.name));
    contact->setPinyin(textOf(kPinYin.name));
    contact->setWeights(integerOf(kWeights.name));
    contact->setEnterpriseSortId(integerOf(kSortId.name));
    contact->setEnterpriseTopId(integerOf(kTopId.name));
    contact->setHeadDefaultColorStr(textOf(kAvatorDefaultColor.name));
    contact->setImportantFlag(flagOf(kIsImportant.name));
    contact->setQuillaFlag(flagOf(kQuillaUser.name));
    contact->setDeleteFlag(flagOf(kDeleteFlag.name));
    contact->setIsCompanyUser(flagOf(kIsCompanyUser.name));
    contact->setIsLeader(flagOf(kIsLeader.name));
    contact->setPersonalCompany(textOf(kCompany.name));
    contact->setEnterpriseCompany(textOf(kEnterpriseCompany.name));
    contact->setAddress(textOf(kAddress.name));
    contact->setPosition(textOf(kPosition.name));
    contact->setNote(textOf(kNote.name));
    contact->setPhoneNumbers(textOf(kPhone.name));
    contact->setGroupId(textOf(kGroupId.name));
    contact->setNotePhoneNumbers(textOf(kNotePhoneNumbers.name));
    contact->setEnterpriseMobile_phone(textOf(kMobilePhone.name));
    contact->setEnterpriseWork_phone(textOf(kWorkPhone.name));
    contact->setEnterpriseHome_phone(textOf(kHomePhone.name));
    contact->setEnterpriseBirthday(textOf(kBirthday.name));
    contact->setEnterpriseDepartMent(textOf(kDepartMent.name));
    return contact;
}

// The "@" before the domain makes the match cover the whole domain part: for "b.org" an address at
// "ab.org" does not match. Escaping keeps an underscore in the domain from matching any character.
QBContactTable::Contacts QBContactTable::getSameDominContactInfoByDomin(
    const QString& domain) const {
    return query("getSameDominContactInfoByDomin",
                 QStringLiteral("SELECT * FROM Contact WHERE email LIKE ? ESCAPE '\\'"),
                 {QString(QStringLiteral("%@") + likeLiteral(domain))});
}

double QBContactTable::getContactLastUpdateTimeWithEmail(const QString& email) const {
    // Stays 0 when the database is closed or the address has no row, so 0 must be read as "no
    // known time".
    double time = 0;
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(
            QStringLiteral("SELECT last_update_time FROM Contact WHERE email = ?"), {email});
        while (rows.next()) {
            time = rows.doubleForColumn(QLatin1String(kLastUpdateTime.name));
        }
    });
    if (!open) {
        logClosed("getContactLastUpdateTimeWithEmail");
    }
    return time;
}

// Sets the flag on all company contacts with one statement. A directory write that follows sets it
// anew for the contacts it carries, since deleteFlag is among its columns; the rest keep what was
// set here.
bool QBContactTable::markEnterpriseStaffAsDeleted(bool deleteFlag) {
    return update("markEnterpriseStaffAsDeleted",
                  QStringLiteral("UPDATE Contact SET deleteFlag = ? WHERE isCompanyUser = ?"),
                  {flag(deleteFlag), 1});
}

// The inner query finds the branch of the employee and the outer one its name. Used as a single
// value, the inner query yields just its first row, and with no row the comparison matches nothing
// and the name stays empty.
QString QBContactTable::fetchEnterpriseBranchNameWithEmail(const QString& email) const {
    QString name;
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(
            QStringLiteral(
                "SELECT name FROM EnterpriseBranch WHERE branch_id = (SELECT branch_id FROM "
                "EnterpriseBranchEmployeesInfo WHERE email = ?)"),
            {email});
        while (rows.next()) {
            name = rows.stringForColumn(QStringLiteral("name"));
        }
    });
    if (!open) {
        logClosed("fetchEnterpriseBranchNameWithEmail");
    }
    return name;
}

QBContactTable::Contacts QBContactTable::getContactsWithEmails(const QStringList& emails) const {
    Contacts contacts;
    // An empty request is answered without touching the database.
    if (emails.isEmpty()) {
        return contacts;
    }
    const bool open = withDatabase([&](QBDatabase& db) {
        // The addresses travel as one JSON array, so every batch runs the same cached
        // statement whatever its size (an "IN (?,?,...)" text per size would pile up).
        const QString list = QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(emails)).toJson(QJsonDocument::Compact));
        QBResultSet rows = db.executeQuery(kSelectByEmailList, {list});
        while (rows.next()) {
            contacts.append(modelWithResultSet(rows));
        }
    });
    if (!open) {
        logClosed("getContactsWithEmails");
    }
    // The result can be shorter than the request and in another order, so callers must match
    // contacts by address and not by position.
    return contacts;
}

// Ordering by row id gives the same sequence on each call as long as the rows stay the same.
QStringList QBContactTable::getLiveEnterpriseEmails() const {
    QStringList emails;
    readEmails(
        "getLiveEnterpriseEmails",
        QStringLiteral("SELECT email FROM Contact WHERE isCompanyUser = ? AND deleteFlag = ? "
                       "ORDER BY id"),
        {1, 0}, [&](const QString& email) { emails.append(email); });
    return emails;
}

// LIMIT 1 lets SQLite stop at the first match, so the cost does not grow with the number of
// contacts.
bool QBContactTable::hasLiveEnterpriseContacts() const {
    bool found = false;
    readEmails("hasLiveEnterpriseContacts",
               QStringLiteral(
                   "SELECT email FROM Contact WHERE isCompanyUser = ? AND deleteFlag = ? LIMIT 1"),
               {1, 0}, [&](const QString&) { found = true; });
    return found;
}

// Covers deleted contacts too. A hash that is missing shows that the address is not stored in that
// spelling, while a hit may be a collision. Callers must hash with qHash and its default seed, as
// here, for the values to agree.
QSet<size_t> QBContactTable::getStoredEmailHashes() const {
    QSet<size_t> hashes;
    readEmails("getStoredEmailHashes", QStringLiteral("SELECT email FROM Contact"), {},
               [&](const QString& email) { hashes.insert(qHash(email)); });
    return hashes;
}

// Calls found once per address while the result set is still open, so the callback should only
// collect. The SQL must return a column named email.
void QBContactTable::readEmails(const char* operation, const QString& sql,
                                const QVariantList& values,
                                const std::function<void(const QString&)>& found) const {
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(sql, values);
        while (rows.next()) {
            const QString email = rows.stringForColumn(kEmail.name);
            // Rows without an address are passed over, so callers never receive an empty text.
            if (!email.isEmpty()) {
                found(email);
            }
        }
    });
    if (!open) {
        logClosed(operation);
    }
}
