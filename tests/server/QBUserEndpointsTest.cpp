// The user, account and application calls against the app-server stand-in: what goes on the
// wire, how replies map to values, and how every kind of failure reaches the caller.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <sstream>

#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "model/accounts/QBPermissionService.h"
#include "foundation/QBLog.h"
#include "server/QBServerAPI.h"
#include "server/QBStackSuite.h"
#include "support/QBTestSupport.h"

namespace {

using Method = QBServerTransport::Method;

// The sample values mix '+', '&', '=', spaces and non-ASCII letters because each of them breaks a
// form body that is encoded carelessly: a bare '+' decodes as a space and a bare '&' ends the
// value early.
const QString kDevice = QStringLiteral("iosu_0123456789abcdef0123456789abcdef");
const QString kDevicePassword = QStringLiteral("p+w&d=ä 密码");
const QString kServerId = QStringLiteral("5f0c1e2d3b4a596877665544");
const QString kDeviceName = QStringLiteral("张三的 MacBook+Pro & more");
const QString kClientId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kVersion = QStringLiteral("9.8.7 (654)");
// One mailbox in normal form, and as a user might type it.
const QString kMailbox = QStringLiteral("zhang+san&co@例子.中国");
// Differs from kMailbox by outer spaces, a newline and capitals. Calls that normalize the address
// must send kMailbox; the others must send this text unchanged, so the expected keys show which
// kind a call is.
const QString kMailboxRaw = QStringLiteral("  Zhang+San&Co@例子.中国\n");
const QString kMailPassword = QStringLiteral("ma il+&密码");
const QString kPeer = QStringLiteral("li.si+x@example.com");
const QString kPeerRaw = QStringLiteral(" LI.SI+X@Example.com ");
const QString kNewMailbox = QStringLiteral("new.user+1@例子.中国");
const QString kNewMailboxRaw = QStringLiteral("New.User+1@例子.中国 ");
const QString kNewMailbox2 = QStringLiteral("second&user@example.com");
const QString kToken = QStringLiteral("tok+en&1=2");
const QString kAuthCode = QStringLiteral("12 34+&");
const QString kAvatar = QStringLiteral("avatars/new+1 &头像.png");
// The fraction .25 is exact in binary, so the reply can be compared with ==. Token expiry is
// expected on a whole second, without this fraction.
constexpr double kServerTime = 1700000000.25;
constexpr double kRegisterDate = 1234567890.75;  // a float would keep 1234567936
// Near 1.7e9 neighbouring doubles are about 0.00000024 apart, so the microseconds survive a trip
// through JSON, while a float would lose them.
constexpr double kCreateDate = 1700000000.123456;
// Marks a key whose value is the client's clock.
const QString kAnyTime = QStringLiteral("<time>");

// Adds the three keys that the signed calls share to the keys of one endpoint. Rows that leave it
// out state that the call sends no such set: user/auth, for instance, sends d and p but no
// _LOCALE_, so it lists its keys by hand.
QJsonObject withAuth(QJsonObject keys) {
    keys.insert("d", kDevice);
    keys.insert("p", kDevicePassword);
    keys.insert("_LOCALE_", "zh_CN");
    return keys;
}

// What one call produced.
struct Outcome {
    // Set by both the success and the failure path. run() waits on this flag alone, so a callback
    // that does not set it makes the call look as if it never answered.
    bool done = false;
    bool succeeded = false;
    QBError error;
    QJsonObject raw;
    std::optional<QBUserInfo> user;
    QBUserEndpoints::AccountList accounts;
    std::shared_ptr<QBAccount> account;
    // -1 lies outside the values the tests expect from a reply, so a status that was never
    // delivered cannot pass for a real one.
    qint64 status = -1;
    // Optional, so that a verifier can tell "no value arrived" from a value whose fields are all
    // default.
    std::optional<QBMailConfig> config;
    std::optional<QBMail72Info> info;
    std::shared_ptr<QBAccountService> service;
    QString text;
    bool flag = false;

    // The callback holds a pointer to this Outcome, so the object must stay in place until the
    // reply arrives; run() keeps it as a local while it waits. succeeded is left false, which is
    // how the tests recognise a failure.
    QBServerTransport::Failure failure() {
        return [this](const QBError& e) {
            done = true;
            error = e;
        };
    }
    void succeed() {
        done = true;
        succeeded = true;
    }
    // For calls that hand over the reply object as it came. The reply is stored before succeed()
    // raises done, so whoever sees done also sees the data.
    QBServerTransport::JsonSuccess rawSuccess() {
        return [this](const QJsonObject& reply) {
            raw = reply;
            succeed();
        };
    }
    QBUserEndpoints::Done doneSuccess() {
        return [this] { succeed(); };
    }
    // A success callback that keeps the value it receives in field.
    template <typename Field>
    auto into(Field& field) {
        // The generic parameter lets one helper fit callbacks of different value types, and
        // assigning to an optional field also marks it as filled. field must belong to this same
        // Outcome, as both are captured by address.
        return [this, &field](const auto& value) {
            field = value;
            succeed();
        };
    }
};

using Call = std::function<void(QBServerAPI&, Outcome&)>;
using Verify = std::function<void(const Outcome&)>;

// One row of the table that three tests walk: the wire check, the failure check and the log check.
// A new endpoint call added as a row is covered by all three.
struct Operation {
    const char* name;
    const char* method;
    // Compared exactly, without a leading slash. The failure test also uses it to pick out
    // user/emails, and the log test to pick out user/auth.
    QString path;  // as the server records it
    Call call;
    // Values must be strings, "1" and not 1, because expectKeys() reads both sides with
    // toString(), which turns a number into an empty string.
    QJsonObject keys;       // every key the server must receive, decoded
    Verify verify;          // of the success value
    bool serverErrorFails;  // a refusal reaches failure (the call tests "result")
};

class QBUserEndpointsTest : public QBStackSuite {
protected:
    // Static functions are not virtual: this one hides the base version, which therefore has to be
    // called by hand. The version is set here because reportLoginStatus and pcLoginStatus take no
    // version argument and are still expected to send it as "ver".
    static void SetUpTestSuite() {
        QCoreApplication::setApplicationVersion(kVersion);
        QBStackSuite::SetUpTestSuite();
    }

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // stack or a null api.
        ASSERT_TRUE(stack);
        // Reset comes before seed, because an earlier test may have left a canned reply or extra
        // mailboxes behind. Each test then starts from the same data, which exact counts such as
        // "one mailbox" rely on.
        stack->control(QStringLiteral("reset"));
        const QJsonObject seeded = stack->control(QStringLiteral("seed"), seed());
        ASSERT_TRUE(seeded.value("ok").toBool()) << QJsonDocument(seeded).toJson().toStdString();
        api = std::make_unique<QBServerAPI>(QUrl(stack->appServerBaseUrl()));
        api->setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        // The "d" and "p" of the calls listed with withAuth() come from this provider, as the
        // callers never pass them. authenticateUser is the exception and takes both as arguments.
        api->setCredentialsProvider([] { return QBDeviceCredentials{kDevice, kDevicePassword}; });
        // Supplies the "cid" that pcLoginStatus sends; authenticateUser gets its client id as an
        // argument instead.
        api->setClientIdProvider([] { return kClientId; });
    }

