/*
 * Checks how accounts are kept in two places: the Account row holds the settings, while the
 * password and the OAuth secret go to a credential store keyed by address. Fixture joins a test
 * database, an in-memory store and the table under test, and its helpers read and write the row
 * with plain SQL, so tests can see what the table really stored or plant rows it would not write
 * itself. Rows may still carry an enciphered password in their column; reading or updating such a
 * row moves it to the store, and the column is cleared only once the store holds a password. The
 * key for those columns is set by a static call, so tests that install it also reset it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <optional>

#include "accounts/AccountTestDatabase.h"
#include "accounts/MemoryCredentialStore.h"
#include "foundation/QBRUKM.h"
#include "storage/QBAccountTable.h"
#include "storage/QBResultSet.h"

namespace {

// A stored-password key for rows written by an earlier installation; "abc" enciphered with it is
// kAbcStored (openssl enc -aes-256-cbc, zero IV, then base64).
const QByteArray kTestKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");
const QString kAbcStored = QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw==");

// The key is set through a static function and outlives any one table. Resetting it in the
// destructor covers a test that leaves early through a failed ASSERT as well.
class StoredKeyScope {
public:
    StoredKeyScope() { QBRUKM::setStoredPasswordKey(kTestKey); }
    ~StoredKeyScope() { QBRUKM::setStoredPasswordKey({}); }
};

// The order of the members matters: table is built from database.queue and store, and members are
// initialised in the order they are declared, so it has to stay last.
struct Fixture {
    QBAccountTestDatabase::Database database;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    QBAccountTable table;

    explicit Fixture(const QString& name)
        : database(QBAccountTestDatabase::open(name)), table(database.queue, store) {}

    // Runs a statement directly, as an earlier installation or another tool would have.
    void exec(const QString& sql, const QVariantList& values = {}) const {
        // ASSERT_TRUE returns from the lambda only. A failed statement marks the test as failed,
        // but the test itself carries on after exec.
        database.queue->inDatabase(
            [&](QBDatabase& db) { ASSERT_TRUE(db.executeUpdate(sql, values)); });
    }
    // The raw column, read without going through QBAccountTable. An invalid QVariant comes back
    // for SQL NULL and also when the row does not exist, so a test that expects an invalid value
    // should know by other means that the row is there.
    QVariant column(qint64 accountId, const QString& column) const {
        QVariant value;
        database.queue->inDatabase([&](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(
                QStringLiteral("SELECT * FROM Account WHERE accountId = ?"), {accountId});
            if (rows.next() && !rows.columnIsNull(column)) {
                value = rows.dataForColumn(column);
            }
        });
        return value;
    }
    // Plants a row that insertModel would not write: the address is not normalised, the password
    // goes straight into its column, and the columns not named here get whatever the table gives
    // them by default.
    qint64 rawInsert(const QString& email, const QVariant& password,
                     const QVariant& service) const {
        qint64 id = 0;
        database.queue->inDatabase([&](QBDatabase& db) {
            EXPECT_TRUE(db.executeUpdate(
                QStringLiteral("INSERT INTO Account (email, password, service) VALUES (?,?,?)"),
                {email, password, service}));
            // Read inside the same inDatabase call as the insert, so that no other use of the
            // queue can come between the two and change the last id.
            id = db.lastInsertRowId();
        });
        return id;
    }
};

std::shared_ptr<QBAccount> fullAccount() {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(QStringLiteral(" Li.Si@Example.COM "));
    account->setPassword(QStringLiteral("pa55-word-全部"));
    account->setSignature(QStringLiteral("-- \nLi Si"));
    account->setType(QBAccount::kTypeOperator);
    account->setDisplayName(QStringLiteral("李四"));
    account->setColor(5);
    account->setAvatar(QStringLiteral("avatar/lisi.png"));
    account->setCompany(QStringLiteral("Example Ltd"));
    account->setDepartment(QStringLiteral("R&D"));
    account->setTitle(QStringLiteral("Engineer"));
    account->setDeleted(true);
    account->setStatus(QBAccount::kStatusVerified);
    account->setAuthType(QBAccount::kAuthOAuth);
    // The length is given because the data starts with a zero byte. Without it the constructor
    // would stop there and produce an empty array.
    account->setAuthData(QByteArray("\x00\x01oauth\xff", 8));
    account->setConfig(std::make_shared<QBMailConfig>(QBMailConfig::fromJson(
        QJsonDocument::fromJson(R"({"imap":{"host":"imap.example.com","port":993,"ssl":2},
            "smtp":{"host":"smtp.example.com","port":465,"ssl":2},"type":"qq","updateState":true})")
            .object())));
    auto service = std::make_shared<QBAccountService>();
    service->setEmail(QStringLiteral("li.si@example.com"));
    service->setUrl(QStringLiteral("https://eis.example.com/"));
    service->setAccessToken(QStringLiteral("tok"));
    service->setExpireTime(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    service->setService(QBAccountService::kMail | QBAccountService::kEnterpriseDirectory);
    account->setService(service);
    // An account without a permission record reads as allowed everything, so "file" is false here:
    // if the record were lost, file() would come back true and the comparison would fail.
    account->setPermission(
        std::make_shared<QBPermissionService>(QJsonObject{{QStringLiteral("login"), true},
                                                          {QStringLiteral("send"), true},
                                                          {QStringLiteral("file"), false}}));
    return account;
}

// Compares field by field, so a failure names the field. The ASSERTs return from this helper only,
// and the calling test goes on.
void expectSameAccount(const QBAccount& read, const QBAccount& written) {
    EXPECT_EQ(read.accountId(), written.accountId());
    EXPECT_EQ(read.email(), written.email());
    EXPECT_EQ(read.password(), written.password());
    EXPECT_EQ(read.signature(), written.signature());
    EXPECT_EQ(read.type(), written.type());
    EXPECT_EQ(read.displayName(), written.displayName());
    EXPECT_EQ(read.color(), written.color());
    EXPECT_EQ(read.avatar(), written.avatar());
    EXPECT_EQ(read.company(), written.company());
    EXPECT_EQ(read.department(), written.department());
    EXPECT_EQ(read.title(), written.title());
    EXPECT_EQ(read.deleted(), written.deleted());
    EXPECT_EQ(read.status(), written.status());
    EXPECT_EQ(read.authType(), written.authType());
    EXPECT_EQ(read.authData(), written.authData());
    // A read account has a config even when none was stored, since defaults fill in. That is why
    // its presence is demanded here, while the contents are compared only if the written account
    // had one.
    ASSERT_TRUE(read.config());
    if (written.config()) {
        EXPECT_EQ(*read.config(), *written.config());
    }
    // Presence is compared first and with ASSERT, because the comparison below dereferences both
    // pointers.
    ASSERT_EQ(read.service() != nullptr, written.service() != nullptr);
    if (written.service()) {
        EXPECT_EQ(*read.service(), *written.service());
    }
    ASSERT_EQ(read.permission() != nullptr, written.permission() != nullptr);
    if (written.permission()) {
        EXPECT_EQ(*read.permission(), *written.permission());
    }
    EXPECT_EQ(read.isEIS(), written.isEIS());
    EXPECT_EQ(read.send(), written.send());
    EXPECT_EQ(read.file(), written.file());
}

TEST(QBAccountTableTest, EveryColumnRoundTripsAndThePasswordGoesToTheCredentialStore) {
    Fixture f(QStringLiteral("account-roundtrip"));
    ASSERT_TRUE(f.database.queue);
    const auto account = fullAccount();
    QBError error;
    ASSERT_TRUE(f.table.insertModel(*account, &error)) << error.description().toStdString();
    // insertModel writes the new row id back into the account it was given; later lookups in this
    // test depend on it.
    EXPECT_GT(account->accountId(), 0);

    // The row holds no password; the store holds it under the normalised address.
    EXPECT_FALSE(f.column(account->accountId(), QStringLiteral("password")).isValid());
    EXPECT_EQ(f.store->peek(QStringLiteral("li.si@example.com")), account->password());
    EXPECT_EQ(f.column(account->accountId(), QStringLiteral("email")).toByteArray(),
              QByteArray("li.si@example.com"));
    EXPECT_EQ(f.column(account->accountId(), QStringLiteral("isEIS")).toByteArray(),
              QByteArray("1"));
    // Both sides are compared as parsed objects, so the order of keys and the spacing of the
    // stored text do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(
                  f.column(account->accountId(), QStringLiteral("mailConfig")).toByteArray())
                  .object(),
              *account->config()->toJson());
    EXPECT_EQ(QJsonDocument::fromJson(
                  f.column(account->accountId(), QStringLiteral("permission")).toByteArray())
                  .object(),
              *account->permission()->toJson());
    // Unlike the two JSON columns above, this one is compared byte for byte with what toStoredData
    // produces.
    EXPECT_EQ(f.column(account->accountId(), QStringLiteral("service")).toByteArray(),
              account->service()->toStoredData());

    // A second accessor on the same file reads what the first wrote.
    QBAccountTable reader(f.database.queue, f.store);
    const auto read = reader.getModelById(account->accountId(), &error);
    ASSERT_TRUE(read);
    expectSameAccount(*read, *account);
    const auto all = reader.allModels();
    ASSERT_EQ(all.size(), 1);
    expectSameAccount(*all.first(), *account);
}

// An account with nothing but an address. What was never set must come back as absent or as a
// default, and no password entry may appear in the store.
TEST(QBAccountTableTest, AbsentRecordsRoundTripAsAbsent) {
    Fixture f(QStringLiteral("account-absent"));
    QBAccount account;
    account.setEmail(QStringLiteral("bare@example.com"));
    ASSERT_TRUE(f.table.insertModel(account));
    // A missing service is written as the JSON text null and not as SQL NULL, because SQL NULL in
    // this column already has a meaning: it reads as a mail-only service record. Writing SQL NULL
    // here would make the account come back with a service it never had.
    EXPECT_EQ(f.column(account.accountId(), QStringLiteral("service")).toByteArray(),
              QByteArray("null"));
    EXPECT_FALSE(f.column(account.accountId(), QStringLiteral("permission")).isValid());
    EXPECT_FALSE(f.column(account.accountId(), QStringLiteral("mailConfig")).isValid());
    EXPECT_FALSE(f.column(account.accountId(), QStringLiteral("signature")).isValid());
    EXPECT_FALSE(f.store->peek(account.email()));

    const auto read = f.table.getModelById(account.accountId());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->service());
    EXPECT_FALSE(read->permission());
    EXPECT_TRUE(read->password().isNull());
    EXPECT_TRUE(read->signature().isNull());
    // No permission record means no restriction, so each of these flags reads as true.
    for (bool allowed : {read->external(), read->file(), read->group(), read->image(),
                         read->login(), read->notice(), read->send()}) {
        EXPECT_TRUE(allowed);
    }
    // Settings that were never stored read as the defaults.
    ASSERT_TRUE(read->config());
    EXPECT_EQ(read->config()->mailType(), 1u);
    EXPECT_EQ(read->config()->imap()->port(), 143);
    EXPECT_EQ(read->config()->smtp()->port(), 25);
}

// The service column can hold several forms, and each must be told apart on reading. SQL NULL
// gives a record made from the row's own address with bits 2, JSON null gives no record, a JSON
// object or a keyed archive gives its own contents, and data in none of these forms gives no
// record without stopping the account from loading.
TEST(QBAccountTableTest, StoredServiceColumnForms) {
    QByteArray archive;
    {
        // The path is joined at compile time from the QB_FIXTURES_DIR literal. The inner block
        // closes the file as soon as its bytes are in archive.
        QFile file(QStringLiteral(QB_FIXTURES_DIR "/accounts/service_full.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        archive = file.readAll();
    }
    struct Case {
        const char* name;
        QVariant service;
        bool hasRecord;
        quint64 bits;
        QString email;
    };
    const Case cases[] = {
        {"SQL NULL: an account from before the column, mail only", QVariant(), true, 2,
         QStringLiteral("old@example.com")},
        {"JSON null", QByteArray("null"), false, 0, {}},
        {"JSON record",
         QByteArray(R"({"email":"j@x.com","service":10,"url":null,"token":null,"expire":null})"),
         true, 10, QStringLiteral("j@x.com")},
        {"keyed archive", archive, true, 6, QStringLiteral("Zhang.San@example.com")},
        {"unreadable", QByteArray("\x00garbage", 8), false, 0, {}},
    };
    Fixture f(QStringLiteral("account-service-forms"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = f.rawInsert(QStringLiteral("old@example.com"), QVariant(), c.service);
        const auto read = f.table.getModelById(id);
        ASSERT_TRUE(read);
        // ASSERT rather than EXPECT, since the checks below dereference the service.
        ASSERT_EQ(read->service() != nullptr, c.hasRecord);
        if (c.hasRecord) {
            EXPECT_EQ(read->service()->service(), c.bits);
            EXPECT_EQ(read->service()->email(), c.email);
        }
    }
}

// Two ways for a column to be unusable: "{not json" does not parse, and "[true]" is valid JSON but
// not an object. Either way the account still loads, with the default mail type and with no
// permission record, which leaves sending allowed.
TEST(QBAccountTableTest, TextColumnsThatAreNotJsonReadAsDefaults) {
    Fixture f(QStringLiteral("account-bad-json"));
    qint64 id = f.rawInsert(QStringLiteral("x@example.com"), QVariant(), QByteArray("null"));
    f.exec(QStringLiteral("UPDATE Account SET mailConfig = ?, permission = ? WHERE accountId = ?"),
           {QStringLiteral("{not json"), QStringLiteral("[true]"), id});
    const auto read = f.table.getModelById(id);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->config());
    EXPECT_EQ(read->config()->mailType(), 1u);
    EXPECT_FALSE(read->permission());
    EXPECT_TRUE(read->send());
}

TEST(QBAccountTableTest, GetAccountByEmailMatchesExactlyAndTakesTheLastRow) {
    Fixture f(QStringLiteral("account-by-email"));
    // Rows written by earlier installations may hold addresses not in normal form.
    const qint64 mixed = f.rawInsert(QStringLiteral("Mixed@Case.com"), QVariant(), QVariant());
    QBAccount lower;
    lower.setEmail(QStringLiteral("lower@case.com"));
    ASSERT_TRUE(f.table.insertModel(lower));
    const qint64 firstTwin = f.rawInsert(QStringLiteral("twin@case.com"), QVariant(), QVariant());
    // The table accepts two rows with the same address. The lookup has to settle on one of them,
    // and it is the one with the higher id.
    const qint64 secondTwin = f.rawInsert(QStringLiteral("twin@case.com"), QVariant(), QVariant());
    ASSERT_LT(firstTwin, secondTwin);
    struct Case {
        QString email;
        qint64 id;  // 0: not found
    };
    const Case cases[] = {
        {QStringLiteral("Mixed@Case.com"), mixed},
        {QStringLiteral("mixed@case.com"), 0},
        {QStringLiteral("MIXED@CASE.COM"), 0},
        {QStringLiteral("lower@case.com"), lower.accountId()},
        {QStringLiteral("Lower@case.com"), 0},
        {QStringLiteral(" lower@case.com"), 0},
        {QStringLiteral("twin@case.com"), secondTwin},
        {QStringLiteral(""), 0},
        {QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        QBError error;
        const auto found = f.table.getAccountByEmail(c.email, &error);
        EXPECT_EQ(found ? found->accountId() : 0, c.id);
        // Finding nothing is not an error. The caller gets a null account and an error that stays
        // null, which tells a miss from a failed query.
        EXPECT_TRUE(error.isNull());
    }
}

TEST(QBAccountTableTest, UpdateRewritesOnlyItsOwnRow) {
    Fixture f(QStringLiteral("account-update"));
    QBAccount first;
    first.setEmail(QStringLiteral("first@example.com"));
    first.setPassword(QStringLiteral("one"));
    QBAccount second;
    second.setEmail(QStringLiteral("second@example.com"));
    second.setPassword(QStringLiteral("two"));
    second.setDisplayName(QStringLiteral("Second"));
    ASSERT_TRUE(f.table.insertModel(first));
    ASSERT_TRUE(f.table.insertModel(second));
    ASSERT_NE(first.accountId(), second.accountId());

    first.setDisplayName(QStringLiteral("First, renamed"));
    first.setDeleted(true);
    first.setPassword(QStringLiteral("one, changed"));
    ASSERT_TRUE(f.table.updateModel(first));

    const auto readFirst = f.table.getModelById(first.accountId());
    const auto readSecond = f.table.getModelById(second.accountId());
    ASSERT_TRUE(readFirst && readSecond);
    EXPECT_EQ(readFirst->displayName(), QStringLiteral("First, renamed"));
    EXPECT_TRUE(readFirst->deleted());
    EXPECT_EQ(readFirst->password(), QStringLiteral("one, changed"));
    EXPECT_EQ(readSecond->displayName(), QStringLiteral("Second"));
    EXPECT_FALSE(readSecond->deleted());
    EXPECT_EQ(readSecond->password(), QStringLiteral("two"));

    // Taking the password away removes it from the store too.
    first.setPassword(QString());
    ASSERT_TRUE(f.table.updateModel(first));
    EXPECT_FALSE(f.store->peek(first.email()));
}

// A statement that runs but touches no row counts as a failure for update and delete. Otherwise a
// caller would believe that changes to a row that is gone had been saved.
TEST(QBAccountTableTest, WritesThatDoNotHappenAreReportedAsFailures) {
    Fixture f(QStringLiteral("account-failures"));
    QBAccount ghost;
    ghost.setEmail(QStringLiteral("ghost@example.com"));
    ghost.setAccountId(4242);
    QBError error;
    EXPECT_FALSE(f.table.updateModel(ghost, &error));
    EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
    // Cleared before the next call, so that the check after it cannot pass on the error left by
    // the update.
    error = {};
    EXPECT_FALSE(f.table.deleteById(4242, &error));
    EXPECT_FALSE(error.isNull());

    // The table demands an address: a failed insert leaves accountId as it was.
    QBAccount noAddress;
    // No successful insert would hand out -7, so finding it again proves that the failed insert
    // did not write to accountId.
    noAddress.setAccountId(-7);
    error = {};
    EXPECT_FALSE(f.table.insertModel(noAddress, &error));
    EXPECT_EQ(noAddress.accountId(), -7);
    EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
    EXPECT_TRUE(f.table.allModels().isEmpty());
}

// The table is built on a null queue. Its calls must still return normally, fill in an error of
// the database's domain with a text, and not touch the account or the credential store.
TEST(QBAccountTableTest, AClosedDatabaseReportsErrorsToEveryCaller) {
    const QString directory = QBTest::makeTempDir(QStringLiteral("account-closed"));
    QBError openError;
    // A directory cannot be opened as a database file.
    auto queue = QBDatabaseQueue::open(directory, &openError);
    ASSERT_FALSE(queue);
    EXPECT_FALSE(openError.isNull());
    auto store = std::make_shared<MemoryCredentialStore>();
    QBAccountTable table(queue, store);
    QBAccount account;
    account.setEmail(QStringLiteral("a@example.com"));
    account.setPassword(QStringLiteral("never stored"));

    // Each call is reduced to a bool that is true only on success or when something was found, so
    // one loop can expect false from them all.
    struct Case {
        const char* name;
        std::function<bool(QBError*)> call;
    };
    const Case cases[] = {
        {"insert", [&](QBError* e) { return table.insertModel(account, e); }},
        {"update", [&](QBError* e) { return table.updateModel(account, e); }},
        {"delete", [&](QBError* e) { return table.deleteById(1, e); }},
        {"all", [&](QBError* e) { return !table.allModels(e).isEmpty(); }},
        {"by id", [&](QBError* e) { return table.getModelById(1, e) != nullptr; }},
        {"by address",
         [&](QBError* e) { return table.getAccountByEmail(account.email(), e) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
        EXPECT_FALSE(error.text().isEmpty());
    }
    EXPECT_EQ(account.accountId(), 0);
    // The password must not reach the store when its row could not be written, or it would stay
    // behind with no account to own it.
    EXPECT_EQ(store->writes(), 0);
}

// The row and the password can fail separately. When only the password is lost, insertModel and
// updateModel still return true and leave error null; the third argument alone carries the news. A
// caller that leaves it out does not learn that the password was not kept.
TEST(QBAccountTableTest, AKeyringThatKeepsNothingLeavesTheRowWrittenAndSaysThePasswordIsNotKept) {
    struct Case {
        const char* name;
        bool refusing;  // else: no keyring at all
        QBCredentialStore::ErrorCode code;
    };
    const Case cases[] = {
        {"no keyring", false, QBCredentialStore::kNoSecretService},
        {"keyring locked or refusing", true, QBCredentialStore::kAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(QStringLiteral("account-no-keyring-") + QString::number(c.refusing));
        // Exactly one of the two faults is switched on in each case, and each has its own error
        // code.
        f.store->setUnavailable(!c.refusing);
        f.store->setRefusing(c.refusing);
        QBAccount account;
        account.setEmail(QStringLiteral("nokeyring@example.com"));
        account.setPassword(QStringLiteral("kept-nowhere"));
        QBError error;
        QBError secretError;
        EXPECT_TRUE(f.table.insertModel(account, &error, &secretError));
        EXPECT_TRUE(error.isNull()) << error.description().toStdString();
        EXPECT_EQ(secretError.domain(), QBCredentialStore::kErrorDomain);
        EXPECT_EQ(secretError.code(), c.code);
        ASSERT_GT(account.accountId(), 0);

        // The update writes the row (its new name is read back) and reports the same.
        account.setDisplayName(QStringLiteral("Renamed"));
        error = {};
        secretError = {};
        EXPECT_TRUE(f.table.updateModel(account, &error, &secretError));
        EXPECT_TRUE(error.isNull()) << error.description().toStdString();
        EXPECT_EQ(secretError.code(), c.code);

        // Never a fallback into the database.
        EXPECT_FALSE(f.column(account.accountId(), QStringLiteral("password")).isValid());
        // Looks through the bytes of the whole file, since the column check above would miss a
        // copy left in another column.
        EXPECT_FALSE(QBAccountTestDatabase::fileBytes(f.database.path).contains("kept-nowhere"));
        const auto read = f.table.getModelById(account.accountId());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->displayName(), QStringLiteral("Renamed"));
        EXPECT_TRUE(read->password().isNull());

        // Once the keyring keeps it, nothing is reported.
        f.store->setUnavailable(false);
        f.store->setRefusing(false);
        secretError = {};
        EXPECT_TRUE(f.table.updateModel(account, &error, &secretError));
        EXPECT_TRUE(secretError.isNull());
        EXPECT_EQ(f.store->peek(QStringLiteral("nokeyring@example.com")),
                  QStringLiteral("kept-nowhere"));
    }
}

// Reading is what moves the password. allModels deciphers the column, puts the result in the store
// and clears the column, all within the one call, so a plain read of such a row also writes to the
// database.
TEST(QBAccountTableTest, EncipheredPasswordsOfEarlierRowsMoveIntoTheCredentialStore) {
    StoredKeyScope key;
    Fixture f(QStringLiteral("account-migrate"));
    const qint64 id = f.rawInsert(QStringLiteral("legacy@example.com"), kAbcStored, QVariant());
    const auto read = f.table.allModels();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()->password(), QStringLiteral("abc"));
    EXPECT_EQ(f.store->peek(QStringLiteral("legacy@example.com")), QStringLiteral("abc"));
    EXPECT_FALSE(f.column(id, QStringLiteral("password")).isValid());
    // Read again: now from the store.
    const int readsBefore = f.store->reads();
    EXPECT_EQ(f.table.getModelById(id)->password(), QStringLiteral("abc"));
    EXPECT_EQ(f.store->reads(), readsBefore + 1);
}

// A row keeps its enciphered column whenever the move cannot be finished, because the column is
// then the only copy. With the keyring down the password is still deciphered and handed out as
// "abc"; with no key or with data that cannot be deciphered, the account loads without a password.
TEST(QBAccountTableTest, EarlierRowsThatCannotMoveKeepTheirColumn) {
    struct Case {
        const char* name;
        bool key;
        bool storeUp;
        QString stored;
        QString password;  // null: read without a password
    };
    const Case cases[] = {
        {"no key installed", false, true, kAbcStored, QString()},
        {"keyring down: readable now, kept for later", true, false, kAbcStored,
         QStringLiteral("abc")},
        {"not Base64", true, true, QStringLiteral("%%%"), QString()},
        {"wrong padding", true, true, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBRUKM::setStoredPasswordKey(c.key ? kTestKey : QByteArray());
        Fixture f(QStringLiteral("account-keep"));
        f.store->setUnavailable(!c.storeUp);
        const qint64 id = f.rawInsert(QStringLiteral("keep@example.com"), c.stored, QVariant());
        const auto read = f.table.getModelById(id);
        ASSERT_TRUE(read);  // the account is loaded either way
        EXPECT_EQ(read->password(), c.password);
        // Needed beside the comparison above, which treats a null and an empty QString as equal. A
        // password that could not be read must be null.
        EXPECT_EQ(read->password().isNull(), c.password.isNull());
        EXPECT_EQ(f.column(id, QStringLiteral("password")).toString(), c.stored);
        EXPECT_FALSE(f.store->peek(QStringLiteral("keep@example.com")));
    }
    QBRUKM::setStoredPasswordKey({});
}

// Follows a row through a read, an update and a later read, with the keyring up or down at each of
// the first two. The rule is that the update clears the old column only if the keyring took a
// password in that same call; otherwise the rename is saved and the column is left alone.
TEST(QBAccountTableTest, AnUpdateKeepsAnEarlierEncipheredPasswordUntilItIsInTheKeyring) {
    struct Case {
        const char* name;
        bool key;
        bool keyringAtRead;
        bool keyringAtUpdate;
        QString typed;  // a password the user typed again before the update; null: none
        bool cleared;   // whether the update may clear the column
        std::optional<QString> inKeyring;
    };
    const QString typed = QStringLiteral("typed-again");
    // In the fifth case the read deciphers "abc" but finds no keyring, so the update moves it once
    // the keyring is back. In the sixth there is no key, yet the column may go, because the
    // password typed again is in the keyring and replaces it.
    const Case cases[] = {
        {"no key", false, true, true, QString(), false, std::nullopt},
        {"no key, no keyring", false, false, false, QString(), false, std::nullopt},
        {"readable, but no keyring to move it to", true, false, false, QString(), false,
         std::nullopt},
        {"typed again, no keyring", false, false, false, typed, false, std::nullopt},
        {"readable, and the keyring is back at the update", true, false, true, QString(), true,
         QStringLiteral("abc")},
        {"typed again into the keyring", false, true, true, typed, true, typed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBRUKM::setStoredPasswordKey(c.key ? kTestKey : QByteArray());
        Fixture f(QStringLiteral("account-update-keep"));
        const qint64 id = f.rawInsert(QStringLiteral("keep@example.com"), kAbcStored, QVariant());
        f.store->setUnavailable(!c.keyringAtRead);
        const auto account = f.table.getModelById(id);
        ASSERT_TRUE(account);
        account->setDisplayName(QStringLiteral("renamed"));
        if (!c.typed.isNull()) {
            account->setPassword(c.typed);
        }
        // Changed between the read and the update, so the update has to judge the keyring by its
        // state now and not by what the read found.
        f.store->setUnavailable(!c.keyringAtUpdate);
        f.table.updateModel(*account);

        EXPECT_EQ(f.column(id, QStringLiteral("displayName")).toString(),
                  QStringLiteral("renamed"));
        if (c.cleared) {
            EXPECT_FALSE(f.column(id, QStringLiteral("password")).isValid());
        } else {
            EXPECT_EQ(f.column(id, QStringLiteral("password")).toString(), kAbcStored);
        }
        EXPECT_EQ(f.store->peek(QStringLiteral("keep@example.com")), c.inKeyring);

        // The next start, with the key: what the keyring holds wins over the old column.
        QBRUKM::setStoredPasswordKey(kTestKey);
        f.store->setUnavailable(false);
        const auto reread = f.table.getModelById(id);
        ASSERT_TRUE(reread);
        // Where the keyring took nothing, the kept column can now be deciphered and gives "abc".
        // In the case of a password typed without a keyring, this means the old one returns and
        // the typed one is gone.
        EXPECT_EQ(reread->password(), c.inKeyring.value_or(QStringLiteral("abc")));
    }
    QBRUKM::setStoredPasswordKey({});
}

// rawInsert does not name the signature column, and such a row reads with the default text. An
// account that insertModel wrote with a null signature reads back null instead, as
// AbsentRecordsRoundTripAsAbsent shows.
TEST(QBAccountTableTest, ARowWithoutSignatureGetsTheDefault) {
    Fixture f(QStringLiteral("account-signature"));
    const qint64 id = f.rawInsert(QStringLiteral("sig@example.com"), QVariant(), QVariant());
    EXPECT_EQ(f.table.getModelById(id)->signature(), QStringLiteral("发自羽函"));
}

TEST(QBAccountTableTest, ThePasswordIsNowhereInTheDatabaseFile) {
    Fixture f(QStringLiteral("account-file-bytes"));
    const QString password = QStringLiteral("Unmistakable-Secret-7f3c9a");
    QBAccount account;
    account.setEmail(QStringLiteral("bytes@example.com"));
    account.setPassword(password);
    ASSERT_TRUE(f.table.insertModel(account));
    // A second write, so that the search covers what updateModel leaves in the file as well as
    // what insertModel does.
    account.setDisplayName(QStringLiteral("renamed"));
    ASSERT_TRUE(f.table.updateModel(account));
    const QByteArray bytes = QBAccountTestDatabase::fileBytes(f.database.path);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.contains("bytes@example.com"));  // the check does see row contents
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    // The same search for the password as UTF-16, the form QString holds in memory, at two bytes
    // per unit. The UTF-8 search above would not notice text stored that way.
    EXPECT_FALSE(bytes.contains(
        QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
}

}  // namespace

namespace {

TEST(QBAccountTableTest, DeleteRemovesTheRowAndItsPassword) {
    Fixture f(QStringLiteral("account-delete"));
    QBAccount account;
    account.setEmail(QStringLiteral("gone@example.com"));
    account.setPassword(QStringLiteral("bye"));
    ASSERT_TRUE(f.table.insertModel(account));
    // Makes sure there is an entry to remove; without it the last check would pass even if the
    // password had never been stored.
    ASSERT_TRUE(f.store->peek(account.email()));
    // Only the row id is passed, while the store is keyed by address, so the address has to be
    // known before the row is gone.
    EXPECT_TRUE(f.table.deleteById(account.accountId()));
    EXPECT_FALSE(f.table.getModelById(account.accountId()));
    EXPECT_FALSE(f.store->peek(account.email()));
}

}  // namespace

namespace {

// An OAuth account has two entries in the store: the access token as its password under the
// address, and the secret under authSecretKey(address). The authData column stays in the row and
// holds only a marker where the refresh token would be.
TEST(QBAccountTableTest, AnOAuthAccountsSecretsRestInTheCredentialStore) {
    Fixture f(QStringLiteral("account-oauth-secrets"));
    const QString secret = QStringLiteral(R"({"refreshToken":"Refresh-Secret-51d2"})");
    QBAccount account;
    account.setEmail(QStringLiteral("oauth@example.com"));
    account.setType(QBAccount::kTypeGoogle);
    account.setAuthType(QBAccount::kAuthOAuth);
    account.setPassword(QStringLiteral("access-token"));
    account.setAuthData(QByteArrayLiteral(R"({"refreshToken":"credentialStore"})"));
    account.setAuthSecret(secret);
    ASSERT_TRUE(f.table.insertModel(account));
    // The key is derived from the address but differs from it, or the secret and the password
    // would overwrite each other.
    const QString key = QBAccountTable::authSecretKey(account.email());
    EXPECT_EQ(f.store->peek(key), secret);
    EXPECT_FALSE(QBAccountTestDatabase::fileBytes(f.database.path).contains("Refresh-Secret"));

    const auto read = f.table.getModelById(account.accountId());
    EXPECT_EQ(read->authSecret(), secret);
    EXPECT_EQ(read->password(), QStringLiteral("access-token"));
    EXPECT_EQ(read->authData(), account.authData());

    // A rotated secret replaces the old one; removing the row removes both secrets.
    account.setAuthSecret(QStringLiteral(R"({"refreshToken":"next"})"));
    ASSERT_TRUE(f.table.updateModel(account));
    EXPECT_EQ(f.table.getModelById(account.accountId())->authSecret(),
              QStringLiteral(R"({"refreshToken":"next"})"));
    // Both entries have to go with the row. A refresh token left in the store would outlive the
    // account it belongs to.
    ASSERT_TRUE(f.table.deleteById(account.accountId()));
    EXPECT_FALSE(f.store->peek(key));
    EXPECT_FALSE(f.store->peek(account.email()));
}

}  // namespace
