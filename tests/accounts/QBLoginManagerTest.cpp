/*
 * Exercises the login manager against a server stack that records its requests, with a temporary
 * installation for settings, accounts and credentials and a scripted IMAP check in place of a mail
 * server. The fixture's run() starts an operation on a new manager, lets go of that manager and
 * waits until an Outcome has heard a report. The tests then compare what left traces: the recorded
 * requests, the hosts the check was asked for, and the stored rows. Stored rows are mostly read
 * back through another manager over the same installation, so that they are not just the objects
 * the login touched. The stack, the device user and the scripted answers have to be in place
 * before a login starts. One test replaces the scripted check with mail providers talking to a
 * real dovecot.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "accounts/AccountTestInstallation.h"
#include "accounts/QBLoginAlertPresenter.h"
#include "accounts/QBLoginManager.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBUserDefaults.h"
#include "mail/QBMailConfigManager.h"
#include "mail/QBMailLoginCheck.h"
#include "mail/QBMailProviderLoginCheck.h"
#include "mail/QBMailProviderPool.h"
#include "mail/QBMailProviderProtocol.h"
#include "server/QBStackFixture.h"
#include "support/QBDovecotServer.h"
#include "support/QBTestSupport.h"

namespace {

using AccountPtr = std::shared_ptr<QBAccount>;

// The blank, plus, ampersand and equals sign all have a meaning in form encoding, so a password
// that is encoded badly on its way to the service no longer matches. The seeds spell the same text
// by hand and have to change with it.
const QString kPassword = QStringLiteral("mail pw+&=");
// No seed names this host, so seeing it among the login attempts proves that the manager itself
// switched to it.
const QString kFallbackHost = QStringLiteral("fallback.hosted.example");

// Both errors below get the same domain, so the code alone tells them apart.
QBError mailError(int code) {
    return QBError(QBMailLoginCheck::kErrorDomain, code, QStringLiteral("mail error %1").arg(code));
}
const QBError kUnreachable = mailError(QBMailLoginCheck::kConnectionErrorCode);
// The 5 only has to differ from kConnectionErrorCode: a connection error leads to a second lookup
// or to the fallback host, and this one must lead to neither.
const QBError kRefusedLogin = mailError(5);

// The IMAP login check the provider pool will supply: records every attempt and answers per
// host from a pool thread, as a provider's own queue would.
class FakeMailCheck : public QBMailLoginCheck {
public:
    // What the account carried at the moment of the call, copied because the manager may go on
    // changing the account. Without an IMAP configuration the host stays empty and the numbers
    // stay 0.
    struct Attempt {
        QString email;
        QString password;
        QString host;
        qint64 port = 0;
        quint64 ssl = 0;
    };

    // Hosts without an answer of their own fail as a refused login.
    void answer(const QString& host, std::optional<QBError> error) {
        // An empty optional means that the host accepts the login. That differs from a host
        // missing in the map, which is refused.
        std::lock_guard lock(m_mutex);
        m_answers[host] = std::move(error);
    }

    // Records the attempt on the calling thread before it returns and reports later from the pool,
    // so attempts() is already complete when a callback runs.
    void checkLogin(const std::shared_ptr<QBAccount>& account, Done success,
                    Failure failure) override {
        Attempt attempt;
        attempt.email = account->email();
        attempt.password = account->password();
        if (const auto config = account->config(); config && config->imap()) {
            attempt.host = config->imap()->hostName();
            attempt.port = config->imap()->port();
            attempt.ssl = config->imap()->ssl();
        }
        // Stands unless the map has an entry for the host; an entry holding an empty optional
        // overwrites it and turns the answer into a success.
        std::optional<QBError> error = kRefusedLogin;
        {
            // Covers the list and the map together and is released before the task starts, so no
            // callback runs while the mutex is held.
            std::lock_guard lock(m_mutex);
            m_attempts.append(attempt);
            if (const auto it = m_answers.find(attempt.host); it != m_answers.end()) {
                error = it->second;
            }
        }
        const int answers = m_answerTwice ? 2 : 1;
        // The answer is copied into the task, so a later answer() for the same host changes only
        // the attempts that follow.
        QThreadPool::globalInstance()->start([this, answers, error, success, failure] {
            for (int i = 0; i < answers; ++i) {
                if (error) {
                    failure(*error);
                } else {
                    success();
                }
            }
            // Counted after the last report: once answered() is 1, both reports of a doubled
            // answer have been given.
            ++m_answered;
        });
    }

    // A faulty check that reports every answer twice.
    void setAnswerTwice(bool twice) { m_answerTwice = twice; }
    // Counts finished calls of checkLogin and not reports, so a doubled answer still adds 1.
    int answered() const { return m_answered; }

    // Hands out a copy made under the lock, so callers can walk the list while further attempts
    // are being recorded.
    QList<Attempt> attempts() const {
        std::lock_guard lock(m_mutex);
        return m_attempts;
    }
    // Takes no lock of its own, because attempts() does and a std::mutex must not be locked twice
    // by one thread. The order is that of the attempts, and a host tried twice appears twice.
    QStringList hosts() const {
        QStringList hosts;
        for (const Attempt& attempt : attempts()) {
            hosts.append(attempt.host);
        }
        return hosts;
    }

private:
    // Guards the answers and the attempts, which are touched from more than one thread. The switch
    // and the counter are atomics and do without it.
    mutable std::mutex m_mutex;
    std::map<QString, std::optional<QBError>> m_answers;
    std::atomic_bool m_answerTwice = false;
    std::atomic_int m_answered = 0;
    QList<Attempt> m_attempts;
};

// Keeps the texts in the order shown instead of opening a window. allOnMain starts out true and
// drops to false for good at the first call from another thread, so it says something only when
// texts is not empty.
class FakeAlerts : public QBLoginAlertPresenter {
public:
    void showInformationalAlert(const QString& text) override {
        texts.append(text);
        allOnMain = allOnMain && QBMainThread::isMainThread();
    }
    QStringList texts;
    bool allOnMain = true;
};

// What the caller of one operation heard.
struct Outcome {
    // Counters and not flags, so that a second report of the same operation shows up as calls()
    // being 2.
    int successes = 0;
    int failures = 0;
    // Becomes false for good once a callback runs off the main thread. It is also true before the
    // first callback, so the tests check calls() along with it.
    bool allOnMain = true;
    // Stays null unless a success was reported; a further success would replace it.
    AccountPtr account;
    QBError error;
    int calls() const { return successes + failures; }
};
using OutcomePtr = std::shared_ptr<Outcome>;

}  // namespace

// Holds the collaborators of the manager as members, which a test may replace before it starts an
// operation. The wiring to the stack is done once, but reads the members anew at each request.
class QBLoginManagerTest : public QBStackFixture {
protected:
    void SetUp() override {
        // The base class comes first because the mail settings and the two providers below need
        // its api.
        QBStackFixture::SetUp();
        installation = std::make_unique<QBTestInstallation>(QStringLiteral("login"));
        accounts = installation->manager();
        // A directory of its own for each test keeps the mail settings saved by one login from
        // answering the next test.
        defaults = std::make_shared<QBUserDefaults>(
            QDir(QBTest::makeTempDir(QStringLiteral("login-defaults")))
                .filePath(QStringLiteral("defaults.ini")));
        mailConfigs = std::make_unique<QBMailConfigManager>(*api, defaults);
        // As the program wires it: the device user of the settings signs every call.
        api->setCredentialsProvider([this] {
            // Asked through the member at the time of the request, not captured once. A device
            // user created in the middle of a login therefore signs the requests after it, and
            // LoginRoads can replace the installation between its cases. Without a stored user the
            // credentials are empty.
            const std::optional<QBUserInfo> user = installation->settings->user();
            return user ? QBDeviceCredentials{user->userId(), user->password()}
                        : QBDeviceCredentials{};
        });
        api->setClientIdProvider([this] { return installation->settings->clientId(); });
    }

    void TearDown() override {
        // Built on the api of the base class, so it has to go before the base class tears its part
        // down.
        mailConfigs.reset();
        QBStackFixture::TearDown();
    }

    // With a device user in place a login goes straight from verifying to the next step; without
    // one it first sends user/auth, as the "new device user" case shows. The assertion leaves only
    // this helper and does not end the calling test.
    void storeDeviceUser() {
        QBUserInfo user;
        user.setServerId(QStringLiteral("server-id"));
        user.setUserId(kDevice);
        user.setPassword(kDevicePassword);
        ASSERT_TRUE(installation->settings->setUser(user));
    }

    // Takes the members as they are now, so replacing check or alerts later has no effect on a
    // manager already built.
    std::shared_ptr<QBLoginManager> makeManager() {
        // The fixture keeps owning what is passed as a bare pointer here, while the check and the
        // alert presenter are shared with the manager.
        QBLoginManager::Dependencies deps;
        deps.server = api.get();
        deps.settings = installation->settings.get();
        deps.accounts = accounts.get();
        deps.mailConfigs = mailConfigs.get();
        // A real check wins over the scripted one, which then records nothing.
        deps.mailLoginCheck = realCheck ? realCheck : check;
        deps.alertPresenter = alerts;
        deps.fallbackMailHost = kFallbackHost;
        return QBLoginManager::create(deps);
    }

    // The callback owns a share of the outcome, so a report that arrives after run() has returned
    // still writes into a live object and can be counted.
    static QBLoginManager::AccountSuccess successInto(const OutcomePtr& o) {
        return [o](const AccountPtr& account) {
            ++o->successes;
            o->allOnMain = o->allOnMain && QBMainThread::isMainThread();
            o->account = account;
        };
    }
    static QBLoginManager::Failure failureInto(const OutcomePtr& o) {
        return [o](const QBError& error) {
            ++o->failures;
            o->allOnMain = o->allOnMain && QBMainThread::isMainThread();
            o->error = error;
        };
    }

    // Runs one operation with a manager the caller drops at once, and waits for its report.
    template <typename Start>
    OutcomePtr run(Start start) {
        auto o = std::make_shared<Outcome>();
        // The manager is a temporary that dies at the end of this statement. The operation has to
        // keep it alive by itself until it has reported, or the wait below runs into its deadline.
        start(makeManager(), successInto(o), failureInto(o));
        // Waits for the first report only. A test that wants to rule out a second one has to wait
        // for something more, as AnAnswerGivenTwiceReachesTheCallerOnce does. After a timeout the
        // outcome is still returned, with calls() at 0.
        EXPECT_TRUE(QBTest::waitUntil([o] { return o->calls() > 0; }, kCallDeadline));
        return o;
    }

    OutcomePtr login(const QString& userName, const QString& password = kPassword) {
        return run([&](const std::shared_ptr<QBLoginManager>& manager, auto success, auto failure) {
            manager->loginWithUserName(userName, password, success, failure);
        });
    }

    // The recorded paths, once at least `count` requests arrived.
    QStringList paths(qsizetype count) {
        // The result of the wait is dropped on purpose: after a timeout the caller gets the paths
        // that did arrive, and its own comparison fails with that list in the message.
        QJsonArray all;
        QBTest::waitUntil(
            [&] {
                all = requests();
                return all.size() >= count;
            },
            kCallDeadline);
        QStringList paths;
        for (const QJsonValue& request : all) {
            paths.append(request[QStringLiteral("path")].toString());
        }
        return paths;
    }

    std::unique_ptr<QBTestInstallation> installation;
    std::unique_ptr<QBAccountManager> accounts;
    std::shared_ptr<QBUserDefaults> defaults;
    std::unique_ptr<QBMailConfigManager> mailConfigs;
    // Tests that loop over cases put a new one here for each round, so that attempts and answers
    // do not carry over.
    std::shared_ptr<FakeMailCheck> check = std::make_shared<FakeMailCheck>();
    // When set, the IMAP login goes to a real server through a provider.
    std::shared_ptr<QBMailLoginCheck> realCheck;
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
};

namespace {

// The requests of a login that follow one another; the success report and the client-login
// notice are sent without waiting and may arrive among them.
QStringList causal(const QStringList& paths) {
    // The dropped paths can stand anywhere in the list; the rest keep their order. LoginRoads
    // checks the dropped ones by number instead.
    QStringList out;
    for (const QString& path : paths) {
        if (path != QLatin1String("app/report") && path != QLatin1String("user/pc_login")) {
            out.append(path);
        }
    }
    return out;
}

}  // namespace

// Runs a table of logins, each on a newly seeded stack and an empty installation, and checks the
// requests in order, the IMAP attempts, the account returned and what was stored. An address the
// account service knows never reaches the IMAP check; an address it does not know goes on to the
// settings lookup.
TEST_F(QBLoginManagerTest, LoginRoads) {
    // The "mail" and "eis" services give the expected service bits 2 and 4, and "send" is the one
    // permission denied, which the test finds again on the returned account.
    const char* kServiceMailbox = R"({"mailboxes": {"ann@acme.example": {
        "password": "mail pw+&=", "status": 1,
        "services": {"mail": {}, "eis": {"url": "https://eis.acme.example/", "token": "t",
                                          "expire": 3600}},
        "permission": {"external": true, "file": true, "group": true, "image": true,
                       "login": true, "notice": true, "send": false}}}})";
    // No "mail" service here: the login still succeeds, but the mailbox is registered with "fk" as
    // "1" and gets service bit 8 only.
    const char* kServiceOnlyMailbox = R"({"mailboxes": {"ann@acme.example": {
        "password": "mail pw+&=",
        "services": {"oa": {"url": "https://oa.acme.example/", "token": "t", "expire": 60}}}}})";
    // The password is right but "login" is false, so the login must fail after the service has
    // accepted it, and the mailbox is taken off the device again with user/del_mail.
    const char* kRefusedMailbox = R"({"mailboxes": {"ann@acme.example": {
        "password": "mail pw+&=",
        "services": {"mail": {}},
        "permission": {"external": true, "file": true, "group": true, "image": true,
                       "login": false, "notice": true, "send": true}}}})";
    // Lists settings for the domain but no mailbox, which sends the login down the IMAP road.
    const char* kLookedUp = R"({"mail_settings": {"own.example": {
        "imap": {"host": "mx.own.example", "port": 143, "ssl": 1},
        "smtp": {"host": "mx.own.example", "port": 587, "ssl": 1}}}})";
    const QString verify = QStringLiteral("open/verify_eis");
    const QString lookup = QStringLiteral("mail/mailsetting");
    const QString check72 = QStringLiteral("mail/check72");
    const QString addMail = QStringLiteral("user/add_mail");

    const struct Case {
        const char* name;
        const char* seed;
        QString userName;
        bool deviceUserStored;
        std::optional<QBError> imapAnswer;  // the answer of every IMAP host of the case
        // A fault put into the stack for this case only, such as the answer 2001 to user/add_mail,
        // which counts as a success.
        std::optional<QJsonObject> behavior;
        bool succeeds;
        QStringList paths;    // in order, without reports and client-login notices
        // A plain lookup sends "0". When the looked-up host cannot be reached, the lookup is
        // repeated with "1" and the login tried again, hence {"0", "1"}; a wrong password stops
        // after the first "0".
        QStringList forces;   // "force" of each settings lookup
        QStringList hosts;    // IMAP login attempts
        // A success reports "1" and a failed login "0". The refused mailbox reports nothing at
        // all.
        QStringList reports;  // "ok" of each app/report
        int pcLogins;
        // "1" only for the mailbox without a mail service. Empty means that the case does not get
        // as far as registering, and switches off the checks of that request.
        QString fake;  // "fk" of user/add_mail
        // 3 for the accounts of the service and 0 for those of the IMAP road; the checks below
        // branch on it.
        quint64 type;
        // A sum of bits: 2 comes with the mail service, 4 with eis and 8 with oa, so 2 | 4 stands
        // for a mailbox with both of the first two.
        quint64 serviceBits;
        // 1 once the registration went through. A new mailbox that the server calls already added
        // keeps 0.
        quint64 status;
        int errorCode;
    } cases[] = {
        // clang-format off
        {"account service", kServiceMailbox, "Ann@Acme.example", true, std::nullopt, {}, true,
         {verify, addMail}, {}, {}, {"1"}, 1, "0", 3, 2 | 4, 1, 0},
        {"account service without mail", kServiceOnlyMailbox, "ann@acme.example", true,
         std::nullopt, {}, true, {verify, addMail}, {}, {}, {"1"}, 1, "1", 3, 8, 1, 0},
        {"imap road", kLookedUp, "bob@own.example", true, std::nullopt, {}, true,
         {verify, lookup, check72, addMail}, {"0"}, {"mx.own.example"}, {"1"}, 1, "0", 0, 2, 1, 0},
        {"lookup fails", "{}", "Bob@NoWhere.Example", true, kUnreachable, {}, false,
         {verify, lookup}, {"0"}, {"imap.nowhere.example"}, {"0"}, 0, {}, 0, 0, 0,
         kUnreachable.code()},
        {"unreachable", kLookedUp, "bob@own.example", true, kUnreachable, {}, false,
         {verify, lookup, lookup}, {"0", "1"}, {"mx.own.example", "mx.own.example"}, {"0"}, 0, {},
         0, 0, 0, kUnreachable.code()},
        {"wrong password", kLookedUp, "bob@own.example", true, kRefusedLogin, {}, false,
         {verify, lookup}, {"0"}, {"mx.own.example"}, {"0"}, 0, {}, 0, 0, 0, kRefusedLogin.code()},
        {"already added", kLookedUp, "bob@own.example", true, std::nullopt,
         QJsonObject{{"path", addMail}, {"mode", "code"}, {"code", 2001}, {"error", "added"}},
         true, {verify, lookup, check72, addMail}, {"0"}, {"mx.own.example"}, {"1"}, 1, "0", 0,
         2, 0, 0},
        {"refused", kRefusedMailbox, "ann@acme.example", true, std::nullopt, {}, false,
         {verify, QStringLiteral("user/del_mail")}, {}, {}, {}, 0, {}, 0, 0, 0,
         QBLoginManager::LoginRefused},
        {"new device user", kServiceMailbox, "ann@acme.example", false, std::nullopt, {}, true,
         {verify, QStringLiteral("user/auth"), addMail}, {}, {}, {"1"}, 1, "0", 3, 2 | 4, 1, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes first because each case counts its requests from zero, and the fault is added to
        // the stack only after it.
        resetStack(json(c.seed));
        if (c.behavior) {
            addBehavior(*c.behavior);
        }
        // A new installation has no device user, no rows and a last account of 0, which the
        // failing cases rely on. The account manager is rebuilt with it, so that both refer to the
        // same storage.
        installation = std::make_unique<QBTestInstallation>(QStringLiteral("login-roads"));
        accounts = installation->manager();
        if (c.deviceUserStored) {
            storeDeviceUser();
        }
        check = std::make_shared<FakeMailCheck>();
        alerts = std::make_shared<FakeAlerts>();
        // The account service cases list no hosts, so their check would refuse any attempt. A host
        // listed twice simply gets the same answer again.
        for (const QString& host : c.hosts) {
            check->answer(host, c.imapAnswer);
        }

        const OutcomePtr o = login(c.userName);
        // For "unreachable" that is 3 paths, 1 report and no notice, so 4; for "new device user"
        // it is 3 + 1 + 1 = 5.
        const qsizetype expected = c.paths.size() + c.reports.size() + c.pcLogins;
        // The outcome alone is no sign that all requests have arrived, since the report and the
        // notice are not waited for. The exact count below also catches a surplus request.
        const QStringList recorded = paths(expected);
        EXPECT_EQ(recorded.size(), expected) << recorded.join(u' ').toStdString();
        EXPECT_EQ(causal(recorded), c.paths) << recorded.join(u' ').toStdString();
        EXPECT_EQ(o->calls(), 1);
        EXPECT_TRUE(o->allOnMain);
        EXPECT_EQ(o->successes == 1, c.succeeds) << o->error.description().toStdString();

        QStringList forces;
        for (const QJsonValue& r : requests(lookup)) {
            forces.append(r["keys"]["force"].toString());
        }
        EXPECT_EQ(forces, c.forces);
        EXPECT_EQ(check->hosts(), c.hosts);
        for (const FakeMailCheck::Attempt& attempt : check->attempts()) {
            // The IMAP login uses the address in lower case, while the failure report further down
            // carries it as the user typed it.
            EXPECT_EQ(attempt.email, c.userName.toLower());
            EXPECT_EQ(attempt.password, kPassword);
            // Of the hosts in the table only the default one begins with "imap."; the looked-up
            // ones begin with "mx." and bring their own port.
            if (attempt.host.startsWith(QLatin1String("imap."))) {
                // The domain's default settings: implicit TLS.
                EXPECT_EQ(attempt.port, 993);
                EXPECT_EQ(attempt.ssl, 2u);
            }
        }
        QStringList reports;
        for (const QJsonValue& r : requests(QStringLiteral("app/report"))) {
            reports.append(r["keys"]["ok"].toString());
            if (!c.succeeds) {
                EXPECT_EQ(r["keys"]["email"].toString(), c.userName);
                EXPECT_EQ(r["keys"]["code"].toString().toInt(), c.errorCode);
            }
        }
        // Compares number and values at once: the refused case expects an empty list, so a stray
        // report fails here.
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(requests(QStringLiteral("user/pc_login")).size(), c.pcLogins);
        if (!c.fake.isEmpty()) {
            const QJsonObject add = lastRequest(addMail)["keys"].toObject();
            EXPECT_EQ(add["fk"].toString(), c.fake);
            EXPECT_EQ(add["ev"].toString(), QStringLiteral("0"));
            EXPECT_FALSE(add.contains(QStringLiteral("auth_code")));
            // Every call after the device user's creation is signed by it.
            const std::optional<QBUserInfo> user = installation->settings->user();
            // An assertion inside the loop ends the whole test, not just this case; going on would
            // read an empty optional.
            ASSERT_TRUE(user);
            EXPECT_EQ(add["d"].toString(), user->userId());
            if (!c.deviceUserStored) {
                EXPECT_TRUE(user->userId().startsWith(QBLoginManager::kDeviceUserPrefix));
                // 37 characters in all, the prefix included.
                EXPECT_EQ(user->userId().size(), 5 + 32);
            }
        }

        // A second manager over the same installation shows what was really written, independent
        // of the objects the login handed out.
        const auto stored = installation->manager();
        if (c.succeeds) {
            ASSERT_TRUE(o->account);
            EXPECT_EQ(o->account->type(), c.type);
            ASSERT_TRUE(o->account->service());
            EXPECT_EQ(o->account->service()->service(), c.serviceBits);
            EXPECT_EQ(o->account->status(), c.status);
            EXPECT_EQ(o->account->email(), c.userName.toLower());
            EXPECT_GT(o->account->accountId(), 0);
            EXPECT_EQ(installation->settings->lastAccountId(), o->account->accountId());
            const AccountPtr row = stored->accountWithId(o->account->accountId());
            ASSERT_TRUE(row);
            EXPECT_EQ(row->password(), kPassword);
            EXPECT_EQ(row->signature(), QStringLiteral("发自羽函"));
            EXPECT_EQ(row->displayName(), c.userName.toLower().section(u'@', 0, 0));
            if (c.type == 0) {
                EXPECT_EQ(o->account->permission(), nullptr);
                // The account must keep the very host that accepted the login.
                EXPECT_EQ(o->account->config()->imap()->hostName(), c.hosts.value(0));
            } else if (c.serviceBits == (2 | 4)) {
                // Reached only with the seed that has both mail and eis. The mailbox without a
                // mail service has neither permissions nor mail settings in its seed, so nothing
                // is asked of it here.
                ASSERT_TRUE(o->account->permission());
                EXPECT_FALSE(o->account->send());
                EXPECT_EQ(o->account->config()->imap()->hostName(),
                          QStringLiteral("mail.acme.example"));
            }
        } else {
            // Nothing of a failed login stays: no row, no password anywhere.
            EXPECT_TRUE(stored->accounts().isEmpty());
            // The password lives apart from the row, so an empty account list alone would not show
            // that it is gone too.
            EXPECT_FALSE(installation->store->peek(c.userName.toLower()));
            EXPECT_EQ(installation->settings->lastAccountId(), 0);
            EXPECT_EQ(o->error.code(), c.errorCode);
        }
        if (c.errorCode == QBLoginManager::LoginRefused) {
            EXPECT_EQ(o->error.domain(), QBLoginManager::kErrorDomain);
            // The caller and the alert get the same localized text.
            EXPECT_EQ(o->error.text(), QBLocalized(QBLoginManager::kCantBindTextKey));
            EXPECT_EQ(alerts->texts, QStringList{QBLocalized(QBLoginManager::kCantBindTextKey)});
            EXPECT_TRUE(alerts->allOnMain);
        } else {
            // Other failures are left to the caller's callback; no alert accompanies them.
            EXPECT_TRUE(alerts->texts.isEmpty());
        }
        // Mail passwords rest in the credential store only.
        EXPECT_FALSE(QBAccountTestDatabase::fileBytes(installation->database.path)
                         .contains(kPassword.toUtf8()));
    }
}

namespace {

const char* kServiceSeed = R"({"mailboxes": {"ann@acme.example": {
    "password": "mail pw+&=", "status": 1,
    "services": {"mail": {}, "eis": {"url": "https://eis.acme.example/", "token": "t",
                                      "expire": 3600}},
    "permission": {"external": true, "file": true, "group": true, "image": true,
                   "login": true, "notice": true, "send": false}}}})";
// As no mailbox is listed, a login for this domain has to pass the scripted check at
// mx.own.example.
const char* kImapSeed = R"({"mail_settings": {"own.example": {
    "imap": {"host": "mx.own.example", "port": 143, "ssl": 1},
    "smtp": {"host": "mx.own.example", "port": 587, "ssl": 1}}}})";

// Builds an account that is not stored yet and has no type, service or mail settings, so whatever
// a test finds there later came from the login. The display name differs from the one a new
// account would get, which shows whether a login kept it.
AccountPtr newAccount(const QString& email, const QString& password, quint64 status) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(email);
    account->setPassword(password);
    account->setStatus(status);
    account->setDisplayName(QStringLiteral("Stored Name"));
    return account;
}

}  // namespace

// With the same address, the same password and status 1 already stored, the login ends after the
// verify call: the row is refreshed from the answer and the mailbox is not registered again.
TEST_F(QBLoginManagerTest, AlreadyVerifiedReturnsTheStoredAccountUpdated) {
    resetStack(json(kServiceSeed));
    storeDeviceUser();
    const AccountPtr stored = newAccount(QStringLiteral("ann@acme.example"), kPassword, 1);
    ASSERT_TRUE(accounts->insertAccount(stored));
    // Cleared so that the comparison below proves that the login set it, and not the insert.
    installation->settings->setLastAccountId(0);

    // Another letter case and blanks name the same mailbox.
    const OutcomePtr o = login(QStringLiteral(" ANN@Acme.Example"));
    // The three are the verify call, the report and the client-login notice; causal() removes the
    // last two.
    EXPECT_EQ(causal(paths(3)), QStringList{QStringLiteral("open/verify_eis")});
    EXPECT_EQ(o->calls(), 1);
    EXPECT_TRUE(o->allOnMain);
    ASSERT_EQ(o->successes, 1) << o->error.description().toStdString();
    // Compares pointers: the caller must get the object the account manager already holds, not a
    // second one for the same mailbox.
    EXPECT_EQ(o->account, stored);
    EXPECT_EQ(o->account->status(), 1u);
    EXPECT_EQ(installation->settings->lastAccountId(), stored->accountId());
    const auto fresh = installation->manager();
    ASSERT_EQ(fresh->accounts().size(), 1);
    const AccountPtr row = fresh->accountWithId(stored->accountId());
    ASSERT_TRUE(row);
    // The stored account had no type, services or mail settings, so these values can only come
    // from the answer of the service.
    EXPECT_EQ(row->type(), QBAccount::kTypeOperator);
    ASSERT_TRUE(row->service());
    EXPECT_EQ(row->service()->service(), 2u | 4u);
    EXPECT_EQ(row->config()->imap()->hostName(), QStringLiteral("mail.acme.example"));
    EXPECT_EQ(row->status(), 1u);
    EXPECT_TRUE(requests(QStringLiteral("user/add_mail")).isEmpty());
}

// Logging in to a mailbox removed earlier must reuse its row. The id and the display name survive,
// while the password, the services and the mail settings are replaced.
TEST_F(QBLoginManagerTest, ReloginRevivesTheSoftDeletedRow) {
    resetStack(json(kImapSeed));
    storeDeviceUser();
    check->answer(QStringLiteral("mx.own.example"), std::nullopt);
    const AccountPtr old = newAccount(QStringLiteral("bob@own.example"), QStringLiteral("old"), 0);
    ASSERT_TRUE(accounts->insertAccount(old));
    // Deleting only marks the row, which is why the login can find it again and why a second row
    // would be a mistake.
    ASSERT_TRUE(accounts->deleteAccount(old));

    const OutcomePtr o = login(QStringLiteral("Bob@Own.Example"));
    ASSERT_EQ(o->successes, 1) << o->error.description().toStdString();
    EXPECT_EQ(o->calls(), 1);
    // The same id together with a single row in the list proves that the old row was revived and
    // none was added.
    EXPECT_EQ(o->account->accountId(), old->accountId());
    const auto fresh = installation->manager();
    ASSERT_EQ(fresh->accounts().size(), 1);
    const AccountPtr row = fresh->accountWithId(old->accountId());
    EXPECT_FALSE(row->deleted());
    EXPECT_EQ(row->password(), kPassword);
    EXPECT_EQ(installation->store->peek(QStringLiteral("bob@own.example")), kPassword);
    EXPECT_EQ(row->displayName(), QStringLiteral("Stored Name"));
    EXPECT_EQ(row->service()->service(), QBAccountService::kMail);
    EXPECT_EQ(row->config()->imap()->hostName(), QStringLiteral("mx.own.example"));
    EXPECT_EQ(installation->settings->lastAccountId(), old->accountId());
}

// Counterpart of the "already added" case in LoginRoads: the same answer 2001 leaves a new mailbox
// at status 0, but a status of 1 that was already stored must not be lowered.
TEST_F(QBLoginManagerTest, AlreadyAddedKeepsTheStoredStatus) {
    resetStack(json(kImapSeed));
    storeDeviceUser();
    addBehavior(QJsonObject{
        {"path", "user/add_mail"}, {"mode", "code"}, {"code", 2001}, {"error", "added"}});
    check->answer(QStringLiteral("mx.own.example"), std::nullopt);
    // Verified before, but with a password that changed since: registered again.
    ASSERT_TRUE(accounts->insertAccount(
        newAccount(QStringLiteral("bob@own.example"), QStringLiteral("old"), 1)));

    const OutcomePtr o = login(QStringLiteral("bob@own.example"));
    ASSERT_EQ(o->successes, 1) << o->error.description().toStdString();
    EXPECT_EQ(o->account->status(), 1u);
    EXPECT_EQ(
        installation->manager()->accountWithEmail(QStringLiteral("bob@own.example"))->status(), 1u);
    // Shows that the changed password really led to a registration and that the status was not
    // kept by the shortcut for verified accounts.
    EXPECT_EQ(requests(QStringLiteral("user/add_mail")).size(), 1);
}

// The IMAP login succeeds and only the last server call fails. Unlike 2001, the code 1005 ends the
// login as a failure, and since storing comes after registering, neither row nor password nor last
// account may remain.
TEST_F(QBLoginManagerTest, AFailedRegistrationStoresNothing) {
    resetStack(json(kImapSeed));
    storeDeviceUser();
    addBehavior(
        QJsonObject{{"path", "user/add_mail"}, {"mode", "code"}, {"code", 1005}, {"error", "no"}});
    check->answer(QStringLiteral("mx.own.example"), std::nullopt);
    const OutcomePtr o = login(QStringLiteral("bob@own.example"));
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->calls(), 1);
    EXPECT_EQ(o->error.code(), 1005);
    EXPECT_TRUE(installation->manager()->accounts().isEmpty());
    EXPECT_FALSE(installation->store->peek(QStringLiteral("bob@own.example")));
    EXPECT_EQ(installation->settings->lastAccountId(), 0);
    // A provider was kept by the IMAP check; the reports already went out.
    EXPECT_EQ(check->hosts(), QStringList{QStringLiteral("mx.own.example")});
}

// The switch takes place only when three things hold: the error is a connection error, the
// settings are not yet on the fallback host, and the server says the mailbox is hosted there.
TEST_F(QBLoginManagerTest, FallbackHostForUnreachableHostedMail) {
    const QString user = QStringLiteral("bob@own.example");
    QBMailConfig looked = QBMailConfigManager::defaultConfigForMail(user, true);
    QBMailConfig onFallback = looked.copy();
    // The item is copied, changed and set again. Only the IMAP host moves and the SMTP host stays,
    // so the IMAP host alone must be enough to recognise settings that are already on the
    // fallback.
    QBMailConfigItem imap = *onFallback.imap();
    imap.setHostName(kFallbackHost);
    onFallback.setImap(imap);
    const struct Case {
        const char* name;
        bool hosted;
        QBError error;
        QBMailConfig config;
        bool succeeds;
        QStringList hosts;
        // Tells how far the decision got. 0 means that the error or the settings ruled the switch
        // out without asking the server, 1 that the server was asked and said no, and 2 that the
        // validation on the new host asked again.
        int check72;
    } cases[] = {
        // The validation on the fallback host asks once more, for the settings' type.
        {"hosted", true, kUnreachable, looked, true, {kFallbackHost}, 2},
        {"not hosted", false, kUnreachable, looked, false, {}, 1},
        {"not a connection error", true, kRefusedLogin, looked, false, {}, 0},
        {"already on the fallback", true, kUnreachable, onFallback, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStack(
            QJsonObject{{"mailboxes", QJsonObject{{user, QJsonObject{{"hosted", c.hosted}}}}}});
        check = std::make_shared<FakeMailCheck>();
        // Only the fallback host accepts; a login that stayed on the original host would be
        // refused and fail the case.
        check->answer(kFallbackHost, std::nullopt);
        const OutcomePtr o =
            run([&](const std::shared_ptr<QBLoginManager>& manager, auto success, auto failure) {
                manager->switchToAliyunServerIfNeeded(c.error, user, kPassword, c.config, success,
                                                      failure);
            });
        EXPECT_EQ(o->calls(), 1);
        EXPECT_TRUE(o->allOnMain);
        EXPECT_EQ(o->successes == 1, c.succeeds);
        EXPECT_EQ(check->hosts(), c.hosts);
        EXPECT_EQ(requests(QStringLiteral("mail/check72")).size(), c.check72);
        if (c.succeeds) {
            EXPECT_EQ(o->account->config()->imap()->hostName(), kFallbackHost);
            // Sending has to move as well, although only the IMAP host was tried.
            EXPECT_EQ(o->account->config()->smtp()->hostName(), kFallbackHost);
            EXPECT_EQ(o->account->service()->service(), QBAccountService::kMail);
        } else {
            // When no switch is made, the caller gets back the error it passed in, not a new one.
            EXPECT_EQ(o->error, c.error);
        }
    }
}

TEST_F(QBLoginManagerTest, LogoutOfTheOnlyAccountForgetsTheLastAccount) {
    storeDeviceUser();
    const AccountPtr account = newAccount(QStringLiteral("bob@own.example"), kPassword, 1);
    ASSERT_TRUE(accounts->insertAccount(account));
    // Set to this account, so that the 0 at the end is the work of the logout.
    installation->settings->setLastAccountId(account->accountId());

    const OutcomePtr o =
        run([&](const std::shared_ptr<QBLoginManager>& manager, auto success, auto failure) {
            manager->logoutAccount(account, success, failure);
        });
    ASSERT_EQ(o->successes, 1) << o->error.description().toStdString();
    EXPECT_TRUE(o->allOnMain);
    EXPECT_EQ(lastRequest()["path"].toString(), QStringLiteral("user/del_mail"));
    EXPECT_EQ(lastRequest()["keys"].toObject()["de"].toString(), QStringLiteral("bob@own.example"));
    // The row is still found by its id and is only marked as deleted, which is what lets a later
    // login revive it.
    EXPECT_TRUE(installation->manager()->accountWithId(account->accountId())->deleted());
    EXPECT_EQ(installation->settings->lastAccountId(), 0);
}

// Both rounds use a new manager on the same installation, so the second can know the device user
// only from the settings. Each round sends user/auth; what must not change is the identity it
// carries.
TEST_F(QBLoginManagerTest, DeviceUserIsMadeOnceAndThenReused) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto done = std::make_shared<Outcome>();
        makeManager()->authenticateUser(
            [done](const QBUserInfo&) {
                ++done->successes;
                done->allOnMain = done->allOnMain && QBMainThread::isMainThread();
            },
            failureInto(done));
        ASSERT_TRUE(QBTest::waitUntil([done] { return done->calls() > 0; }, kCallDeadline));
        ASSERT_EQ(done->successes, 1) << done->error.description().toStdString();
        EXPECT_TRUE(done->allOnMain);
    }
    const QJsonArray auths = requests(QStringLiteral("user/auth"));
    ASSERT_EQ(auths.size(), 2);
    const std::optional<QBUserInfo> user = installation->settings->user();
    ASSERT_TRUE(user);
    EXPECT_EQ(auths[0]["keys"]["d"].toString(), user->userId());
    // A second user made up on the fly would show here as a different id.
    EXPECT_EQ(auths[1]["keys"]["d"].toString(), user->userId());
    EXPECT_EQ(auths[1]["keys"]["p"].toString(), user->password());
    EXPECT_EQ(auths[0]["keys"]["cid"].toString(), installation->settings->clientId());
}

// These answers come from the settings and the stored accounts alone. The final check that no
// request was recorded covers all calls above it.
TEST_F(QBLoginManagerTest, LocalAnswersWithoutTheServer) {
    const auto manager = makeManager();
    // With no account stored there is nobody to fall back to.
    EXPECT_FALSE(manager->loginLastUser());
    const AccountPtr account = newAccount(QStringLiteral("bob@own.example"), kPassword, 1);
    ASSERT_TRUE(accounts->insertAccount(account));
    // An id that no row has, as the installation holds a single account.
    installation->settings->setLastAccountId(account->accountId() + 100);
    // An unknown id falls back to the first account.
    EXPECT_TRUE(manager->loginLastUser());
    // The fallback also corrects the stored id, so the next start finds the account directly.
    EXPECT_EQ(installation->settings->lastAccountId(), account->accountId());

    EXPECT_TRUE(manager->validateUserWithEmail(QStringLiteral("Bob@Own.Example "), kPassword));
    EXPECT_FALSE(
        manager->validateUserWithEmail(QStringLiteral("bob@own.example"), QStringLiteral("other")));
    // No new authentication is needed while the address, compared without regard to case, has a
    // row with the same password and status 1. The next two checks break the password and then the
    // status.
    EXPECT_FALSE(manager->accountNeedAuthWithAccount(QStringLiteral("BOB@own.example"), kPassword));
    EXPECT_TRUE(manager->accountNeedAuthWithAccount(QStringLiteral("bob@own.example"),
                                                    QStringLiteral("other")));
    // Changed on the object without saving; the manager sees it because it works on the same
    // object through the shared account manager.
    account->setStatus(0);
    EXPECT_TRUE(manager->accountNeedAuthWithAccount(QStringLiteral("bob@own.example"), kPassword));

    manager->loginAnonymousUserIfNeeded();
    // Becoming anonymous clears the last account even though an account is still stored.
    EXPECT_EQ(installation->settings->lastAccountId(), 0);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(QBLoginManagerTest, AnAnswerGivenTwiceReachesTheCallerOnce) {
    // No host has an answer here, so the check refuses the login, and it reports that refusal
    // twice.
    check->setAnswerTwice(true);
    const QString user = QStringLiteral("bob@own.example");
    const OutcomePtr o =
        run([&](const std::shared_ptr<QBLoginManager>& manager, auto success, auto failure) {
            manager->validateWithUserName(user, kPassword,
                                          QBMailConfigManager::defaultConfigForMail(user, true),
                                          success, failure);
        });
    // run() returned at the first report. Waiting for the counter makes sure that the second one
    // has been given too, before the test looks for its effect.
    ASSERT_TRUE(QBTest::waitUntil([this] { return check->answered() == 1; }, kCallDeadline));
    // Whatever the check handed to the main thread is queued before this marker.
    auto marker = std::make_shared<bool>(false);
    QBMainThread::runOnMain([marker] { *marker = true; });
    ASSERT_TRUE(QBTest::waitUntil([marker] { return *marker; }, kCallDeadline));
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->calls(), 1);
    EXPECT_TRUE(o->allOnMain);
}

// The IMAP road against a real IMAP server: the looked-up settings point at dovecot over
// implicit TLS; a good password signs in and leaves the provider in the pool, a wrong one
// stores nothing.
TEST_F(QBLoginManagerTest, ImapRoadAgainstARealServer) {
    const QString user = QStringLiteral("bob@own.example");
    QBDovecotServer dovecot;
    dovecot.addUser(user, kPassword);
    QString problem;
    ASSERT_TRUE(dovecot.start(&problem)) << problem.toStdString();
    // The deployment is shared by the whole process, so the old one is kept and put back at the
    // end of the test.
    const QBDeployment deployment = QBDeployment::shared();
    // The server's certificate is signed by an authority of its own, so the client needs that file
    // before the first TLS login.
    QBDeployment::setShared(
        QBDeployment(QJsonObject{{QStringLiteral("caFile"), dovecot.caFile()}}));
    const QJsonObject seed = dovecot.mailSettingsSeed(QStringLiteral("own.example"));
    // Kept for the last part of the test, which reuses these settings with another port.
    const QJsonObject server =
        seed[QStringLiteral("mail_settings")][QStringLiteral("own.example")][QStringLiteral("imap")]
            .toObject();
    QBMailProviderPool pool;
    // From here on makeManager() passes this check on instead of the scripted one.
    realCheck = std::make_shared<QBMailProviderLoginCheck>(pool);

    resetStack(seed);
    storeDeviceUser();
    OutcomePtr refused;
    {
        // The page shows why in the client's language, whatever words the mail library used.
        QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
        // run() returns only after the report, so the language is in force for the whole login,
        // including the moment the error text is chosen.
        refused = login(user, QStringLiteral("not the password"));
    }
    ASSERT_EQ(refused->failures, 1);
    EXPECT_EQ(refused->error.domain(), QBError::kMailDomain);
    EXPECT_EQ(refused->error.code(), QBMailError::kAuthentication);
    EXPECT_EQ(refused->error.text(), QStringLiteral("邮件服务器拒绝了邮箱地址或密码。"));
    // The technical reason is not lost: it travels next to the translated text.
    EXPECT_FALSE(refused->error.userInfo().value(QBError::kDetailKey).toString().isEmpty());
    EXPECT_TRUE(refused->allOnMain);
    EXPECT_EQ(accounts->accountWithEmail(user), nullptr);
    // A provider whose login was refused must not stay behind, or later work on the mailbox could
    // pick it up.
    EXPECT_TRUE(pool.proviers().isEmpty());

    // Nothing is reset after the refusal, so this also shows that a failed attempt does not get in
    // the way of the next one.
    const OutcomePtr o = login(user);
    ASSERT_EQ(o->successes, 1) << o->error.description().toStdString();
    EXPECT_TRUE(o->allOnMain);
    ASSERT_NE(o->account, nullptr);
    EXPECT_EQ(o->account->type(), 0u);
    ASSERT_NE(o->account->config(), nullptr);
    EXPECT_EQ(o->account->config()->imap()->port(), dovecot.imapsPort());
    const auto stored = accounts->accountWithEmail(user);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(pool.proviers().size(), 1);
    // Compared by content, since the provider need not hold the same object as the account
    // manager.
    EXPECT_TRUE(pool.proviers().front()->account()->isEqual(*stored));
    // The server's own log confirms that a real sign-in took place.
    EXPECT_TRUE(dovecot.waitForLog(QStringLiteral("Login: user=<") + user));

    // A server that stays unreachable costs a lookup, a forced one, and a login after each,
    // and the connection error reaches the caller.
    QJsonObject closed = server;
    // Nobody listens on a port that was just found free, so the connection fails at once instead
    // of timing out.
    closed[QStringLiteral("port")] = QBTest::freeLoopbackPort();
    resetStack(QJsonObject{
        {QStringLiteral("mail_settings"),
         QJsonObject{{QStringLiteral("far.example"),
                      QJsonObject{{QStringLiteral("imap"), closed},
                                  {QStringLiteral("smtp"), closed}}}}}});
    storeDeviceUser();
    OutcomePtr unreachable;
    {
        QBTest::LanguageScope english(QStringLiteral("en"));
        unreachable = login(QStringLiteral("carol@far.example"));
    }
    ASSERT_EQ(unreachable->failures, 1);
    EXPECT_EQ(unreachable->calls(), 1);
    EXPECT_TRUE(unreachable->allOnMain);
    EXPECT_EQ(unreachable->error.domain(), QBError::kMailDomain);
    EXPECT_EQ(unreachable->error.code(), QBMailError::kConnection);
    EXPECT_EQ(
        unreachable->error.text(),
        QStringLiteral("The mail server cannot be reached. Check the network and try again."));
    QStringList forces;
    for (const QJsonValue& r : requests(QStringLiteral("mail/mailsetting"))) {
        forces.append(r["keys"]["force"].toString());
    }
    // The second lookup is forced because repeating the plain one could return the same settings
    // that have just failed.
    EXPECT_EQ(forces, (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(accounts->accountWithEmail(QStringLiteral("carol@far.example")), nullptr);
    QBDeployment::setShared(deployment);
}

// Settings typed by the user: one login over them, no lookup; on success they are kept for
// the domain and the mailbox registered; a refused login is reported and stores nothing.
TEST_F(QBLoginManagerTest, CustomSettingsLogin) {
    QBMailConfigItem imap;
    imap.setHostName(QStringLiteral("imap.typed.example"));
    imap.setPort(993);
    imap.setSsl(2);
    // Starts as a copy, so the ssl value 2 carries over and only the host and port are replaced.
    QBMailConfigItem smtp = imap;
    smtp.setHostName(QStringLiteral("smtp.typed.example"));
    smtp.setPort(465);
    QBMailConfig typed;
    typed.setImap(imap);
    typed.setSmtp(smtp);
    const QString user = QStringLiteral("bob@own.example");

    // The refused round runs first and the installation is not rebuilt in between. Anything it
    // left behind would meet the accepted round.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        // The seed does hold settings for this domain, with another host. If they were used
        // instead of the typed ones, the attempted host or a lookup request would give it away.
        resetStack(json(kImapSeed));
        storeDeviceUser();
        check = std::make_shared<FakeMailCheck>();
        // The refusal is wrapped in an optional because both arms of the conditional need a common
        // type, and std::nullopt has none with a bare error.
        check->answer(imap.hostName(), accepted ? std::nullopt : std::optional(kRefusedLogin));

        const OutcomePtr o = run([&](const auto& manager, auto success, auto failure) {
            manager->loginWithUserName(user, kPassword, typed, success, failure);
        });
        EXPECT_EQ(o->calls(), 1);
        EXPECT_TRUE(o->allOnMain);
        EXPECT_EQ(check->hosts(), QStringList{imap.hostName()});
        EXPECT_TRUE(requests(QStringLiteral("mail/mailsetting")).isEmpty());
        if (!accepted) {
            EXPECT_EQ(o->error.code(), kRefusedLogin.code());
            // The report goes out beside the failure: wait for the service to have taken it.
            QBTest::waitUntil(
                [this] { return !requests(QStringLiteral("app/report")).isEmpty(); },
                kCallDeadline);
            EXPECT_EQ(requests(QStringLiteral("app/report")).size(), 1);
            EXPECT_EQ(accounts->accountWithEmail(user), nullptr);
            // Settings that did not work are not remembered for the domain either.
            EXPECT_FALSE(mailConfigs->getConfigForMail(user));
            continue;
        }
        ASSERT_EQ(o->successes, 1) << o->error.description().toStdString();
        EXPECT_EQ(requests(QStringLiteral("user/add_mail")).size(), 1);
        // Unlike a login by address and password alone, this road sends no client-login notice.
        EXPECT_EQ(requests(QStringLiteral("user/pc_login")).size(), 0);
        const auto stored = accounts->accountWithEmail(user);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->config()->imap()->hostName(), imap.hostName());
        // Asked by address but kept for the domain, so the next login there can start from the
        // typed settings.
        const std::optional<QBMailConfig> kept = mailConfigs->getConfigForMail(user);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->imap()->hostName(), imap.hostName());
        EXPECT_EQ(installation->settings->lastAccountId(), stored->accountId());
    }
}