    static QJsonObject seed() {
        // The three services are chosen to differ: "mail" is empty, "eis" has a token but no url,
        // and "oa" is complete. checkAccountServices must count mail and oa, skip eis, and take
        // url, token and expiry from oa.
        const QJsonObject mailbox{
            {"password", kMailPassword},
            {"status", 1},
            {"name", "张 三 & Co+"},
            {"checksum", "avatars/abc+1.png"},
            {"hosted", true},
            {"version", "3.0"},
            {"services", QJsonObject{{"mail", QJsonObject{}},
                                     {"eis", QJsonObject{{"token", "no-url"}}},
                                     {"oa", QJsonObject{{"url", "https://oa.example.com/a?b=c&d"},
                                                        {"token", kToken},
                                                        {"expire", 7200}}}}},
            {"permission", QJsonObject{{"external", true},
                                       {"file", false},
                                       {"group", true},
                                       {"image", true},
                                       {"login", true},
                                       {"notice", false},
                                       {"send", true}}},
        };
        // Mail settings are keyed by domain, the part after '@' in kMailbox, so an address at
        // another domain finds none. kPeer exists only to give checkIsUsingQuillboxWithEmail a
        // positive answer.
        return QJsonObject{
            {"device_users", QJsonArray{QJsonObject{{"device_id", kDevice},
                                                    {"password", kDevicePassword},
                                                    {"_id", kServerId},
                                                    {"user_name", "张三 device"},
                                                    {"reg_date", kRegisterDate},
                                                    {"create_date", kCreateDate},
                                                    {"emails", QJsonArray{kMailbox}}}}},
            {"mailboxes",
             QJsonObject{{kMailbox, mailbox}, {kPeer, QJsonObject{{"uses_product", true}}}}},
            {"mail_settings",
             QJsonObject{
                 {"例子.中国",
                  QJsonObject{
                      {"imap", QJsonObject{{"host", "imap.例子.中国"}, {"port", 993}, {"ssl", 2}}},
                      {"smtp", QJsonObject{{"host", "smtp.例子.中国"}, {"port", 465}, {"ssl", 2}}},
                      {"type", "qq"}}}}},
            {"server_time", kServerTime},
        };
    }

    // Turns an asynchronous call into a plain return value: start it, then wait up to 20 seconds
    // for either callback. EXPECT is used because ASSERT needs a function returning void, so after
    // a timeout the test goes on with an outcome that has not succeeded.
    Outcome run(const Call& call) {
        Outcome outcome;
        call(*api, outcome);
        EXPECT_TRUE(QBTest::waitUntil([&] { return outcome.done; }, std::chrono::seconds(20)));
        return outcome;
    }

    QJsonObject lastRequest() {
        const QJsonArray requests =
            stack->control(QStringLiteral("requests"), {}, false)["requests"].toArray();
        // With nothing recorded, an empty object makes the later comparisons fail one by one with
        // readable messages instead of reading past the end of the array.
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }

    // Clears first, so that only one behavior is in force at a time and a loop over cases does not
    // pile them up. The path may be "*" for every endpoint. An ASSERT that fails here leaves this
    // function only, not the calling test.
    void setBehavior(const QString& path, QJsonObject behavior) {
        stack->control(QStringLiteral("behavior/clear"));
        behavior.insert("path", path);
        const QJsonObject answer = stack->control(QStringLiteral("behavior"), behavior);
        ASSERT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
    }

    // A reply of our own making, as the server would send it.
    void replyWith(const QString& path, const char* json) {
        // The "nonjson" mode sends the given body as it is. The JSON content type is what
        // separates these replies from the plain "nonjson" behavior, which the client is expected
        // to reject with code -2 before any mapping.
        setBehavior(path, {{"mode", "nonjson"},
                           {"body", QString::fromUtf8(json)},
                           {"content_type", "application/json"}});
    }

    // Defined further down, after the helpers its rows call. Each call builds a new table, so a
    // test cannot alter the rows another one sees.
    static std::vector<Operation> operations();

    std::unique_ptr<QBServerAPI> api;
};

// Null and empty tokens differ here: a null QString yields an account with no service at all,
// while an empty one would still attach a service with an empty token.
std::shared_ptr<QBAccount> accountWithToken(const QString& token) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kMailboxRaw);
    if (!token.isNull()) {
        auto service = std::make_shared<QBAccountService>();
        service->setAccessToken(token);
        account->setService(service);
    }
    return account;
}

// The two servers differ in port and in encryption so that a mix-up would show. On the wire they
// become "host|993|2" for IMAP and "host|587|1" for SMTP, with kSslTls as 2 and kSslStartTls as 1.
QBMailConfig uploadConfig() {
    QBMailConfig config;
    QBMailConfigItem imap;
    imap.setHostName(QStringLiteral("imap.例子.中国"));
    imap.setPort(993);
    imap.setSsl(QBMailConfigItem::kSslTls);
    QBMailConfigItem smtp;
    smtp.setHostName(QStringLiteral("smtp.例子.中国"));
    smtp.setPort(587);
    smtp.setSsl(QBMailConfigItem::kSslStartTls);
    config.setImap(imap);
    config.setSmtp(smtp);
    return config;
}

