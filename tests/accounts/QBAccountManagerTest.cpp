/*
 * Tests the account manager in two groups. The first works on a local installation: a manager
 * loads the account table when made, keeps its own list, and writes changes through to the table,
 * so a second manager shows what was really stored. The second group adds a test server and
 * follows calls whose results arrive through callbacks. Those tests wait on a probe, then compare
 * both the account in memory and a freshly loaded copy, since either one could be updated without
 * the other.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include <atomic>
#include <thread>

#include "accounts/AccountTestInstallation.h"
#include "accounts/QBAccountManager.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "server/QBAppSetting.h"
#include "server/QBObjectStoreSettings.h"
#include "server/QBStackFixture.h"
#include "storage/QBAccountTable.h"
#include "storage/QBResultSet.h"

namespace {

std::shared_ptr<QBAccount> newAccount(const QString& email, const QString& password = {}) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(email);
    account->setPassword(password);
    account->setDisplayName(email.section(u'@', 0, 0));
    return account;
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
// The accounts must not be null.
QStringList emailsOf(const QBAccountManager::AccountList& accounts) {
    QStringList emails;
    for (const auto& account : accounts) {
        emails.append(account->email());
    }
    return emails;
}

using Installation = QBTestInstallation;

TEST(QBAccountManagerTest, AnEmptyTableMeansANewUser) {
    Installation installation(QStringLiteral("manager-empty"));
    const auto manager = installation.manager();
    EXPECT_TRUE(manager->isNewUser());
    EXPECT_TRUE(manager->getAllAccounts().isEmpty());
    EXPECT_TRUE(manager->accounts().isEmpty());
    // Lookups that find nothing answer with a null account and report no error.
    EXPECT_EQ(manager->accountWithId(1), nullptr);
    EXPECT_EQ(manager->accountWithEmail(QStringLiteral("a@x.com")), nullptr);
    EXPECT_FALSE(manager->accountExistWithEmail(QStringLiteral("a@x.com")));
    EXPECT_EQ(manager->lastAccount(), nullptr);
}

TEST(QBAccountManagerTest, InsertedAccountsAreStoredAndLoadedInTableOrder) {
    Installation installation(QStringLiteral("manager-insert"));
    const auto manager = installation.manager();
    const QStringList emails = {"zhang@acme.com", "li@example.cn", "wang@acme.com"};
    for (const QString& email : emails) {
        // Each password contains its own address, so a mix-up between two accounts would show when
        // they are loaded again.
        ASSERT_TRUE(manager->insertAccount(newAccount(email, QStringLiteral("pw-") + email)));
    }
    EXPECT_FALSE(manager->isNewUser());
    EXPECT_EQ(emailsOf(manager->accounts()), emails);

    // This manager has only the table and the credential store to go by, so equal lists prove that
    // the accounts were written.
    const auto reloaded = installation.manager();
    EXPECT_EQ(emailsOf(reloaded->accounts()), emails);
    EXPECT_EQ(emailsOf(reloaded->getAllAccounts()), emails);
    for (const QString& email : emails) {
        SCOPED_TRACE(email.toStdString());
        const auto inserted = manager->accountWithEmail(email);
        const auto loaded = reloaded->accountWithEmail(email);
        ASSERT_TRUE(inserted && loaded);
        EXPECT_GT(inserted->accountId(), 0);
        EXPECT_EQ(loaded->accountId(), inserted->accountId());
        EXPECT_EQ(loaded->password(), QStringLiteral("pw-") + email);
        // Compares pointers: looking up by id and by address must lead to the same object, or a
        // change made through one would be missed through the other.
        EXPECT_EQ(reloaded->accountWithId(inserted->accountId()), loaded);
    }
}

TEST(QBAccountManagerTest, ARenewedSignInIsStoredAndReachesTheListedAccount) {
    Installation installation(QStringLiteral("manager-renewed"));
    const auto manager = installation.manager();
    auto listed = newAccount(QStringLiteral("g@example.com"), QStringLiteral("old-access"));
    listed->setType(QBAccount::kTypeGoogle);
    listed->setAuthType(QBAccount::kAuthOAuth);
    listed->setAuthData("{\"v\":1}");
    listed->setAuthSecret(QStringLiteral("old-refresh"));
    ASSERT_TRUE(manager->insertAccount(listed));

    // The provider works on its own copy of the account.
    auto renewed = newAccount(listed->email(), QStringLiteral("new-access"));
    // The id ties this separate object to the row and to the listed account.
    renewed->setAccountId(listed->accountId());
    renewed->setType(QBAccount::kTypeGoogle);
    renewed->setAuthType(QBAccount::kAuthOAuth);
    renewed->setAuthData("{\"v\":2}");
    renewed->setAuthSecret(QStringLiteral("new-refresh"));
    ASSERT_TRUE(manager->storeRenewedSignIn(renewed));
    // Only the renewed copy was passed in, so these values show that the manager carried them over
    // to the object it lists.
    EXPECT_EQ(listed->password(), QStringLiteral("new-access"));
    EXPECT_EQ(listed->authData(), QByteArray("{\"v\":2}"));
    EXPECT_EQ(listed->authSecret(), QStringLiteral("new-refresh"));

    // A new manager shows that the access password, the sign-in data and the secret were all
    // stored, not just changed in memory.
    const auto loaded = installation.manager()->accountWithId(listed->accountId());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->password(), QStringLiteral("new-access"));
    EXPECT_EQ(loaded->authData(), QByteArray("{\"v\":2}"));
    EXPECT_EQ(loaded->authSecret(), QStringLiteral("new-refresh"));
    EXPECT_FALSE(manager->storeRenewedSignIn(nullptr));
}

TEST(QBAccountManagerTest, InsertingTheSameAccountTwiceListsItOnceButWritesTwoRows) {
    Installation installation(QStringLiteral("manager-twice"));
    const auto manager = installation.manager();
    const auto account = newAccount(QStringLiteral("a@x.com"));
    ASSERT_TRUE(manager->insertAccount(account));
    const qint64 firstId = account->accountId();
    // The second insert adds a row and gives the same object that row's id, while the list stays
    // at one entry.
    ASSERT_TRUE(manager->insertAccount(account));
    EXPECT_EQ(manager->accounts().size(), 1);
    EXPECT_EQ(installation.rows().size(), 2);
    EXPECT_NE(account->accountId(), firstId);

    // An equal account (same address, another object) is not listed again either.
    ASSERT_TRUE(manager->insertAccount(newAccount(QStringLiteral("A@X.com"))));
    EXPECT_EQ(manager->accounts().size(), 1);
    EXPECT_EQ(installation.rows().size(), 3);

    QBError error;
    EXPECT_FALSE(manager->insertAccount(nullptr, &error));
    EXPECT_EQ(error.code(), QBAccountManager::NoAccount);
}

TEST(QBAccountManagerTest, AddressLookupsFollowTheirOwnCaseRules) {
    Installation installation(QStringLiteral("manager-case"));
    const auto manager = installation.manager();
    // Addresses are kept in normal form, whatever the caller typed.
    ASSERT_TRUE(manager->insertAccount(newAccount(QStringLiteral(" Zhang.San@ACME.com "))));
    const struct {
        QString text;
        bool byEmail;
        bool exists;
    } cases[] = {
        {QStringLiteral("zhang.san@acme.com"), true, true},
        {QStringLiteral("Zhang.San@ACME.com"), false, false},
        {QStringLiteral("zhang.san@acme.co"), false, false},
        {QStringLiteral(""), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(manager->accountWithEmail(c.text) != nullptr, c.byEmail);
        EXPECT_EQ(manager->accountExistWithEmail(c.text), c.exists);
    }
}

TEST(QBAccountManagerTest, SoftDeleteKeepsTheRowAndASecondSignInRevivesIt) {
    Installation installation(QStringLiteral("manager-delete"));
    const auto manager = installation.manager();
    const auto account = newAccount(QStringLiteral("a@x.com"), QStringLiteral("pw"));
    ASSERT_TRUE(manager->insertAccount(account));
    const qint64 id = account->accountId();

    ASSERT_TRUE(manager->deleteAccount(account));
    // Deletion splits the lookups: getAllAccounts and accountExistWithEmail skip the account,
    // while accountWithEmail and accountWithId still return it, which is what lets a later sign-in
    // find the old row.
    EXPECT_TRUE(manager->getAllAccounts().isEmpty());
    EXPECT_FALSE(manager->accountExistWithEmail(QStringLiteral("a@x.com")));
    EXPECT_EQ(manager->accountWithEmail(QStringLiteral("a@x.com")), account);
    EXPECT_EQ(manager->accountWithId(id), account);
    // The deleted account is still in the list, so this user does not count as new.
    EXPECT_FALSE(manager->isNewUser());
    ASSERT_EQ(installation.rows().size(), 1);
    EXPECT_TRUE(installation.rows().first().deleted);

    // A later manager sees the deleted row too.
    const auto later = installation.manager();
    ASSERT_EQ(later->accounts().size(), 1);
    EXPECT_TRUE(later->accounts().first()->deleted());
    EXPECT_TRUE(later->getAllAccounts().isEmpty());

    // Signing in again with the address: the login chain finds the row and clears the mark.
    const auto found = later->accountWithEmail(QStringLiteral("a@x.com"));
    ASSERT_TRUE(found);
    found->setDeleted(false);
    found->setPassword(QStringLiteral("new-pw"));
    // An update writes to the existing row, so the account keeps its id. Inserting here would
    // leave the deleted row and add a second one.
    ASSERT_TRUE(later->updateAccount(found));
    ASSERT_EQ(installation.rows().size(), 1);
    EXPECT_EQ(installation.rows().first().id, id);
    EXPECT_FALSE(installation.rows().first().deleted);
    const auto revived = installation.manager();
    EXPECT_EQ(emailsOf(revived->getAllAccounts()), QStringList{"a@x.com"});
    EXPECT_EQ(revived->accountWithId(id)->password(), QStringLiteral("new-pw"));
}

TEST(QBAccountManagerTest, ManagersAreSnapshots) {
    Installation installation(QStringLiteral("manager-snapshot"));
    const auto first = installation.manager();
    const auto second = installation.manager();
    ASSERT_TRUE(first->insertAccount(newAccount(QStringLiteral("a@x.com"))));
    // The second manager read the table before the insert and does not look again, so it still
    // sees no accounts. Only a manager made afterwards has the new one.
    EXPECT_TRUE(second->isNewUser());
    EXPECT_EQ(second->accountWithEmail(QStringLiteral("a@x.com")), nullptr);
    EXPECT_EQ(installation.manager()->accounts().size(), 1);
}

TEST(QBAccountManagerTest, ListAccessorsReplaceAndCopy) {
    Installation installation(QStringLiteral("manager-accessors"));
    const auto manager = installation.manager();
    const auto a = newAccount(QStringLiteral("a@x.com"));
    const auto b = newAccount(QStringLiteral("b@x.com"));
    b->setDeleted(true);
    // The null entry is dropped and the order of the rest kept. The deleted account stays in the
    // full list but not in getAllAccounts.
    manager->setAccounts({a, nullptr, b});
    EXPECT_EQ(manager->accounts(), (QBAccountManager::AccountList{a, b}));
    EXPECT_EQ(manager->getAllAccounts(), QBAccountManager::AccountList{a});
    // What a reader got stays as it was when the list changes.
    auto copy = manager->accounts();
    manager->setAccounts({});
    EXPECT_EQ(copy.size(), 2);
    // Being a new user follows the current list: emptying it is enough, without touching the
    // table.
    EXPECT_TRUE(manager->isNewUser());

    auto otherTable =
        std::make_shared<QBAccountTable>(installation.database.queue, installation.store);
    manager->setAccountDb(otherTable);
    EXPECT_EQ(manager->accountDb(), otherTable);
}

TEST(QBAccountManagerTest, TheAnonymousAccountIsMadeOnceAndNeverStored) {
    Installation installation(QStringLiteral("manager-anonymous"));
    // The domain is shared by the whole process, so it is cleared at the end of the test to keep
    // it from later ones.
    QBString::setAnonymousDomain(QStringLiteral("anonymous.quillbox.test"));
    const auto manager = installation.manager();
    const auto anonymous = manager->anonymousAccount();
    ASSERT_TRUE(anonymous);
    // Asking twice must give the same object, not merely an equal one.
    EXPECT_EQ(manager->anonymousAccount(), anonymous);
    const QString clientId = installation.settings->clientId();
    // The client id is 32 lower-case hexadecimal digits and forms the part of the address before
    // the @ sign.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(clientId).hasMatch());
    EXPECT_EQ(anonymous->email(), clientId + QStringLiteral("@anonymous.quillbox.test"));
    EXPECT_EQ(anonymous->displayName(), QStringLiteral("Anonymous"));
    EXPECT_TRUE(QBString::isAnonymous(anonymous->email()));
    // An id of 0 goes with having no row; accounts that were inserted have ids above 0.
    EXPECT_EQ(anonymous->accountId(), 0);
    EXPECT_TRUE(installation.rows().isEmpty());
    EXPECT_TRUE(manager->isNewUser());
    QBString::setAnonymousDomain(QString());
}

TEST(QBAccountManagerTest, TheLastAccountIsRememberedAcrossStarts) {
    Installation installation(QStringLiteral("manager-last"));
    const auto manager = installation.manager();
    const auto a = newAccount(QStringLiteral("a@x.com"));
    const auto b = newAccount(QStringLiteral("b@x.com"));
    ASSERT_TRUE(manager->insertAccount(a));
    ASSERT_TRUE(manager->insertAccount(b));
    // The second account is chosen, so falling back to the first in the list would be noticed.
    manager->setLastAccount(b);
    EXPECT_EQ(manager->lastAccount(), b);

    // The next start reads the id from the settings table and the account from the Account table.
    auto settings = std::make_shared<QBAppSetting>(installation.database.queue, installation.store);
    EXPECT_EQ(settings->lastAccountId(), b->accountId());
    QBAccountManager next(
        std::make_shared<QBAccountTable>(installation.database.queue, installation.store),
        settings);
    ASSERT_TRUE(next.lastAccount());
    EXPECT_EQ(next.lastAccount()->email(), QStringLiteral("b@x.com"));

    // An account removed since is not signed in again.
    ASSERT_TRUE(next.deleteAccount(next.lastAccount()));
    // The settings may still hold the id, but a deleted account is not returned for it.
    EXPECT_EQ(next.lastAccount(), nullptr);
    next.setLastAccount(nullptr);
    // Clearing the last account is stored as id 0.
    EXPECT_EQ(settings->lastAccountId(), 0);
}

TEST(QBAccountManagerTest, ReadersOnAnotherThreadSeeAWholeList) {
    Installation installation(QStringLiteral("manager-threads"));
    const auto manager = installation.manager();
    constexpr int kAccounts = 200;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // The message processor fans received data out while the login chain adds accounts.
    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& account : manager->getAllAccounts()) {
                // Each pass walks its own copy of the list, so an insert on the main thread must
                // not change it midway or expose a null entry.
                EXPECT_TRUE(account);
            }
            manager->accountWithEmail(QStringLiteral("user100@x.com"));
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < kAccounts; ++i) {
        manager->insertAccount(newAccount(QStringLiteral("user%1@x.com").arg(i)));
    }
    // The reader loops until it sees this flag, so joining before setting it would wait forever.
    done.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(manager->accounts().size(), kAccounts);
    EXPECT_TRUE(manager->accountWithEmail(QStringLiteral("user100@x.com")));
}

// The server calls against the app-server stand-in.
class QBAccountManagerServerTest : public QBStackFixture {
protected:
    // The base fixture goes first, because the manager is given its api object. The account is
    // inserted here so that every test starts with a stored row and a valid id.
    void SetUp() override {
        QBStackFixture::SetUp();
        installation = std::make_unique<Installation>(QStringLiteral("manager-server"));
        manager = installation->manager();
        manager->setServer(api.get());
        account = newAccount(QStringLiteral("zhang@acme.com"), QStringLiteral("pw"));
        account->setCompany(QStringLiteral("Old Co"));
        ASSERT_TRUE(manager->insertAccount(account));
    }

    // The account as the table holds it now.
    std::shared_ptr<QBAccount> stored() const {
        // Builds a new manager on each call, so the answer comes from the table and not from the
        // list of the manager under test.
        return installation->manager()->accountWithId(account->accountId());
    }

    // The mailbox has the same address as the account from SetUp; the fields are what the server
    // will report about it.
    void seedMailbox(const QJsonObject& fields) {
        resetStack(QJsonObject{{"mailboxes", QJsonObject{{"zhang@acme.com", fields}}}});
    }

    std::unique_ptr<Installation> installation;
    std::unique_ptr<QBAccountManager> manager;
    std::shared_ptr<QBAccount> account;
};

TEST_F(QBAccountManagerServerTest, MailboxStatusIsStoredAsVerifiedOrNot) {
    const struct {
        int serverStatus;
        quint64 stored;
    } cases[] = {{1, 1}, {0, 0}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverStatus);
        seedMailbox(QJsonObject{{"status", c.serverStatus}});
        // Each round needs its own probe, or the result of the round before would already count as
        // finished.
        const auto p = probe();
        manager->getAccountStatus(
            account, [p] { markSuccess(p); }, failInto(p));
        ASSERT_TRUE(wait(p));
        ASSERT_TRUE(p->succeeded) << p->error.description().toStdString();
        EXPECT_TRUE(p->onMainThread);
        EXPECT_EQ(account->status(), c.stored);
        EXPECT_EQ(stored()->status(), c.stored);
    }
}

TEST_F(QBAccountManagerServerTest,
       WithoutAUsableKeyringTheRowIsWrittenAndOnlyThePasswordIsNotKept) {
    // Keeps the last 200 messages in memory, so the test can check what was logged as well as what
    // was returned.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200);
    QBLog::addSink(sink);
    const auto logged = [&](const std::string& text) {
        int found = 0;
        for (const std::string& line : sink->last_formatted()) {
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    };
    seedMailbox(QJsonObject{{"status", 1}});
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "keyring refusing" : "no keyring");
        // Exactly one of the two failures is active in each round.
        installation->store->setUnavailable(!refusing);
        installation->store->setRefusing(refusing);
        // Put back to 0 so that a 1 in the second round comes from that round's call, not from the
        // first.
        account->setStatus(0);
        const auto p = probe();
        manager->getAccountStatus(
            account, [p] { markSuccess(p); }, failInto(p));
        ASSERT_TRUE(wait(p));
        ASSERT_TRUE(p->succeeded) << p->error.description().toStdString();
        EXPECT_EQ(stored()->status(), 1u);

        QBError error;
        QBError secretError;
        // The two errors are separate: a row that was written counts as success with no main
        // error, while the password that could not be kept is reported only through the second
        // one.
        EXPECT_TRUE(manager->updateAccount(account, &error, &secretError));
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(secretError.code(), refusing ? QBCredentialStore::kAccessDenied
                                               : QBCredentialStore::kNoSecretService);
    }
    // Removing the sink from the log does not empty it; the messages collected so far can still be
    // counted.
    QBLog::removeSink(sink);
    EXPECT_EQ(logged("could not be written"), 0);
    // Both rounds must have logged the notice, so at least two are expected; further saves may add
    // more.
    EXPECT_GE(logged("kept for this run only"), 2);
}

TEST_F(QBAccountManagerServerTest, ServerFailuresChangeNothing) {
    // The stand-in knows no mailbox: every call about it fails.
    account->setStatus(1);
    // Status 1 is stored first, so a failed call that wrote a default of 0 would be noticed.
    ASSERT_TRUE(manager->updateAccount(account));
    const auto p1 = probe();
    manager->getAccountStatus(
        account, [p1] { markSuccess(p1); }, failInto(p1));
    const auto p2 = probe();
    manager->updateAccount(
        account, QStringLiteral("New"), QStringLiteral("New Co"), QString(), QString(),
        [p2] { markSuccess(p2); }, failInto(p2));
    const auto p3 = probe();
    manager->updateAccountFromServer(account, succeed(p3), failInto(p3));
    for (const auto& p : {p1, p2, p3}) {
        ASSERT_TRUE(wait(p));
        EXPECT_FALSE(p->succeeded);
        // Each call must end in exactly one callback, and that must be the failure.
        EXPECT_EQ(p->calls, 1);
        EXPECT_FALSE(p->error.isNull());
        EXPECT_TRUE(p->onMainThread);
    }
    EXPECT_EQ(account->status(), 1u);
    // The object in memory is checked too: new values may be set on it only after the server has
    // agreed.
    EXPECT_EQ(account->company(), QStringLiteral("Old Co"));
    EXPECT_EQ(stored()->company(), QStringLiteral("Old Co"));
}

TEST_F(QBAccountManagerServerTest, ProfileChangesSendOnlyGivenValuesAndStoreAllFour) {
    seedMailbox(QJsonObject{{"status", 1}});
    const auto p = probe();
    // The department is passed as a null text, the other three with values.
    manager->updateAccount(
        account, QStringLiteral("张三"), QStringLiteral("Acme & Co"), QString(),
        QStringLiteral("Engineer"), [p] { markSuccess(p); }, failInto(p));
    ASSERT_TRUE(wait(p));
    ASSERT_TRUE(p->succeeded) << p->error.description().toStdString();
    // The department has no field in the expected request, so the server is not told to change it.
    expectLastRequest(
        "set_profile", "POST", "user/set_profile",
        QJsonObject{
            {"e", "zhang@acme.com"}, {"na", "张三"}, {"co", "Acme & Co"}, {"ti", "Engineer"}},
        true);
    for (const auto& subject : {account, stored()}) {
        EXPECT_EQ(subject->displayName(), QStringLiteral("张三"));
        EXPECT_EQ(subject->company(), QStringLiteral("Acme & Co"));
        // Locally the null department is still written, as an empty text, next to the three values
        // that were sent.
        EXPECT_TRUE(subject->department().isEmpty());
        EXPECT_EQ(subject->title(), QStringLiteral("Engineer"));
    }
}

TEST_F(QBAccountManagerServerTest, ServerRecordUpdatesNameAvatarAndStatus) {
    seedMailbox(QJsonObject{{"status", 1}, {"name", "Zhang San"}, {"checksum", "avatar/0123"}});
    // Shared with the callback, which is captured by value, so the returned account can be read
    // here after the wait.
    auto result = std::make_shared<std::shared_ptr<QBAccount>>();
    const auto p = probe();
    manager->updateAccountFromServer(
        account,
        [p, result](const std::shared_ptr<QBAccount>& updated) {
            *result = updated;
            markSuccess(p);
        },
        failInto(p));
    ASSERT_TRUE(wait(p));
    ASSERT_TRUE(p->succeeded) << p->error.description().toStdString();
    // The callback hands back the same object that was passed in, updated in place.
    EXPECT_EQ(*result, account);
    for (const auto& subject : {account, stored()}) {
        EXPECT_EQ(subject->displayName(), QStringLiteral("Zhang San"));
        EXPECT_EQ(subject->avatar(), QStringLiteral("avatar/0123"));
        EXPECT_EQ(subject->status(), 1u);
        // The server's record holds no password, so the update must leave the stored one as it
        // was.
        EXPECT_EQ(subject->password(), QStringLiteral("pw"));
    }
}

TEST_F(QBAccountManagerServerTest, AvatarIsUploadedThenGivenToTheServer) {
    seedMailbox(QJsonObject{{"status", 1}});
    // The length is given in full: one byte for \x89 and 22 for the text after it.
    const QByteArray picture("\x89PNG fake picture bytes", 23);
    auto uploaded = std::make_shared<QByteArray>();
    // The store answers on a thread of its own.
    manager->setAvatarUploader(
        [uploaded](const QByteArray& bytes, QBAccountManager::UploadDone done) {
            *uploaded = bytes;
            // Answering from another thread tests the way back: the manager has to bring the
            // result to the main thread, which is checked below.
            std::thread([done] { done(QStringLiteral("avatar/5f3c"), std::nullopt); }).detach();
        });
    const auto p = probe();
    manager->changeAccount(
        account, picture, [p] { markSuccess(p); }, failInto(p));
    ASSERT_TRUE(wait(p));
    ASSERT_TRUE(p->succeeded) << p->error.description().toStdString();
    EXPECT_TRUE(p->onMainThread);
    EXPECT_EQ(*uploaded, picture);
    // The server receives the key returned by the upload, not the picture itself.
    expectLastRequest("set_avatar", "POST", "user/set_avatar",
                      QJsonObject{{"e", "zhang@acme.com"}, {"av", "avatar/5f3c"}}, true);
    EXPECT_EQ(account->avatar(), QStringLiteral("avatar/5f3c"));
    EXPECT_EQ(stored()->avatar(), QStringLiteral("avatar/5f3c"));
}

TEST_F(QBAccountManagerServerTest, AvatarGoesThroughTheObjectStoreStandIn) {
    seedMailbox(QJsonObject{{"status", 1}});
    // Empties the object store first, so an object left by an earlier test cannot satisfy the
    // search at the end.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("reset"))[QStringLiteral("ok")].toBool());
    const QJsonObject store = stack->objectStore();
    QBObjectStoreSettings settings = QBObjectStoreSettings::fromJson(
        QJsonObject{{QBObjectStoreSettings::kEndpointKey, store["endpoint"]},
                    {QBObjectStoreSettings::kBucketKey, store["bucket"]},
                    {QBObjectStoreSettings::kPublicBaseUrlKey, store["public_base_url"]},
                    {QBObjectStoreSettings::kAccessKeyIdKey, store["access_key_id"]},
                    {QBObjectStoreSettings::kAccessKeySecretKey, store["access_key_secret"]}});
    // The local store uses a certificate from the test stack's own authority, which has to be
    // added for the connection to be accepted.
    settings.extraCaCertificates = QBServerAPI::certificatesFromFile(stack->caFile());
    manager->setAvatarUploader(QBAccountManager::objectStoreUploader(settings));

    const QByteArray picture = QByteArrayLiteral("\x89PNG\r\n\x1a\n a small avatar picture");
    const auto p = probe();
    manager->changeAccount(
        account, picture, [p] { markSuccess(p); }, failInto(p));
    ASSERT_TRUE(wait(p));
    ASSERT_TRUE(p->succeeded) << p->error.description().toStdString();
    EXPECT_TRUE(p->onMainThread);

    // The key names the picture by its digest; the store holds it and the server was told.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex());
    const QString key = account->avatar();
    // Only the end of the key is fixed: a slash and then the MD5 digest of the picture in
    // hexadecimal. What stands before it is left open.
    EXPECT_TRUE(key.endsWith(u'/' + digest)) << key.toStdString();
    EXPECT_EQ(stored()->avatar(), key);
    expectLastRequest("set_avatar", "POST", "user/set_avatar",
                      QJsonObject{{"e", "zhang@acme.com"}, {"av", key}}, true);
    bool found = false;
    // Asks the store itself for its objects, so the check does not rest on the uploader's own
    // report.
    for (const auto& object : stack->objectStoreControl(QStringLiteral("objects"), {}, false)
                                  .value(QStringLiteral("objects"))
                                  .toArray()) {
        found = found || object.toObject().value(QStringLiteral("key")).toString() == key;
    }
    EXPECT_TRUE(found);
}

TEST_F(QBAccountManagerServerTest, AFailedUploadKeepsTheOldAvatarAndCallsNoServer) {
    seedMailbox(QJsonObject{{"status", 1}});
    account->setAvatar(QStringLiteral("avatar/old"));
    // The old avatar is written to the table first, so the last check can tell an untouched row
    // from an empty one.
    ASSERT_TRUE(manager->updateAccount(account));
    const QBError uploadError(QStringLiteral("com.quillbox.error.file"), 5, QStringLiteral("no"));
    manager->setAvatarUploader([uploadError](const QByteArray&, QBAccountManager::UploadDone done) {
        std::thread([done, uploadError] { done(QString(), uploadError); }).detach();
    });
    // Counted before the call and compared afterwards, so requests made by earlier tests do not
    // matter.
    const int before = requests(QStringLiteral("user/set_avatar")).size();
    const auto p = probe();
    manager->changeAccount(
        account, QByteArray("x"), [p] { markSuccess(p); }, failInto(p));
    ASSERT_TRUE(wait(p));
    EXPECT_FALSE(p->succeeded);
    EXPECT_TRUE(p->onMainThread);
    // The uploader's error reaches the caller unchanged, with the same domain, code and text.
    EXPECT_EQ(p->error, uploadError);
    EXPECT_EQ(requests(QStringLiteral("user/set_avatar")).size(), before);
    EXPECT_EQ(stored()->avatar(), QStringLiteral("avatar/old"));
}

TEST_F(QBAccountManagerServerTest, VerificationCallsPassStraightThrough) {
    seedMailbox(QJsonObject{{"status", 0}});
    // These calls take an address instead of an account, and the server's JSON answer comes back
    // as it is: status 0 is still the number 0 here.
    const auto status = callFor<std::tuple<QJsonObject>>([&](auto success, auto failure) {
        manager->asynFetchMailStatusWithMail(QStringLiteral("zhang@acme.com"), success, failure);
    });
    EXPECT_EQ(std::get<0>(status)[QStringLiteral("status")].toInt(), 0);
    callFor<std::tuple<QJsonObject>>([&](auto success, auto failure) {
        manager->resendMailAuthWithMail(QStringLiteral("zhang@acme.com"), success, failure);
    });
    expectLastRequest("resend_auth", "POST", "user/resend_auth",
                      QJsonObject{{"e", "zhang@acme.com"}}, true);
}

TEST_F(QBAccountManagerServerTest, AGoneServerIsAFailureNotACrash) {
    manager->setServer(nullptr);
    const auto p = probe();
    manager->getAccountStatus(
        account, [p] { markSuccess(p); }, failInto(p));
    // There is no wait before this check: without a server the failure is delivered before
    // getAccountStatus returns.
    ASSERT_TRUE(p->done);
    EXPECT_EQ(p->error.code(), QBAccountManager::NoServer);
    const auto q = probe();
    manager->getAccountStatus(
        nullptr, [q] { markSuccess(q); }, failInto(q));
    // The server is still missing here, so this code shows that the account is checked before the
    // server.
    EXPECT_EQ(q->error.code(), QBAccountManager::NoAccount);
}

}  // namespace
