/*
 * Checks how contacts are written to, changed in and read from a SQLite table keyed by e-mail
 * address. Tests with a database open a named account queue, build models with the helper
 * functions, write them through the table and compare the models read back; raw SQL is used where
 * a model would hide what the column holds. The main promises are that a row keeps its id through
 * later writes, that a failed batch changes nothing, and that each kind of write touches only its
 * own columns. Models are shared pointers because successful inserts report the row id by setting
 * uid on the model passed in.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "model/contacts/QBContactModel.h"
#include "storage/QBContactTable.h"
#include "storage/QBDepartmentTable.h"
#include "storage/StorageTestDatabase.h"

namespace {

using Contacts = QBContactTable::Contacts;

using QBStorageTest::openAccountQueue;

// Makes every write that touches the address fail, to check that batches roll back whole.
void failWritesOf(QBDatabaseQueue& queue, const QString& email) {
    queue.inDatabase([&](QBDatabase& db) {
        // Creates two triggers, fail_INSERT and fail_UPDATE. RAISE(ABORT) undoes only the
        // statement that fired it and leaves an open transaction open, so undoing the earlier rows
        // of a batch is left to the code under test. The address is pasted into the SQL text, so
        // it must not contain a single quote.
        for (const char* when : {"INSERT", "UPDATE"}) {
            ASSERT_TRUE(
                db.executeStatements(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE %1 ON Contact "
                                                    "WHEN NEW.email = '%2' BEGIN SELECT "
                                                    "RAISE(ABORT, 'injected'); END;")
                                         .arg(QLatin1String(when), email)));
        }
    });
}

// A column of the address's row as SQLite holds it; invalid for NULL or no row.
QVariant rawColumn(QBDatabaseQueue& queue, const QString& email, const QString& column) {
    QVariant value;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet row =
            db.executeQuery(QStringLiteral("SELECT * FROM Contact WHERE email = ?"), {email});
        // The NULL test comes before the read so that a NULL column stays distinguishable from one
        // holding empty text. The value is taken as text whatever the column's type is.
        if (row.next() && !row.columnIsNull(column)) {
            value = row.stringForColumn(column);
        }
    });
    return value;
}

int contactRowCount(QBDatabaseQueue& queue) {
    // Stays -1 if the query yields no row, which no real count can equal, so a failed query is not
    // mistaken for an empty table.
    int count = -1;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet row = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM Contact"));
        if (row.next()) {
            count = row.intForColumn(QStringLiteral("n"));
        }
    });
    return count;
}

// The model fields that live only in memory and are not read back from a row.
const QSet<QString> kMemoryFields = {
    QStringLiteral("uid"),
    QStringLiteral("pinyinShort"),
    QStringLiteral("isSelect"),
    QStringLiteral("cantEdit"),
    QStringLiteral("personalPosition"),
    QStringLiteral("personalDepartMent"),
    QStringLiteral("groupMemberType"),
    QStringLiteral("lastUpdateTime"),
};

// Walks the model's dictionary keys and reads each one as a Qt property, so a key added to the
// model is compared too unless it is listed as a memory field. The trace names the key when a
// comparison fails.
void expectStoredFieldsEqual(const QBContactModel& actual, const QBContactModel& expected) {
    for (const QString& key : QBContactModel::dictionaryKeys()) {
        if (kMemoryFields.contains(key)) {
            continue;
        }
        SCOPED_TRACE(key.toStdString());
        const QVariant a = actual.property(key.toLatin1().constData());
        const QVariant e = expected.property(key.toLatin1().constData());
        EXPECT_EQ(a, e);
        // QString treats null and empty as equal, so the comparison above would accept "" in place
        // of null. Strings therefore get a second check on nullness alone.
        if (e.metaType() == QMetaType::fromType<QString>()) {
            EXPECT_EQ(a.toString().isNull(), e.toString().isNull());
        }
    }
}

// Builds a model with just its address set, then lets the optional callback fill in more. The
// callback runs last, so it could also replace the address. Fields it leaves alone keep the
// model's defaults, which the tests use to tell unset values from written ones.
std::shared_ptr<QBContactModel> contact(const QString& email,
                                        const std::function<void(QBContactModel&)>& fill = {}) {
    auto model = std::make_shared<QBContactModel>();
    model->setAccount(email);
    if (fill) {
        fill(*model);
    }
    return model;
}

// Fills the fields with distinctive values so that a column that is dropped or swapped shows up in
// a comparison. Some also strain the storage: double quotes, a single quote followed by SQL, a
// line break and non-ASCII text.
std::shared_ptr<QBContactModel> everythingSet(const QString& email) {
    return contact(email, [](QBContactModel& c) {
        c.setPinyinFirstChar(QStringLiteral("Z"));
        c.setNoteDisplayName(QStringLiteral("小张 \"quoted\""));
        c.setEnterpriseUserName(QStringLiteral("张三"));
        c.setQuillaNickName(QStringLiteral("zs'); DROP TABLE Contact;--"));
        c.setEmailNickName(QStringLiteral("Zhang San"));
        c.setHeadChecksum(QStringLiteral("avatars/zs"));
        c.setPinyin(QStringLiteral("zhangsan"));
        c.setWeights(77);
        // 4000000000 is above the signed 32-bit limit of 2147483647, so a column or binding
        // narrowed to int would change it. The next value is negative for a similar reason.
        c.setEnterpriseSortId(4000000000);
        c.setEnterpriseTopId(-2);
        c.setHeadDefaultColorStr(QStringLiteral("3bc2b5"));
        c.setImportantFlag(true);
        c.setQuillaFlag(true);
        // The model starts out marked as deleted. A test that needs a live row has to clear this
        // flag before storing it.
        c.setDeleteFlag(true);
        c.setIsCompanyUser(true);
        c.setIsLeader(true);
        c.setPersonalCompany(QStringLiteral("Side"));
        c.setEnterpriseCompany(QStringLiteral("Quill"));
        c.setAddress(QStringLiteral("1 Road"));
        c.setPosition(QStringLiteral("Lead"));
        c.setNote(QStringLiteral("line1\nline2"));
        c.setPhoneNumbers(QStringLiteral("+86 1"));
        c.setGroupId(QStringLiteral("g9"));
        c.setNotePhoneNumbers(QStringLiteral("110"));
        c.setEnterpriseMobile_phone(QStringLiteral("138,139"));
        c.setEnterpriseWork_phone(QStringLiteral("010"));
        c.setEnterpriseHome_phone(QStringLiteral("020"));
        c.setEnterpriseBirthday(QStringLiteral("1990-01-01"));
        c.setEnterpriseDepartMent(QStringLiteral("R&D"));
        // The half second would be lost if the time were stored as a whole number. Field
        // comparisons skip this value, so tests read it through its own lookup.
        c.setLastUpdateTime(1700000000.5);
    });
}

TEST(QBContactTableTest, EveryStoredFieldRoundTrips) {
    auto queue = openAccountQueue(QStringLiteral("contact-roundtrip"));
    ASSERT_TRUE(queue);
    QBContactTable table(queue);
    const std::shared_ptr<QBContactModel> cases[] = {
        everythingSet(QStringLiteral("zs@example.com")),
        contact(QStringLiteral("bare@example.com")),
        contact(QStringLiteral("empty@example.com"),
                [](QBContactModel& c) {
                    // Empty strings are set here while the bare contact leaves the same fields
                    // unset, so the two cases together show that "" and null both survive storage.
                    c.setNote(QStringLiteral(""));
                    c.setNoteDisplayName(QStringLiteral(""));
                    c.setQuillaNickName(QStringLiteral("kept"));
                }),
        contact(QStringLiteral("o'brien\"@example.com"),
                [](QBContactModel& c) { c.setWeights(-5); }),
        contact(QStringLiteral("张三@例子.cn"),
                [](QBContactModel& c) { c.setEnterpriseUserName(QStringLiteral("张三")); }),
    };
    for (const auto& model : cases) {
        SCOPED_TRACE(model->account().toStdString());
        ASSERT_TRUE(table.insertOrReplaceContact(*model));
        // The insert writes the new row's id into the model it was given. The read below must
        // report that same id.
        EXPECT_GT(model->uid(), 0);
        const auto stored = table.getContactModelWithEmail(model->account());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->uid(), model->uid());
        expectStoredFieldsEqual(*stored, *model);
        // Written, not read back: the display name and the update time.
        EXPECT_EQ(rawColumn(*queue, model->account(), QStringLiteral("displayName")).toString(),
                  model->displayName());
        // The update time has a lookup of its own because the model read back does not carry it.
        EXPECT_DOUBLE_EQ(table.getContactLastUpdateTimeWithEmail(model->account()),
                         model->lastUpdateTime());
    }
    // The first contact was stored with its delete flag set and still counts, so the full list
    // does not filter out deleted rows.
    EXPECT_EQ(table.getContacts().size(), std::size(cases));
}

TEST(QBContactTableTest, ProductNicknameColumnGetsTheLocalPartWhenUnset) {
    auto queue = openAccountQueue(QStringLiteral("contact-nick"));
    QBContactTable table(queue);
    auto model = contact(QStringLiteral("carol@example.com"));
    ASSERT_TRUE(table.insertOrReplaceContact(*model));
    EXPECT_EQ(rawColumn(*queue, model->account(), QStringLiteral("quillaNickName")).toString(),
              QStringLiteral("carol"));
    EXPECT_EQ(rawColumn(*queue, model->account(), QStringLiteral("displayName")).toString(),
              QStringLiteral("carol"));
    EXPECT_EQ(table.getContactModelWithEmail(model->account())->displayName(),
              QStringLiteral("carol"));
}

TEST(QBContactTableTest, StoringAKnownAddressUpdatesTheRowInPlace) {
    auto queue = openAccountQueue(QStringLiteral("contact-upsert"));
    QBContactTable table(queue);
    auto first = everythingSet(QStringLiteral("a@example.com"));
    auto other = contact(QStringLiteral("b@example.com"));
    ASSERT_TRUE(table.insertOrReplaceContact(*first));
    // The second row is stored after the first so that deleting and reinserting the first would
    // normally give it a higher id, which the id checks below would notice.
    ASSERT_TRUE(table.insertOrReplaceContact(*other));
    const qint64 id = first->uid();

    auto again = contact(QStringLiteral("a@example.com"),
                         [](QBContactModel& c) { c.setNote(QStringLiteral("new")); });
    ASSERT_TRUE(table.insertOrReplaceContact(*again));
    EXPECT_EQ(again->uid(), id);
    const auto stored = table.getContactModelWithEmail(QStringLiteral("a@example.com"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uid(), id);
    expectStoredFieldsEqual(*stored, *again);  // every field written, also the cleared ones
    // Three writes have gone to two addresses, so a third row would mean the known address was
    // added again.
    EXPECT_EQ(contactRowCount(*queue), 2);

    // A model carrying a stale uid learns the row's id.
    auto stale = contact(QStringLiteral("b@example.com"), [](QBContactModel& c) { c.setUid(999); });
    ASSERT_TRUE(table.insertOrReplaceContact(*stale));
    // The stale uid of 999 must neither select a row nor be written as its id; the address alone
    // decides which row is meant.
    EXPECT_EQ(stale->uid(), other->uid());
}

TEST(QBContactTableTest, DirectorySyncKeepsTheUsersOwnFieldsAndTheRowId) {
    auto queue = openAccountQueue(QStringLiteral("contact-directory"));
    QBContactTable table(queue);
    auto personal = everythingSet(QStringLiteral("known@example.com"));
    // This model carries a set delete flag, and the repeated write below stores it again. The row
    // is therefore marked as deleted when the sync runs, which gives the later expectation of a
    // cleared flag something to prove.
    ASSERT_TRUE(table.insertOrReplaceContact(*personal));
    ASSERT_TRUE(table.deleteContacts({contact(QStringLiteral("known@example.com"))}));
    ASSERT_TRUE(table.insertOrReplaceContact(*personal));  // the user's fields back
    const qint64 id = personal->uid();

    // What the directory knows: other names and data, none of the user's own fields.
    const auto fromDirectory = [](const QString& email) {
        return contact(email, [](QBContactModel& c) {
            c.setEnterpriseUserName(QStringLiteral("Directory Name"));
            c.setQuillaNickName(QStringLiteral("dn"));
            c.setPinyinFirstChar(QStringLiteral("D"));
            c.setPinyin(QStringLiteral("DN"));
            c.setHeadChecksum(QStringLiteral("avatars/dn"));
            c.setHeadDefaultColorStr(QStringLiteral("ff5d5d"));
            c.setIsCompanyUser(true);
            c.setQuillaFlag(true);
            c.setEnterpriseCompany(QStringLiteral("Directory Co"));
            c.setEnterpriseMobile_phone(QStringLiteral(""));
            c.setEnterpriseDepartMent(QStringLiteral("Ops"));
            c.setEnterpriseSortId(5);
            c.setEnterpriseTopId(6);
            c.setLastUpdateTime(1800000000.0);
            // The directory's model holds none of these; they must not reach the row.
            c.setWeights(0);
            c.setImportantFlag(false);
        });
    };
    auto known = fromDirectory(QStringLiteral("known@example.com"));
    auto fresh = fromDirectory(QStringLiteral("fresh@example.com"));
    // One batch mixes an address that has a row with one that has none, so both the update and the
    // insert path run in a single call. Each model must receive the id of its own row, not the
    // last id inserted.
    ASSERT_TRUE(table.insertOrReplaceEnterpriseContacts({known, fresh}));
    EXPECT_EQ(known->uid(), id);
    EXPECT_GT(fresh->uid(), id);

    const auto stored = table.getContactModelWithEmail(QStringLiteral("known@example.com"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uid(), id);
    // Expected values are compared as QVariant. The first entries are the user's own fields and
    // must equal what was stored before; the rest follow the directory. personalCompany belongs to
    // the second group: the directory model leaves it unset, so the earlier "Side" is replaced by
    // null. The mobile number likewise goes from "138,139" to an empty string.
    const struct {
        const char* field;
        QVariant expected;
    } kept[] = {
        {"noteDisplayName", personal->noteDisplayName()},
        {"importantFlag", true},
        {"note", personal->note()},
        {"phoneNumbers", personal->phoneNumbers()},
        {"notePhoneNumbers", personal->notePhoneNumbers()},
        {"weights", personal->weights()},
        {"emailNickName", personal->emailNickName()},
        {"groupId", personal->groupId()},
        // ... while the directory's fields are replaced.
        {"enterpriseUserName", QStringLiteral("Directory Name")},
        {"quillaNickName", QStringLiteral("dn")},
        {"pinyin", QStringLiteral("DN")},
        {"headChecksum", QStringLiteral("avatars/dn")},
        {"enterpriseCompany", QStringLiteral("Directory Co")},
        {"enterpriseMobile_phone", QStringLiteral("")},
        {"enterpriseDepartMent", QStringLiteral("Ops")},
        {"enterpriseSortId", qint64(5)},
        {"deleteFlag", false},
        {"personalCompany", QVariant(QString())},
    };
    for (const auto& field : kept) {
        SCOPED_TRACE(field.field);
        EXPECT_EQ(stored->property(field.field), field.expected);
    }

    // A new row holds the defaults of the fields the directory does not name.
    const auto added = table.getContactModelWithEmail(QStringLiteral("fresh@example.com"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->weights(), 0);
    EXPECT_FALSE(added->importantFlag());
    EXPECT_TRUE(added->note().isNull());
    EXPECT_TRUE(added->noteDisplayName().isNull());
    EXPECT_TRUE(added->emailNickName().isNull());
    // Unlike the text fields above, an unset group id is stored as "0" and not as null.
    EXPECT_EQ(added->groupId(), QStringLiteral("0"));
    EXPECT_EQ(contactRowCount(*queue), 2);
}

TEST(QBContactTableTest, DirectoryWritesWorkWithoutTheUniqueAddressIndex) {
    // A file whose index was lost cannot take the one-statement upsert; rows are written one
    // by one and still keep their ids.
    auto queue = openAccountQueue(QStringLiteral("contact-no-index"));
    queue->inDatabase([](QBDatabase& db) {
        // The lambda returns nothing, as gtest's ASSERT macros require, and a failed assertion
        // leaves just the lambda, not the test.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP INDEX email_index")));
    });
    QBContactTable table(queue);
    auto first = contact(QStringLiteral("a@example.com"),
                         [](QBContactModel& c) { c.setEnterpriseUserName(QStringLiteral("A")); });
    ASSERT_TRUE(table.insertOrReplaceEnterpriseContacts({first}));
    const qint64 id = first->uid();
    EXPECT_GT(id, 0);
    auto again = contact(QStringLiteral("a@example.com"),
                         [](QBContactModel& c) { c.setEnterpriseUserName(QStringLiteral("A2")); });
    ASSERT_TRUE(table.insertOrReplaceEnterpriseContacts({again}));
    EXPECT_EQ(again->uid(), id);
    // With the index gone, the database itself no longer prevents a second row for the same
    // address. A count of one shows that the write looked for the existing row first.
    EXPECT_EQ(contactRowCount(*queue), 1);
    EXPECT_EQ(table.getContactModelWithEmail(QStringLiteral("a@example.com"))->enterpriseUserName(),
              QStringLiteral("A2"));
}

TEST(QBContactTableTest, ContactsWithoutAnAddressAreNotStored) {
    auto queue = openAccountQueue(QStringLiteral("contact-no-address"));
    QBContactTable table(queue);
    // Both a null and an empty address count as missing. The single write reports failure, whereas
    // a batch skips such a contact, stores the others and still succeeds.
    for (const QString& missing : {QString(), QStringLiteral("")}) {
        auto keyless = contact(missing, [](QBContactModel& c) { c.setNote(QStringLiteral("n")); });
        EXPECT_FALSE(table.insertOrReplaceContact(*keyless));
        auto valid = contact(QStringLiteral("v@example.com"));
        EXPECT_TRUE(table.insertOrReplaceEnterpriseContacts({keyless, valid}));
        // A skipped contact keeps uid 0, which is how a caller can tell it was not stored even
        // though the batch returned true.
        EXPECT_EQ(keyless->uid(), 0);
        EXPECT_GT(valid->uid(), 0);
    }
    // The valid address is written once in each round and lands on the same row, so one row
    // remains after two rounds.
    EXPECT_EQ(contactRowCount(*queue), 1);
}

TEST(QBContactTableTest, BatchWritesAreAllOrNothing) {
    auto queue = openAccountQueue(QStringLiteral("contact-batch"));
    QBContactTable table(queue);
    auto existing = everythingSet(QStringLiteral("old@example.com"));
    ASSERT_TRUE(table.insertOrReplaceContact(*existing));
    // The failing address has a row, so that the updates reach the trigger too.
    ASSERT_TRUE(table.insertOrReplaceContact(*contact(QStringLiteral("fail@example.com"))));
    failWritesOf(*queue, QStringLiteral("fail@example.com"));

    // The snapshot is taken once, and every case is compared with it. This works because a correct
    // failure leaves nothing behind for the next case to start from.
    const auto before = table.getContactModelWithEmail(existing->account());
    auto added = contact(QStringLiteral("new@example.com"));
    auto changed = contact(existing->account(),
                           [](QBContactModel& c) { c.setEnterpriseUserName(QStringLiteral("X")); });
    auto failing = contact(QStringLiteral("fail@example.com"));

    using Batch = std::function<bool(QBContactTable&, const Contacts&)>;
    const struct {
        const char* label;
        Batch write;
    } cases[] = {
        {"directory upsert",
         [](QBContactTable& t, const Contacts& c) {
             return t.insertOrReplaceEnterpriseContacts(c);
         }},
        {"soft delete", [](QBContactTable& t, const Contacts& c) { return t.deleteContacts(c); }},
        {"detail update", [](QBContactTable& t, const Contacts& c) { return t.updateContacts(c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The failing contact comes last, so a batch written in order has already touched the
        // other two when the trigger fires, and those changes have to be undone.
        EXPECT_FALSE(c.write(table, {added, changed, failing}));
        // Ids must not be handed out for rows that were rolled back; a uid left on the model would
        // point to a row that does not exist or was not changed.
        EXPECT_EQ(added->uid(), 0);
        EXPECT_EQ(changed->uid(), 0);
        EXPECT_FALSE(table.getContactModelWithEmail(QStringLiteral("new@example.com")));
        const auto after = table.getContactModelWithEmail(existing->account());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->toDictionary(), before->toDictionary());
        EXPECT_EQ(contactRowCount(*queue), 2);
    }
    // The single write hits the same trigger and must also leave uid at 0, although this address
    // does have a row.
    EXPECT_FALSE(table.insertOrReplaceContact(*failing));
    EXPECT_EQ(failing->uid(), 0);
}

TEST(QBContactTableTest, SoftDeleteKeepsTheRowAndALaterWriteRevivesIt) {
    auto queue = openAccountQueue(QStringLiteral("contact-delete"));
    QBContactTable table(queue);

    using Revive = std::function<bool(QBContactTable&, QBContactModel&)>;
    // Each entry is a different way to bring a deleted contact back. Clearing the important mark
    // revives it just as setting it does. The directory case builds a separate model, so it has to
    // find the row by address. The full write stores the delete flag it is given, which is why its
    // callback clears the flag itself.
    const struct {
        const char* label;
        Revive revive;
    } revivals[] = {
        {"marking important",
         [](QBContactTable& t, QBContactModel& c) {
             return t.updateImportFlagWithEmail(c.account(), true);
         }},
        {"unmarking important",
         [](QBContactTable& t, QBContactModel& c) {
             return t.updateImportFlagWithEmail(c.account(), false);
         }},
        {"remark edit",
         [](QBContactTable& t, QBContactModel& c) { return t.updateContactWithNoteInfo(c); }},
        {"directory sync",
         [](QBContactTable& t, QBContactModel& c) {
             auto fromDirectory =
                 contact(c.account(), [](QBContactModel& m) { m.setIsCompanyUser(true); });
             return t.insertOrReplaceEnterpriseContacts({fromDirectory});
         }},
        {"full write",
         [](QBContactTable& t, QBContactModel& c) {
             c.setDeleteFlag(false);
             return t.insertOrReplaceContact(c);
         }},
    };
    for (const auto& r : revivals) {
        SCOPED_TRACE(r.label);
        auto model = everythingSet(
            QStringLiteral("%1@example.com").arg(QString::fromLatin1(r.label).split(' ').first()));
        // The filled model is marked as deleted by default. Clearing that makes the deletion below
        // the step that sets the flag.
        model->setDeleteFlag(false);
        ASSERT_TRUE(table.insertOrReplaceContact(*model));
        const qint64 id = model->uid();

        // Deleting marks the row and clears the importance, the weight, the remark name and both
        // phone fields. The checks that follow hold it to that list and to keeping the row id.
        ASSERT_TRUE(table.deleteContacts({model}));
        const auto deleted = table.getContactModelWithEmail(model->account());
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->uid(), id);
        EXPECT_TRUE(deleted->deleteFlag());
        EXPECT_FALSE(deleted->importantFlag());
        EXPECT_EQ(deleted->weights(), 0);
        EXPECT_TRUE(deleted->notePhoneNumbers().isNull());
        EXPECT_TRUE(deleted->noteDisplayName().isNull());
        EXPECT_TRUE(deleted->phoneNumbers().isNull());
        EXPECT_EQ(deleted->note(), model->note());  // the rest stays
        EXPECT_EQ(deleted->enterpriseUserName(), model->enterpriseUserName());
        // The full list still returns deleted contacts, so callers that want live ones have to
        // test the flag.
        bool listed = false;
        for (const auto& row : table.getContacts()) {
            listed = listed || row->account() == model->account();
        }
        EXPECT_TRUE(listed);

        ASSERT_TRUE(r.revive(table, *model));
        const auto revived = table.getContactModelWithEmail(model->account());
        ASSERT_TRUE(revived);
        EXPECT_FALSE(revived->deleteFlag());
        // Revival reuses the old row. A new id would break whatever refers to the contact by its
        // row id.
        EXPECT_EQ(revived->uid(), id);
    }
    EXPECT_EQ(contactRowCount(*queue), static_cast<int>(std::size(revivals)));
}

TEST(QBContactTableTest, UpdatesWriteTheirColumnsOnly) {
    auto queue = openAccountQueue(QStringLiteral("contact-updates"));
    QBContactTable table(queue);
    auto original = everythingSet(QStringLiteral("u@example.com"));
    ASSERT_TRUE(table.insertOrReplaceContact(*original));

    // The values differ from those of the original in every field checked below, so a column that
    // was not written cannot pass by coincidence.
    auto change = contact(original->account(), [](QBContactModel& c) {
        c.setHeadChecksum(QStringLiteral("k2"));
        c.setPersonalCompany(QStringLiteral("C2"));
        c.setEnterpriseCompany(QStringLiteral("E2"));
        c.setIsCompanyUser(false);
        c.setEnterpriseUserName(QStringLiteral("N2"));
        c.setQuillaNickName(QStringLiteral("q2"));
        c.setQuillaFlag(false);
        c.setEnterpriseMobile_phone(QStringLiteral("m2"));
        c.setEnterpriseWork_phone(QStringLiteral("w2"));
        c.setEnterpriseHome_phone(QStringLiteral("h2"));
        c.setLastUpdateTime(42.5);
        c.setPinyin(QStringLiteral("p2"));
        c.setPinyinFirstChar(QStringLiteral("P"));
        c.setWeights(2);
        c.setEnterpriseSortId(22);
        c.setEnterpriseTopId(23);
        c.setEnterpriseDepartMent(QStringLiteral("D2"));
        // Not written by these updates.
        c.setNote(QStringLiteral("not written"));
        c.setNoteDisplayName(QStringLiteral("not written"));
    });
    // Both calls write the same contact columns and differ in one: the single-model update also
    // stores the update time, while the list update leaves it alone.
    const struct {
        const char* label;
        std::function<bool()> update;
        bool writesTime;
    } cases[] = {
        {"one model", [&] { return table.updateModel(*change); }, true},
        {"a list", [&] { return table.updateContacts({change}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Restores the full original row, so the second case does not start from columns already
        // changed by the first.
        ASSERT_TRUE(table.insertOrReplaceContact(*original));
        ASSERT_TRUE(c.update());
        const auto stored = table.getContactModelWithEmail(original->account());
        ASSERT_TRUE(stored);
        for (const char* field :
             {"headChecksum", "personalCompany", "enterpriseCompany", "isCompanyUser",
              "enterpriseUserName", "quillaNickName", "quillaFlag", "enterpriseMobile_phone",
              "enterpriseWork_phone", "enterpriseHome_phone", "pinyin", "pinyinFirstChar",
              "weights", "enterpriseSortId", "enterpriseTopId", "enterpriseDepartMent"}) {
            EXPECT_EQ(stored->property(field), change->property(field)) << field;
        }
        for (const char* field :
             {"note", "noteDisplayName", "emailNickName", "importantFlag", "phoneNumbers"}) {
            EXPECT_EQ(stored->property(field), original->property(field)) << field;
        }
        // After the single update the time is 42.5; after the list update it is still the original
        // 1700000000.5.
        EXPECT_DOUBLE_EQ(table.getContactLastUpdateTimeWithEmail(original->account()),
                         c.writesTime ? 42.5 : original->lastUpdateTime());
    }

    ASSERT_TRUE(table.insertOrReplaceContact(*original));
    // The changed model still holds "not written" as its note. If the weight update wrote more
    // than the weight, the note check would show it.
    change->setWeights(99);
    ASSERT_TRUE(table.updateWeight(*change));
    EXPECT_EQ(table.getContactModelWithEmail(original->account())->weights(), 99);
    EXPECT_EQ(table.getContactModelWithEmail(original->account())->note(), original->note());
}

TEST(QBContactTableTest, SingleFieldUpdatesReachOnlyTheirAddress) {
    auto queue = openAccountQueue(QStringLiteral("contact-single"));
    QBContactTable table(queue);
    auto target = contact(QStringLiteral("t@example.com"));
    // The bystander has its fields filled, so an update lacking its address condition would alter
    // something visible. Its whole dictionary is compared at the end.
    auto bystander = everythingSet(QStringLiteral("b@example.com"));
    ASSERT_TRUE(table.insertOrReplaceContact(*target));
    ASSERT_TRUE(table.insertOrReplaceContact(*bystander));
    const QVariantMap bystanderBefore =
        table.getContactModelWithEmail(bystander->account())->toDictionary();

    // The new value comes first and the address second in this group of calls. Both are strings in
    // the name updates, so swapping them would still compile.
    ASSERT_TRUE(table.updateQuillAFlag(true, target->account()));
    EXPECT_TRUE(table.getContactModelWithEmail(target->account())->quillaFlag());
    ASSERT_TRUE(table.updateQuillAFlag(false, target->account()));
    EXPECT_FALSE(table.getContactModelWithEmail(target->account())->quillaFlag());

    ASSERT_TRUE(table.updateContactDisplayName(QStringLiteral("Shown"), target->account()));
    // The display name is not read back into the model, so the column has to be inspected
    // directly.
    EXPECT_EQ(rawColumn(*queue, target->account(), QStringLiteral("displayName")).toString(),
              QStringLiteral("Shown"));
    ASSERT_TRUE(table.updateContactEmailNickName(QStringLiteral("Mail Name"), target->account()));
    EXPECT_EQ(table.getContactModelWithEmail(target->account())->emailNickName(),
              QStringLiteral("Mail Name"));
    // A null name is accepted here and clears the stored one instead of being refused.
    ASSERT_TRUE(table.updateContactEmailNickName(QString(), target->account()));
    EXPECT_TRUE(table.getContactModelWithEmail(target->account())->emailNickName().isNull());

    // The remark edit is addressed by row id and may change the address.
    auto edited = table.getContactModelWithEmail(target->account());
    edited->setAccount(QStringLiteral("renamed@example.com"));
    edited->setImportantFlag(true);
    edited->setWeights(12);
    edited->setNotePhoneNumbers(QStringLiteral("555"));
    edited->setNoteDisplayName(QStringLiteral("Remark"));
    edited->setPinyin(QStringLiteral("remark"));
    edited->setPinyinFirstChar(QStringLiteral("R"));
    ASSERT_TRUE(table.updateContactWithNoteInfo(*edited));
    // The old address must be gone and the new one must have the same id, which shows that the row
    // was renamed and not copied.
    EXPECT_FALSE(table.getContactModelWithEmail(target->account()));
    const auto renamed = table.getContactModelWithEmail(QStringLiteral("renamed@example.com"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->uid(), target->uid());
    for (const char* field : {"importantFlag", "weights", "notePhoneNumbers", "noteDisplayName",
                              "pinyin", "pinyinFirstChar"}) {
        EXPECT_EQ(renamed->property(field), edited->property(field)) << field;
    }

    EXPECT_EQ(table.getContactModelWithEmail(bystander->account())->toDictionary(),
              bystanderBefore);
    // Addresses are compared exactly.
    EXPECT_FALSE(table.getContactModelWithEmail(QStringLiteral("B@example.com")));
    // A null address matches no row and gives no model.
    EXPECT_FALSE(table.getContactModelWithEmail(QString()));
}

TEST(QBContactTableTest, ListQueriesFilterAndOrder) {
    auto queue = openAccountQueue(QStringLiteral("contact-lists"));
    QBContactTable table(queue);
    struct Row {
        const char* email;
        bool important;
        qint64 weights;
        bool deleted;
        bool company;
    };
    const Row rows[] = {
        {"heavy@x.com", true, 90, false, false},  {"light@x.com", true, 51, false, true},
        {"edge@x.com", true, 50, false, false},   {"gone@x.com", true, 95, true, false},
        {"plain@x.com", false, 80, false, false}, {"staff@x.com", false, 0, false, true},
        {"oldstaff@x.com", false, 0, true, true}, {"mid@x.com", true, 70, false, false},
    };
    for (const Row& row : rows) {
        auto model = contact(QString::fromLatin1(row.email), [&row](QBContactModel& c) {
            c.setImportantFlag(row.important);
            c.setWeights(row.weights);
            c.setDeleteFlag(row.deleted);
            c.setIsCompanyUser(row.company);
        });
        ASSERT_TRUE(table.insertOrReplaceContact(*model));
    }
    const auto emails = [](const Contacts& contacts) {
        QStringList list;
        for (const auto& c : contacts) {
            list.append(c->account());
        }
        return list;
    };
    // Used for the lists whose order is not being checked. The frequent lists and the full list
    // are compared as returned, since their order is part of the expectation.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    const struct {
        const char* label;
        QStringList actual;
        QStringList expected;
    } cases[] = {
        {"frequent, heaviest first",
         emails(table.getImportantAndWeightedContactsWithWeight(QBContactModel::kFrequentWeight)),
         {"heavy@x.com", "mid@x.com", "light@x.com"}},
        {"frequent above 75",
         emails(table.getImportantAndWeightedContactsWithWeight(75)),
         {"heavy@x.com"}},
        {"personal",
         sorted(emails(table.getPersonalContacts())),
         {"edge@x.com", "heavy@x.com", "mid@x.com", "plain@x.com"}},
        {"important",
         sorted(emails(table.getImportantContactsWithImportFlag(true))),
         {"edge@x.com", "gone@x.com", "heavy@x.com", "light@x.com", "mid@x.com"}},
        {"not important",
         sorted(emails(table.getImportantContactsWithImportFlag(false))),
         {"oldstaff@x.com", "plain@x.com", "staff@x.com"}},
        {"directory, deleted included",
         sorted(emails(table.getAllEnterpriseEmplyoees())),
         {"light@x.com", "oldstaff@x.com", "staff@x.com"}},
        {"everything in table order",
         emails(table.getContacts()),
         {"heavy@x.com", "light@x.com", "edge@x.com", "gone@x.com", "plain@x.com", "staff@x.com",
          "oldstaff@x.com", "mid@x.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.actual, c.expected);
    }

    ASSERT_TRUE(table.markEnterpriseStaffAsDeleted(true));
    // The directory list includes deleted rows, so the staff just marked are still there to be
    // checked.
    for (const auto& staff : table.getAllEnterpriseEmplyoees()) {
        EXPECT_TRUE(staff->deleteFlag()) << staff->account().toStdString();
    }
    EXPECT_FALSE(table.getContactModelWithEmail(QStringLiteral("plain@x.com"))->deleteFlag());
    ASSERT_TRUE(table.markEnterpriseStaffAsDeleted(false));
    EXPECT_FALSE(table.getContactModelWithEmail(QStringLiteral("oldstaff@x.com"))->deleteFlag());
    EXPECT_TRUE(table.getContactModelWithEmail(QStringLiteral("gone@x.com"))->deleteFlag());
}

TEST(QBContactTableTest, SameDomainLookupTakesTheDomainLiterally) {
    auto queue = openAccountQueue(QStringLiteral("contact-domain"));
    QBContactTable table(queue);
    // Many addresses are near misses for a LIKE pattern built from the raw domain: "my_host.com"
    // would also match myXhost.com, and "100%.com" would match 1000.com. Others put the domain in
    // a subdomain, in the local part or before a further suffix.
    for (const char* email :
         {"a@example.com", "b@EXAMPLE.com", "c@sub.example.com", "d@exampleXcom", "e@my_host.com",
          "f@myXhost.com", "g@100%.com", "h@1000.com", "i@back\\slash.com", "j@backXslash.com",
          "example.com@other.org", "k@example.com.evil", "l@%.com", "m@z"}) {
        ASSERT_TRUE(table.insertOrReplaceContact(*contact(QString::fromLatin1(email))));
    }
    // Letter case is ignored, but %, _ and the backslash have no special meaning. Unescaped, "%"
    // would return every contact and "_" would match the one-letter domain of m@z; both must find
    // nothing.
    const struct {
        QString domain;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("example.com"), {"a@example.com", "b@EXAMPLE.com"}},
        {QStringLiteral("Example.COM"), {"a@example.com", "b@EXAMPLE.com"}},
        {QStringLiteral("my_host.com"), {"e@my_host.com"}},
        {QStringLiteral("100%.com"), {"g@100%.com"}},
        {QStringLiteral("%"), {}},
        {QStringLiteral("_"), {}},
        {QStringLiteral("%.com"), {"l@%.com"}},
        {QStringLiteral("back\\slash.com"), {"i@back\\slash.com"}},
        {QStringLiteral("nowhere.org"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain.toStdString());
        QStringList found;
        for (const auto& model : table.getSameDominContactInfoByDomin(c.domain)) {
            found.append(model->account());
        }
        // Results are sorted before comparing because the order of this lookup is not part of the
        // check.
        found.sort();
        EXPECT_EQ(found, c.expected);
    }
}

TEST(QBContactTableTest, LastUpdateTimeAndBranchNameLookups) {
    auto queue = openAccountQueue(QStringLiteral("contact-lookups"));
    QBContactTable table(queue);
    QBDepartmentTable departments(queue);
    auto model = contact(QStringLiteral("t@example.com"),
                         [](QBContactModel& c) { c.setLastUpdateTime(1234.75); });
    ASSERT_TRUE(table.insertOrReplaceContact(*model));
    EXPECT_DOUBLE_EQ(table.getContactLastUpdateTimeWithEmail(model->account()), 1234.75);
    // An unknown address gives 0.0 and not an error, so a caller cannot tell it from a contact
    // whose stored time is zero.
    EXPECT_EQ(table.getContactLastUpdateTimeWithEmail(QStringLiteral("none@example.com")), 0.0);

    QBBranchInfo branch;
    branch.setBranchId(QStringLiteral("b1"));
    branch.setName(QStringLiteral("研发部"));
    QBBranchInfo second;
    second.setBranchId(QStringLiteral("b2"));
    second.setName(QStringLiteral("Sales"));
    // The name is reached in two steps: the address leads to a link, and the link's branch id
    // leads to the branch. Two branches with different names are stored so that a lookup that
    // ignored the id would return the wrong one.
    ASSERT_TRUE(departments.updateBranchWithBranchList({branch, second}));
    QBBranchEmplyoeeInfo link;
    link.setBranch_id(QStringLiteral("b1"));
    link.setEmail(model->account());
    QBBranchEmplyoeeInfo otherLink;
    otherLink.setBranch_id(QStringLiteral("b2"));
    otherLink.setEmail(QStringLiteral("s@example.com"));
    ASSERT_TRUE(departments.updateBranchEmployeeWithBranchEmplyoeeList({link, otherLink}));

    const struct {
        QString email;
        QString branchName;
    } cases[] = {
        {model->account(), QStringLiteral("研发部")},
        {QStringLiteral("s@example.com"), QStringLiteral("Sales")},
        {QStringLiteral("nobody@example.com"), QString()},
    };
    for (const auto& c : cases) {
        const QString name = table.fetchEnterpriseBranchNameWithEmail(c.email);
        EXPECT_EQ(name, c.branchName);
        // An address without a link must give a null name. The equality check alone would also
        // accept an empty one.
        EXPECT_EQ(name.isNull(), c.branchName.isNull());
    }
}

TEST(QBContactTableTest, WithoutADatabaseWritesFailAndReadsAreEmpty) {
    QBContactTable table(nullptr);
    auto model = everythingSet(QStringLiteral("a@example.com"));
    // The list includes a directory sync with no contacts. Even that must fail without a database,
    // so an empty batch may not return success before the queue is checked.
    const std::function<bool()> writes[] = {
        [&] { return table.insertOrReplaceContact(*model); },
        [&] { return table.insertOrReplaceEnterpriseContacts({model}); },
        [&] { return table.insertOrReplaceEnterpriseContacts({}); },
        [&] { return table.updateModel(*model); },
        [&] { return table.updateWeight(*model); },
        [&] { return table.deleteContacts({model}); },
        [&] { return table.updateContacts({model}); },
        [&] { return table.updateImportFlagWithEmail(model->account(), true); },
        [&] { return table.updateQuillAFlag(true, model->account()); },
        [&] { return table.updateContactDisplayName(QStringLiteral("x"), model->account()); },
        [&] { return table.updateContactEmailNickName(QStringLiteral("x"), model->account()); },
        [&] { return table.updateContactWithNoteInfo(*model); },
        [&] { return table.markEnterpriseStaffAsDeleted(true); },
    };
    for (size_t i = 0; i < std::size(writes); ++i) {
        // The writes have no labels, so the index identifies the one that failed.
        EXPECT_FALSE(writes[i]()) << "write " << i;
    }
    // The same model went through the failed writes, and none of them may have given it an id.
    EXPECT_EQ(model->uid(), 0);
    EXPECT_TRUE(table.getContacts().isEmpty());
    // A limit of 0 is low enough to admit all the positive weights, so the empty result comes from
    // the absent database and not from the filter.
    EXPECT_TRUE(table.getImportantAndWeightedContactsWithWeight(0).isEmpty());
    EXPECT_TRUE(table.getPersonalContacts().isEmpty());
    EXPECT_TRUE(table.getImportantContactsWithImportFlag(true).isEmpty());
    EXPECT_FALSE(table.getContactModelWithEmail(model->account()));
    EXPECT_TRUE(table.getAllEnterpriseEmplyoees().isEmpty());
    EXPECT_TRUE(table.getSameDominContactInfoByDomin(QStringLiteral("example.com")).isEmpty());
    EXPECT_EQ(table.getContactLastUpdateTimeWithEmail(model->account()), 0.0);
    EXPECT_TRUE(table.fetchEnterpriseBranchNameWithEmail(model->account()).isNull());
}

}  // namespace