std::vector<Operation> QBUserEndpointsTest::operations() {
    const QString mac = QStringLiteral("mac");
    return {
        {"resendMailAuthWithMail", "POST", "user/resend_auth",
         [](QBServerAPI& a, Outcome& o) {
             a.resendMailAuthWithMail(kMailboxRaw, o.rawSuccess(), o.failure());
         },
         withAuth({{"e", kMailbox}}),
         [](const Outcome& o) { EXPECT_EQ(o.raw.value("result"), QJsonValue(true)); }, false},
        {"reportLoginStatus ok",
         "POST",
         "app/report",
         [](QBServerAPI& a, Outcome& o) {
             // The address goes out as typed, spaces and newline included, and no device
             // credentials are sent. On success neither "code" nor "info" may appear, because the
             // key list is compared as a whole.
             a.reportLoginStatus(true, kMailboxRaw, std::nullopt, o.doneSuccess(), o.failure());
         },
         {{"email", kMailboxRaw}, {"client", mac}, {"ok", "1"}, {"ver", kVersion}},
         [](const Outcome&) {},
         false},
        {"reportLoginStatus failed with an error",
         "POST",
         "app/report",
         [](QBServerAPI& a, Outcome& o) {
             // The error's number becomes the text "1006" in "code" and its third argument becomes
             // "info". The first argument, "x", is not sent.
             a.reportLoginStatus(
                 false, kMailboxRaw,
                 QBError(QStringLiteral("x"), 1006, QStringLiteral("wrong 密码 & +")),
                 o.doneSuccess(), o.failure());
         },
         {{"email", kMailboxRaw},
          {"client", mac},
          {"ok", "0"},
          {"ver", kVersion},
          {"code", "1006"},
          {"info", "wrong 密码 & +"}},
         [](const Outcome&) {},
         false},
        {"reportLoginStatus failed without an error",
         "POST",
         "app/report",
         [](QBServerAPI& a, Outcome& o) {
             // A failed login with no error still reports a "code", as "0", but leaves "info" out
             // altogether.
             a.reportLoginStatus(false, kMailboxRaw, std::nullopt, o.doneSuccess(), o.failure());
         },
         {{"email", kMailboxRaw}, {"client", mac}, {"ok", "0"}, {"ver", kVersion}, {"code", "0"}},
         [](const Outcome&) {},
         false},
        {"pcLoginStatus", "POST", "user/pc_login",
         [](QBServerAPI& a, Outcome& o) {
             a.pcLoginStatus(*accountWithToken(kToken), o.doneSuccess(), o.failure());
         },
         withAuth({{"email", kMailbox},
                   {"type", mac},
                   {"cid", kClientId},
                   {"ver", kVersion},
                   {"to", kToken}}),
         [](const Outcome&) {}, false},
        {"pcLoginStatus without a token", "POST", "user/pc_login",
         [](QBServerAPI& a, Outcome& o) {
             // The null token gives an account without a service, and then "to" must be missing
             // from the body. authenticateUser behaves differently and sends an empty "to".
             a.pcLoginStatus(*accountWithToken(QString()), o.doneSuccess(), o.failure());
         },
         withAuth({{"email", kMailbox}, {"type", mac}, {"cid", kClientId}, {"ver", kVersion}}),
         [](const Outcome&) {}, false},
        {"getMailStatusWithMail", "POST", "user/get_mail_status",
         [](QBServerAPI& a, Outcome& o) {
             // Hands over the raw reply. getAuthenticationStatusWithEmail posts to the same path
             // but tests "result" and delivers only the number.
             a.getMailStatusWithMail(kMailboxRaw, o.rawSuccess(), o.failure());
         },
         withAuth({{"e", kMailbox}}),
         [](const Outcome& o) { EXPECT_EQ(o.raw.value("status").toInt(), 1); }, false},
        {"authenticateUser",
         "POST",
         "user/auth",
         [](QBServerAPI& a, Outcome& o) {
             // The push token is a null QString here and still has to arrive as an empty "to".
             a.authenticateUser(kDevice, kDevicePassword, kClientId, kDeviceName, QString(),
                                kVersion, o.into(o.user), o.failure());
         },
         {{"d", kDevice},
          {"p", kDevicePassword},
          {"ts", kAnyTime},
          {"type", mac},
          {"name", kDeviceName},
          {"cid", kClientId},
          {"to", ""},
          {"push", "apns"},
          {"ver", kVersion}},
         [](const Outcome& o) {
             // ASSERT inside a verifier returns from the lambda only. That is enough to keep the
             // lines below from reading an empty optional.
             ASSERT_TRUE(o.user);
             EXPECT_EQ(o.user->serverId(), kServerId);
             EXPECT_EQ(o.user->userId(), kDevice);
             EXPECT_EQ(o.user->userName(), QStringLiteral("张三 device"));
             EXPECT_EQ(o.user->password(), kDevicePassword);
             EXPECT_EQ(o.user->registerDate(), kRegisterDate);
             EXPECT_EQ(o.user->createDate(), kCreateDate);
         },
         true},
        {"authenticateUser with a push token",
         "POST",
         "user/auth",
         [](QBServerAPI& a, Outcome& o) {
             // The same call with a real push token, to show that it lands in "to" with its space,
             // '+' and '&' intact.
             a.authenticateUser(kDevice, kDevicePassword, kClientId, kDeviceName,
                                QStringLiteral("push tok+&"), kVersion, o.into(o.user),
                                o.failure());
         },
         {{"d", kDevice},
          {"p", kDevicePassword},
          {"ts", kAnyTime},
          {"type", mac},
          {"name", kDeviceName},
          {"cid", kClientId},
          {"to", "push tok+&"},
          {"push", "apns"},
          {"ver", kVersion}},
         [](const Outcome& o) {
             ASSERT_TRUE(o.user);
             EXPECT_EQ(o.user->serverId(), kServerId);
         },
         true},
        {"getAllEmailAccountsSuccess", "POST", "user/emails",
         [](QBServerAPI& a, Outcome& o) {
             a.getAllEmailAccountsSuccess(o.into(o.accounts), o.failure());
         },
         withAuth({}),
         [](const Outcome& o) {
             // The size is asserted first because first() on an empty list is not allowed. One is
             // the number of mailboxes seeded for the device; kPeer is not in the device's
             // "emails".
             ASSERT_EQ(o.accounts.size(), 1);
             const QBAccount& account = *o.accounts.first();
             EXPECT_EQ(account.email(), kMailbox);
             EXPECT_EQ(account.password(), kMailPassword);
             EXPECT_EQ(account.displayName(), QStringLiteral("张 三 & Co+"));
             EXPECT_EQ(account.status(), 1u);
             EXPECT_EQ(account.avatar(), QStringLiteral("avatars/abc+1.png"));
         },
         true},
        {"getUserInfoUser",
         "POST",
         "admin/all",
         [](QBServerAPI& a, Outcome& o) {
             a.getUserInfoUser(kServerId, kDevice, o.rawSuccess(), o.failure());
         },
         {{"user_id", kServerId}, {"device_id", kDevice}},
         [](const Outcome& o) {
             EXPECT_EQ(o.raw.value("user").toObject().value("_id").toString(), kServerId);
         },
         false},
        {"getAuthenticationStatusWithEmail", "POST", "user/get_mail_status",
         [](QBServerAPI& a, Outcome& o) {
             // Delivers "status" as a number, and a reply without a usable one goes to failure, as
             // RepliesOfTheWrongShapeAreFailures shows.
             a.getAuthenticationStatusWithEmail(kMailboxRaw, o.into(o.status), o.failure());
         },
         withAuth({{"e", kMailbox}}), [](const Outcome& o) { EXPECT_EQ(o.status, 1); }, true},
        {"getMailConfigWithEmail",
         "POST",
         "mail/mailsetting",
         [](QBServerAPI& a, Outcome& o) {
             // The boolean travels as the text "1", and the address goes out unnormalized, unlike
             // in the calls that send it as "e" in normal form.
             a.getMailConfigWithEmail(kMailboxRaw, true, o.into(o.config), o.failure());
         },
         {{"email", kMailboxRaw}, {"force", "1"}},
         [](const Outcome& o) {
             // Configuration, IMAP part and SMTP part may each be absent, so all three are checked
             // before any is dereferenced.
             ASSERT_TRUE(o.config && o.config->imap() && o.config->smtp());
             EXPECT_EQ(o.config->imap()->hostName(), QStringLiteral("imap.例子.中国"));
             EXPECT_EQ(o.config->imap()->port(), 993);
             EXPECT_EQ(o.config->imap()->ssl(), QBMailConfigItem::kSslTls);
             EXPECT_EQ(o.config->smtp()->hostName(), QStringLiteral("smtp.例子.中国"));
             EXPECT_EQ(o.config->smtp()->port(), 465);
             EXPECT_EQ(o.config->mailTypeKey(), QStringLiteral("qq"));
         },
         true},
        {"updateMailConfig", "POST", "mail/update_setting",
         [](QBServerAPI& a, Outcome& o) {
             // Each server is packed into one field as host|port|ssl.
             // UploadedMailSettingsReachTheServer checks that the receiving side takes the same
             // text apart correctly.
             a.updateMailConfig(uploadConfig(), kMailboxRaw, o.rawSuccess(), o.failure());
         },
         withAuth({{"e", kMailboxRaw},
                   {"imap", "imap.例子.中国|993|2"},
                   {"smtp", "smtp.例子.中国|587|1"}}),
         [](const Outcome& o) { EXPECT_EQ(o.raw.value("result"), QJsonValue(true)); }, false},
        {"checkIs72Mail",
         "POST",
         "mail/check72",
         [](QBServerAPI& a, Outcome& o) {
             a.checkIs72Mail(kMailboxRaw, o.into(o.info), o.failure());
         },
         {{"email", kMailboxRaw}},
         [](const Outcome& o) {
             ASSERT_TRUE(o.info);
             EXPECT_TRUE(o.info->result());
             // Follows from the seeded version "3.0"; with "2.0" the same call yields false, which
             // ReplyMappingEdgeCases covers.
             EXPECT_TRUE(o.info->isEIS());
             EXPECT_EQ(o.info->version(), QStringLiteral("3.0"));
         },
         true},
        {"checkAccountServices",
         "POST",
         "open/verify_eis",
         [](QBServerAPI& a, Outcome& o) {
             // The password is given with outer blanks and must arrive trimmed. The space inside
             // it has to survive, so only the ends may be cut.
             a.checkAccountServices(kMailboxRaw,
                                    QStringLiteral("  ") + kMailPassword + QStringLiteral("\n"),
                                    o.into(o.service), o.failure());
         },
         {{"a", kMailbox}, {"p", kMailPassword}},
         [](const Outcome& o) {
             ASSERT_TRUE(o.service);
             EXPECT_EQ(o.service->email(), kMailboxRaw);  // as the caller gave it
             // Seeded were mail, eis and oa. Mail counts even without an address, eis is dropped
             // because it has no url, and oa supplies the url and token checked below.
             EXPECT_EQ(o.service->service(), QBAccountService::kMail | QBAccountService::kOA);
             EXPECT_EQ(o.service->url(), QStringLiteral("https://oa.example.com/a?b=c&d"));
             EXPECT_EQ(o.service->accessToken(), kToken);
             // Server time plus lifetime: 1700000000 + 7200 = 1700007200 seconds, or 1700007200000
             // ms. The LL is needed because that product does not fit in 32 bits.
             EXPECT_EQ(o.service->expireTime().toMSecsSinceEpoch(), (1700000000LL + 7200) * 1000);
             ASSERT_TRUE(o.service->permissionService());
             const auto flags = o.service->permissionService()->toJson();
             ASSERT_TRUE(flags);
             // Compares the whole object, so permissions that are false have to be kept as false
             // and not dropped.
             EXPECT_EQ(*flags, (QJsonObject{{"external", true},
                                            {"file", false},
                                            {"group", true},
                                            {"image", true},
                                            {"login", true},
                                            {"notice", false},
                                            {"send", true}}));
         },
         true},
        {"getUserInfoWithEmail", "POST", "user/email",
         [](QBServerAPI& a, Outcome& o) {
             // Sends the address as typed, yet the account that comes back must carry it in normal
             // form.
             a.getUserInfoWithEmail(kMailboxRaw, o.into(o.account), o.failure());
         },
         withAuth({{"e", kMailboxRaw}}),
         [](const Outcome& o) {
             ASSERT_TRUE(o.account);
             EXPECT_EQ(o.account->email(), kMailbox);
             EXPECT_EQ(o.account->displayName(), QStringLiteral("张 三 & Co+"));
             EXPECT_EQ(o.account->status(), 1u);
             EXPECT_EQ(o.account->avatar(), QStringLiteral("avatars/abc+1.png"));
         },
         true},
        {"addMailToUser", "POST", "user/add_mail",
         [](QBServerAPI& a, Outcome& o) {
             // The two booleans become "ev" and "fk", given as true and false so that swapping
             // them would be noticed.
             a.addMailToUser(kNewMailboxRaw, QStringLiteral("new pass+&"), kAuthCode, true, false,
                             o.into(o.status), o.failure());
         },
         withAuth({{"ae", kNewMailbox},
                   {"ap", "new pass+&"},
                   {"ev", "1"},
                   {"fk", "0"},
                   {"auth_code", kAuthCode}}),
         [](const Outcome& o) { EXPECT_EQ(o.status, 1); }, true},
        {"addMailToUser without password or code", "POST", "user/add_mail",
         [](QBServerAPI& a, Outcome& o) {
             // The two missing texts are treated differently: a null password is sent as an empty
             // "ap", while an empty code removes "auth_code" from the body.
             a.addMailToUser(kNewMailbox2, QString(), QStringLiteral(""), false, true,
                             o.into(o.status), o.failure());
         },
         withAuth({{"ae", kNewMailbox2}, {"ap", ""}, {"ev", "0"}, {"fk", "1"}}),
         [](const Outcome& o) { EXPECT_EQ(o.status, 1); }, true},
        {"deleteMail", "POST", "user/del_mail",
         [](QBServerAPI& a, Outcome& o) {
             // Removes kNewMailbox, which the first addMailToUser row created, given once more in
             // its typed form.
             a.deleteMail(kNewMailboxRaw, o.doneSuccess(), o.failure());
         },
         withAuth({{"de", kNewMailbox}}), [](const Outcome&) {}, true},
        {"updateAccount profile", "POST", "user/set_profile",
         [](QBServerAPI& a, Outcome& o) {
             // This overload takes four profile texts after the address; the one with a single
             // text sets the avatar through another endpoint. Both start with two strings, so the
             // number of arguments decides which one is called.
             a.updateAccount(kMailboxRaw, QStringLiteral("张 三+&"), QStringLiteral("例子 & Co"),
                             QStringLiteral("R&D 部"), QStringLiteral("Lead + 1"), o.doneSuccess(),
                             o.failure());
         },
         withAuth({{"e", kMailbox},
                   {"na", "张 三+&"},
                   {"co", "例子 & Co"},
                   {"de", "R&D 部"},
                   {"ti", "Lead + 1"}}),
         [](const Outcome&) {}, true},
        {"updateAccount name only", "POST", "user/set_profile",
         [](QBServerAPI& a, Outcome& o) {
             // Null texts must not be sent as empty values: only "e" and "na" may appear, so the
             // request says nothing about the other three fields.
             a.updateAccount(kMailboxRaw, QStringLiteral("x y"), QString(), QString(), QString(),
                             o.doneSuccess(), o.failure());
         },
         withAuth({{"e", kMailbox}, {"na", "x y"}}), [](const Outcome&) {}, true},
        {"updateAccount avatar", "POST", "user/set_avatar",
         [](QBServerAPI& a, Outcome& o) {
             // Unlike the profile overload, this one sends the address as typed. It also does not
             // test "result", so a refusal arrives at the success callback.
             a.updateAccount(kMailboxRaw, kAvatar, o.into(o.text), o.failure());
         },
         withAuth({{"e", kMailboxRaw}, {"av", kAvatar}}),
         [](const Outcome& o) { EXPECT_EQ(o.text, kAvatar); }, false},
        {"checkIsUsingQuillboxWithEmail", "POST", "chat/userim",
         [](QBServerAPI& a, Outcome& o) {
             // Both addresses are normalized. The answer is true because the seed marks kPeer with
             // "uses_product".
             a.checkIsUsingQuillboxWithEmail(kMailboxRaw, kPeerRaw, o.into(o.flag), o.failure());
         },
         withAuth({{"e", kMailbox}, {"to", kPeer}, {"op", "1"}}),
         [](const Outcome& o) { EXPECT_TRUE(o.flag); }, true},
        {"getPermissionServicesWithAccount", "POST", "user/permission",
         [](QBServerAPI& a, Outcome& o) {
             a.getPermissionServicesWithAccount(kMailboxRaw, o.rawSuccess(), o.failure());
         },
         withAuth({{"e", kMailbox}}),
         [](const Outcome& o) {
             EXPECT_EQ(o.raw.value("permission").toObject().value("external"), QJsonValue(true));
         },
         false},
        {"getServerTimeSuccess",
         "GET",
         "app/sys_time",
         [](QBServerAPI& a, Outcome& o) { a.getServerTimeSuccess(o.rawSuccess(), o.failure()); },
         {},
         [](const Outcome& o) { EXPECT_EQ(o.raw.value("time").toDouble(), kServerTime); },
         false},
        {"getAppNewVersionWithParams",
         "POST",
         "app/mac",
         [](QBServerAPI& a, Outcome& o) {
             // The caller's map is the entire body: the call adds neither credentials nor a client
             // type.
             a.getAppNewVersionWithParams(
                 {{"c", QStringLiteral("officialwebsite")}, {"v", kVersion}}, o.rawSuccess(),
                 o.failure());
         },
         {{"c", "officialwebsite"}, {"v", kVersion}},
         [](const Outcome& o) {
             EXPECT_EQ(o.raw.value("data").toObject().value("version").toString(),
                       QStringLiteral("1.0.0"));
         },
         false},
    };
}

// Gives comparisons a text that GoogleTest can print. A missing or scalar value is turned into
// "{}", so a record without a "problems" list does not pass for one with an empty list, "[]".
std::string jsonText(const QJsonValue& value) {
    return value.isArray()
               ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString()
               : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
}

void expectKeys(const QJsonObject& received, const QJsonObject& expected) {
    // QJsonObject returns its keys sorted, so joining them compares the two sets whatever the
    // order on the wire. This line catches extra and missing keys, while the loop below checks
    // values.
    EXPECT_EQ(received.keys().join(u',').toStdString(), expected.keys().join(u',').toStdString());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QJsonValue value = received.value(it.key());
        // The marker stands for a time that cannot be known in advance, so the value is only
        // checked to be a number close to the present.
        if (it.value().toString() == kAnyTime) {
            bool ok = false;
            const double seconds = value.toString().toDouble(&ok);
            EXPECT_TRUE(ok);
            // The client sends seconds, hence the division by 1000.0. Two minutes either way leave
            // room for a slow run but still reject a value in milliseconds.
            EXPECT_NEAR(seconds, QDateTime::currentMSecsSinceEpoch() / 1000.0, 120.0);
        } else {
            EXPECT_EQ(value.toString().toStdString(), it.value().toString().toStdString());
        }
    }
}

TEST_F(QBUserEndpointsTest, EachCallSendsItsKeysAndMapsItsReply) {
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        const Outcome outcome = run(op.call);
        // Fatal on purpose: later rows build on earlier ones, and without a success there is no
        // value for verify to look at.
        ASSERT_TRUE(outcome.succeeded) << outcome.error.description().toStdString();
        op.verify(outcome);
        const QJsonObject request = lastRequest();
        EXPECT_EQ(request.value("path").toString(), op.path);
        EXPECT_EQ(request.value("method").toString(), QString::fromUtf8(op.method));
        EXPECT_EQ(request.value("status").toInt(), 200);
        EXPECT_EQ(jsonText(request.value("problems")), "[]");
        // The GET call carries no form body, so there is no content type to check.
        if (QByteArray(op.method) == "POST") {
            EXPECT_EQ(request.value("content_type").toString(),
                      QStringLiteral("application/x-www-form-urlencoded"));
        }
        expectKeys(request.value("keys").toObject(), op.keys);
    }
}

TEST_F(QBUserEndpointsTest, TransportErrorsAndRefusalsReachFailure) {
    struct Behavior {
        const char* name;
        QJsonObject behavior;
        const char* domain;
        int code;
        bool onlyWhenTested;  // untested calls take this reply as success
    };
    // The expected code tells where a call failed: the HTTP status itself for 500 and 403, -2 for
    // a body that is not JSON, -1 for an image. The last entry is an answer whose JSON carries the
    // server's own code 4242, so it belongs to another error domain.
    const Behavior behaviors[] = {
        {"HTTP 500", {{"mode", "fail"}}, "com.quillbox.error.http", 500, false},
        {"HTTP 403", {{"mode", "fail"}, {"status", 403}}, "com.quillbox.error.http", 403, false},
        {"not JSON", {{"mode", "nonjson"}}, "com.quillbox.error.http", -2, false},
        {"an image", {{"mode", "png"}}, "com.quillbox.error.http", -1, false},
        {"server error",
         {{"mode", "code"}, {"code", 4242}, {"error", "拒绝 & no+"}},
         "com.quillbox.error.mail-api",
         4242,
         true},
    };
    for (const Behavior& b : behaviors) {
        // "*" applies the behavior to every path, so the whole table can run without setting it
        // again for each row.
        setBehavior(QStringLiteral("*"), b.behavior);
        for (const Operation& op : operations()) {
            SCOPED_TRACE(std::string(b.name) + " / " + op.name);
            const Outcome outcome = run(op.call);
            // The first four behaviors must fail for each row. The server's refusal must fail only
            // for rows with serverErrorFails set; for the rest the same reply is an ordinary
            // success.
            if (b.onlyWhenTested && !op.serverErrorFails) {
                EXPECT_TRUE(outcome.succeeded) << outcome.error.description().toStdString();
                continue;
            }
            ASSERT_FALSE(outcome.succeeded);
            EXPECT_FALSE(outcome.error.isNull());
            EXPECT_FALSE(outcome.error.text().isEmpty());
            EXPECT_EQ(outcome.error.domain().toStdString(), b.domain);
            EXPECT_EQ(outcome.error.code(), b.code);
            // The mailbox list is left out because its error keeps the code but not the server's
            // text, as the case "mailbox list errors carry the code only" pins down.
            if (b.onlyWhenTested && op.path != QStringLiteral("user/emails")) {
                EXPECT_EQ(outcome.error.userInfo().value("error").toString(),
                          QStringLiteral("拒绝 & no+"));
            }
        }
    }
}

TEST_F(QBUserEndpointsTest, TimeOutIsAFailure) {
    // The limit of 300 ms is a tenth of the 3 second delay set below, so the client gives up well
    // before the reply comes. It applies to this test only, since the next one gets a new api.
    api->setTimeoutMs(300);
    setBehavior(QStringLiteral("mail/check72"), {{"mode", "delay"}, {"seconds", 3}});
    const Outcome outcome = run([](QBServerAPI& a, Outcome& o) {
        a.checkIs72Mail(
            kMailbox, [&o](const QBMail72Info&) { o.succeed(); }, o.failure());
    });
    ASSERT_FALSE(outcome.succeeded);
    // The domain is the one for HTTP failures, so callers can treat a timeout like other transport
    // errors.
    EXPECT_EQ(outcome.error.domain(), QBServerAPI::kHttpErrorDomain);
    EXPECT_FALSE(outcome.error.text().isEmpty());
}

TEST_F(QBUserEndpointsTest, RepliesOfTheWrongShapeAreFailures) {
    const auto userCall = [](QBServerAPI& a, Outcome& o) {
        a.authenticateUser(kDevice, kDevicePassword, kClientId, kDeviceName, QString(), kVersion,
                           o.into(o.user), o.failure());
    };
    const auto statusCall = [](QBServerAPI& a, Outcome& o) {
        a.getAuthenticationStatusWithEmail(kMailbox, o.into(o.status), o.failure());
    };
    const auto addCall = [](QBServerAPI& a, Outcome& o) {
        a.addMailToUser(kNewMailbox, QString(), QString(), true, false, o.into(o.status),
                        o.failure());
    };
    const auto accountsCall = [](QBServerAPI& a, Outcome& o) {
        a.getAllEmailAccountsSuccess(o.into(o.accounts), o.failure());
    };
    const auto configCall = [](QBServerAPI& a, Outcome& o) {
        a.getMailConfigWithEmail(kMailbox, false, o.into(o.config), o.failure());
    };
    const auto check72Call = [](QBServerAPI& a, Outcome& o) {
        a.checkIs72Mail(kMailbox, o.into(o.info), o.failure());
    };
    const auto servicesCall = [](QBServerAPI& a, Outcome& o) {
        a.checkAccountServices(kMailbox, kMailPassword, o.into(o.service), o.failure());
    };
    const auto accountCall = [](QBServerAPI& a, Outcome& o) {
        a.getUserInfoWithEmail(kMailbox, o.into(o.account), o.failure());
    };
    // path has to be the endpoint that call really uses. With another one the canned reply would
    // not be served and the seeded data would answer instead.
    struct Case {
        const char* path;
        const char* body;
        Call call;
    };
    // Each body is valid JSON whose "result" is true or 1, so it gets past the refusal check and
    // can fail only in the mapping. The flaws are missing parts, wrong types such as a number for
    // "_id", an empty device id, and a list where an object belongs.
    const Case cases[] = {
        {"user/auth", R"({"result":true})", userCall},
        {"user/auth", R"({"result":true,"user":"x"})", userCall},
        {"user/auth", R"({"result":true,"user":{}})", userCall},
        {"user/auth", R"({"result":true,"user":{"_id":5,"device_id":"d"}})", userCall},
        {"user/auth", R"({"result":true,"user":{"_id":"s","device_id":""}})", userCall},
        {"user/get_mail_status", R"({"result":true,"status":"abc"})", statusCall},
        {"user/get_mail_status", R"({"result":true})", statusCall},
        {"user/add_mail", R"({"result":true,"status":[1]})", addCall},
        {"user/emails", R"({"result":true,"emails":{"a":1}})", accountsCall},
        {"user/emails", R"({"result":true,"emails":[1]})", accountsCall},
        {"mail/mailsetting", R"({"result":1,"imap":"x","smtp":{}})", configCall},
        {"mail/check72", R"({"result":1,"version":3})", check72Call},
        {"open/verify_eis", R"({"result":true,"data":[]})", servicesCall},
        {"open/verify_eis", R"({"result":true,"data":{"services":{}},"permission":"all"})",
         servicesCall},
        {"user/email", R"({"result":1,"email":5})", accountCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        replyWith(QString::fromUtf8(c.path), c.body);
        const Outcome outcome = run(c.call);
        ASSERT_FALSE(outcome.succeeded);
        // Not the HTTP domain: the transport worked and only the content was unusable. The fixed
        // code lets callers tell this from a refusal that carries the server's own number.
        EXPECT_EQ(outcome.error.domain(), QBServerTransport::kErrorDomain);
        EXPECT_EQ(outcome.error.code(), QBUserEndpoints::kUnexpectedReplyCode);
        EXPECT_FALSE(outcome.error.text().isEmpty());
    }
}

TEST_F(QBUserEndpointsTest, ReplyMappingEdgeCases) {
    // Here verify decides for itself whether success or failure is right, so one table holds both
    // kinds.
    struct Case {
        const char* name;
        const char* path;
        const char* body;
        Call call;
        Verify verify;
    };
    const Case cases[] = {
        {"device user dates that are null read 0", "user/auth",
         R"({"result":true,"user":{"_id":"s","device_id":"d","reg_date":null}})",
         [](QBServerAPI& a, Outcome& o) {
             a.authenticateUser(kDevice, kDevicePassword, kClientId, kDeviceName, QString(),
                                kVersion, o.into(o.user), o.failure());
         },
         [](const Outcome& o) {
             ASSERT_TRUE(o.succeeded && o.user);
             // reg_date is null and create_date is missing altogether; both have to read as 0 and
             // must not reject the user.
             EXPECT_EQ(o.user->registerDate(), 0);
             EXPECT_EQ(o.user->createDate(), 0);
             // The reply holds no password, so this one can only be the password the caller signed
             // in with.
             EXPECT_EQ(o.user->password(), kDevicePassword);
         }},
        {"a refused sign-in keeps the server's reason", "user/auth",
         R"({"result":false,"code":1001,"error":"wrong"})",
         [](QBServerAPI& a, Outcome& o) {
             a.authenticateUser(
                 kDevice, kDevicePassword, kClientId, kDeviceName, QString(), kVersion,
                 [&o](const QBUserInfo&) { o.succeed(); }, o.failure());
         },
         [](const Outcome& o) {
             ASSERT_FALSE(o.succeeded);
             EXPECT_EQ(o.error.code(), 1001);
             EXPECT_EQ(o.error.userInfo().value("error").toString(), QStringLiteral("wrong"));
         }},
        {"mailbox list errors carry the code only", "user/emails",
         R"({"result":false,"code":77,"error":"x"})",
         [](QBServerAPI& a, Outcome& o) {
             // This callback ignores the list and only records that success was called, which is
             // all a case expecting failure needs to know.
             a.getAllEmailAccountsSuccess([&o](const auto&) { o.succeed(); }, o.failure());
         },
         [](const Outcome& o) {
             ASSERT_FALSE(o.succeeded);
             EXPECT_EQ(o.error.domain(), QBServerTransport::kErrorDomain);
             EXPECT_EQ(o.error.code(), 77);
             // The server's own text is not passed on.
             EXPECT_NE(o.error.userInfo().value("error").toString(), QStringLiteral("x"));
             EXPECT_FALSE(o.error.text().isEmpty());
         }},
        {"no mailboxes", "user/emails", R"({"result":true})",
         [](QBServerAPI& a, Outcome& o) {
             a.getAllEmailAccountsSuccess(o.into(o.accounts), o.failure());
         },
         [](const Outcome& o) {
             EXPECT_TRUE(o.succeeded);
             // A missing "emails" means an empty list. If the key is present but is no array, the
             // call fails instead.
             EXPECT_TRUE(o.accounts.isEmpty());
         }},
        {"mail settings without servers", "mail/mailsetting", R"({"result":1,"imap":{}})",
         [](QBServerAPI& a, Outcome& o) {
             a.getMailConfigWithEmail(
                 kMailbox, false, [&o](const auto&) { o.succeed(); }, o.failure());
         },
         [](const Outcome& o) {
             ASSERT_FALSE(o.succeeded);
             // "imap" is present but "smtp" is not, and that already counts as not found. The
             // message is given both as the error's text and under "error" in userInfo.
             EXPECT_EQ(o.error.code(), 1);
             EXPECT_EQ(o.error.text(), QStringLiteral("Mail setting not found"));
             EXPECT_EQ(o.error.userInfo(), (QVariantMap{{"error", "Mail setting not found"}}));
         }},
        {"mail settings with result 2", "mail/mailsetting", R"({"result":2,"imap":{},"smtp":{}})",
         [](QBServerAPI& a, Outcome& o) {
             a.getMailConfigWithEmail(
                 kMailbox, false, [&o](const auto&) { o.succeed(); }, o.failure());
         },
         [](const Outcome& o) {
             ASSERT_FALSE(o.succeeded);
             EXPECT_FALSE(o.error.isNull());
             // A result other than 1 is a failure even though both servers are present. With no
             // code in the reply the error carries 0, so callers must ask isNull() and not test
             // the code.
             EXPECT_EQ(o.error.code(), 0);
         }},
        {"another service version", "mail/check72", R"({"result":1,"version":"2.0"})",
         [](QBServerAPI& a, Outcome& o) { a.checkIs72Mail(kMailbox, o.into(o.info), o.failure()); },
         [](const Outcome& o) {
             ASSERT_TRUE(o.info);
             EXPECT_FALSE(o.info->isEIS());
             EXPECT_EQ(o.info->version(), QStringLiteral("2.0"));
         }},
        {"status 2 is not verified", "user/email", R"({"result":1,"email":" A@B.C ","status":2})",
         [](QBServerAPI& a, Outcome& o) {
             a.getUserInfoWithEmail(kMailbox, o.into(o.account), o.failure());
         },
         [](const Outcome& o) {
             ASSERT_TRUE(o.account);
             EXPECT_EQ(o.account->status(), 0u);
             EXPECT_EQ(o.account->email(), QStringLiteral("a@b.c"));
         }},
        {"only the first service with an address counts", "open/verify_eis",
         R"({"result":true,"ts":1000,"data":{"services":{"crm":{"url":"u2"},"eis":{"url":"u1","token":"t1","expire":7200}}}})",
         [](QBServerAPI& a, Outcome& o) {
             a.checkAccountServices(kMailbox, kMailPassword, o.into(o.service), o.failure());
         },
         [](const Outcome& o) {
             ASSERT_TRUE(o.service);
             // Both crm and eis have an address, and crm stands first in the reply as well as in
             // alphabetical order. eis still wins, so the order of preference is the client's own.
             EXPECT_EQ(o.service->service(), QBAccountService::kEnterpriseDirectory);
             EXPECT_EQ(o.service->url(), QStringLiteral("u1"));
             EXPECT_EQ(o.service->accessToken(), QStringLiteral("t1"));
             // The reply's "ts" of 1000 plus 7200 gives 8200 seconds, or 8200000 ms, so expiry is
             // counted from the server's time and not from the local clock.
             EXPECT_EQ(o.service->expireTime().toMSecsSinceEpoch(), 8200 * 1000);
             // No "permission" in the reply means no permission object, while one of the wrong
             // type is an error.
             EXPECT_FALSE(o.service->permissionService());
         }},
        {"a refusal without a reason still has an error", "user/del_mail", R"({"result":false})",
         [](QBServerAPI& a, Outcome& o) { a.deleteMail(kMailbox, o.doneSuccess(), o.failure()); },
         [](const Outcome& o) {
             ASSERT_FALSE(o.succeeded);
             // With neither code nor reason from the server, the client has to supply a text of
             // its own, so that there is something to show.
             EXPECT_EQ(o.error.domain(), QBServerTransport::kErrorDomain);
             EXPECT_FALSE(o.error.text().isEmpty());
         }},
        {"an untested call takes a false result as success", "user/resend_auth",
         R"({"result":false})",
         [](QBServerAPI& a, Outcome& o) {
             a.resendMailAuthWithMail(kMailbox, o.rawSuccess(), o.failure());
         },
         [](const Outcome& o) {
             // The counterpart of the deleteMail case: the same body is a success here, and the
             // caller has to look at "result" in the raw reply.
             EXPECT_TRUE(o.succeeded);
             EXPECT_EQ(o.raw.value("result"), QJsonValue(false));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replyWith(QString::fromUtf8(c.path), c.body);
        // replyWith() has just replaced the reply of the previous case, so each call sees only its
        // own body.
        c.verify(run(c.call));
    }
}

TEST_F(QBUserEndpointsTest, UnknownMailSettingsAreNotFound) {
    const Outcome outcome = run([](QBServerAPI& a, Outcome& o) {
        a.getMailConfigWithEmail(
            QStringLiteral("x@nowhere.example"), false, [&o](const auto&) { o.succeed(); },
            o.failure());
    });
    ASSERT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.domain(), QBServerTransport::kErrorDomain);
    EXPECT_EQ(outcome.error.code(), QBUserEndpoints::kMailSettingNotFoundCode);
}

TEST_F(QBUserEndpointsTest, UploadedMailSettingsReachTheServer) {
    const Outcome outcome = run([](QBServerAPI& a, Outcome& o) {
        a.updateMailConfig(uploadConfig(), kMailboxRaw, o.rawSuccess(), o.failure());
    });
    ASSERT_TRUE(outcome.succeeded);
    const QJsonArray updates = stack->control(QStringLiteral("state"), {}, false)["state"]
                                   .toObject()["mail_updates"]
                                   .toArray();
    // Exactly one, as SetUp() cleared earlier uploads and a single call was made.
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.at(0).toObject()["imap"].toObject(),
              (QJsonObject{{"host", "imap.例子.中国"}, {"port", 993}, {"ssl", 2}}));
    // "smtp.例子.中国|587|1" must come apart into host, port and mode, with the last two as numbers.
    EXPECT_EQ(updates.at(0).toObject()["smtp"].toObject(),
              (QJsonObject{{"host", "smtp.例子.中国"}, {"port", 587}, {"ssl", 1}}));
}

TEST_F(QBUserEndpointsTest, NoLogLineCarriesASecret) {
    std::ostringstream lines;
    // The _mt sink takes a lock for each line, so logging from more than one thread does not
    // garble the stream. It writes into lines by reference, so it must be removed before that goes
    // out of scope.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    QBLog::addSink(sink);
    for (const Operation& op : operations()) {
        // The outcome is ignored, since only the logging matters. run() and setBehavior() cannot
        // end this test early, so removeSink() below is reached.
        run(op.call);
    }
    // The second pass makes the calls fail, because error paths write log lines of their own.
    setBehavior(QStringLiteral("*"), {{"mode", "fail"}});
    for (const Operation& op : operations()) {
        run(op.call);
    }
    // The third pass has a reply that arrives but cannot be mapped, the point where logging the
    // whole reply or request would be tempting. Only the user/auth rows run, as the reply is
    // canned for that path alone.
    replyWith(QStringLiteral("user/auth"), R"({"result":true,"user":"x"})");
    for (const Operation& op : operations()) {
        if (op.path == QStringLiteral("user/auth")) {
            run(op.call);
        }
    }
    // Removed before the text is read, so that nothing is added to the stream any more.
    QBLog::removeSink(sink);
    const QString logged = QString::fromStdString(lines.str());
    // Without this check an empty log would pass every test below and prove nothing.
    EXPECT_FALSE(logged.isEmpty());
    for (const QString& secret :
         {kDevicePassword, kMailPassword, kToken, kAuthCode, QStringLiteral("new pass+&")}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(logged.contains(secret));
        // Looks for the encoded form as well, since a logged request body would show "12 34+&" as
        // "12%2034%2B%26" and slip past the plain search.
        EXPECT_FALSE(logged.contains(QString::fromLatin1(secret.toUtf8().toPercentEncoding())));
    }
    EXPECT_FALSE(logged.contains(QStringLiteral("?")));  // no query strings
}

}  // namespace
