/*
 * Tests how the company directory is fetched and read, first through a client talking to a seeded
 * server stack, then by handing reply bodies straight to the reader. In the network half a test
 * seeds data or sets a behaviour for the directory path, starts a download, waits for its probe
 * and compares the models or the error. Stack state and behaviours outlast a single download, so
 * the looping tests clear or reset them before each case. The second half needs no server: it
 * passes bodies, content types and limits to readDirectoryReply() and counts the employee models
 * built on the way. Most tests are tables of cases, and each check prints its case's name.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <iterator>
#include <optional>

#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"
#include "server/QBContactEndpoints.h"
#include "server/QBStackFixture.h"
#include "support/QBTestSupport.h"

namespace {

using Endpoints = QBContactEndpoints;
using ResponsePtr = std::shared_ptr<const QBEnterpriseSyncResponse>;
using DirectoryOutcome = QBStackFixture::ValueProbe<ResponsePtr>;

// The plus, ampersand, blank, capitals and Chinese letters are there on purpose. Unescaped in a
// query, "+" can be read as a blank and "&" ends the value, so an encoding slip shows up as a
// different address on the server side.
const QString kUser = QStringLiteral("Me+Boss&Co Li@Corp.例子.cn");
// Has to stay equal to "name" in directory(), as expectSeededDirectory() compares the two.
const QString kCompany = QStringLiteral("羽函 科技&+有限公司");
// Has to stay equal to "ts" in directory(). The fraction .125 is one eighth, which a double holds
// exactly, so the tests can compare time stamps with EXPECT_EQ and need no tolerance.
constexpr double kDirectoryTs = 1700000500.125;
const QString kWang = QStringLiteral("wang+1&x@corp.example.com");
const QString kLiNa = QStringLiteral("Li.Na@corp.example.com");

// The entries differ in what they leave out: branch 2 has a null "s" while branch 3 has none, the
// second employee has nulls and lacks several keys, and the last link has no "l".
// expectSeededDirectory() relies on each of these gaps. There is no "result" here, so a test that
// builds a body from this object has to add one. A typing error in the text would give an empty
// object, not a failure at this point.
QJsonObject directory() {
    return QJsonDocument::fromJson(QStringLiteral(R"({
        "name": "羽函 科技&+有限公司", "ts": 1700000500.125,
        "deps": [
            {"i": "1", "n": "总部 & +", "p": "0", "s": 2, "cnt": 2, "sub": 2},
            {"i": "2", "n": "研发 中心", "p": "1", "s": null, "cnt": 1, "sub": 0},
            {"i": "3", "n": "空 部门", "p": "1", "cnt": 0, "sub": 0}
        ],
        "users": [
            {"e": "wang+1&x@corp.example.com", "n": "王 伟&+", "k": "小王", "a": "avatar/w1",
             "s": true, "ss": 3, "tt": 1, "mp": ["138 0000", "139+1"], "wp": ["010-1"], "hp": []},
            {"e": "Li.Na@corp.example.com", "n": null, "a": null, "s": false, "ss": 1, "tt": 0,
             "mp": null}
        ],
        "rels": [
            {"b": "1", "u": "wang+1&x@corp.example.com", "l": true},
            {"b": "2", "u": "Li.Na@corp.example.com", "l": false},
            {"b": "1", "u": "Li.Na@corp.example.com"}
        ]})")
                                       .toUtf8())
        .object();
}

// With std::nullopt the account gets no service record at all, which is a different case from a
// record without the flags that matter. The value is a set of bit flags, so services can be joined
// with "|".
std::shared_ptr<QBAccount> account(std::optional<quint64> services) {
    auto made = std::make_shared<QBAccount>();
    made->setEmail(kUser);
    if (services) {
        auto record = std::make_shared<QBAccountService>();
        record->setService(*services);
        made->setService(record);
    }
    return made;
}

QByteArray zlibStream(const QByteArray& data) {
    return qCompress(data, 6).mid(4);  // qCompress puts a 4-byte size before the zlib stream
}

// Each test starts with the seeded directory in place. Tests that later seed only options or
// mailboxes count on that directory staying there.
class QBDirectorySyncTest : public QBStackFixture {
protected:
    // The base class is set up first because seedStack() belongs to it.
    void SetUp() override {
        QBStackFixture::SetUp();
        seedStack(QJsonObject{{"directory", directory()}});
    }

    // Sends one request and blocks until it is answered. With the default cacheTs of 0 the whole
    // directory comes back, while kDirectoryTs gives a reply with nothing new. The checks inside
    // are EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a value,
    // so callers check succeeded before they touch the value.
    std::shared_ptr<DirectoryOutcome> download(double cacheTs = 0,
                                               const std::shared_ptr<QBAccount>& current = nullptr,
                                               const QString& email = kUser) {
        // The probe is shared, so the callbacks and the test can both hold it.
        auto outcome = std::make_shared<DirectoryOutcome>();
        api->getEnterpriseContactsWithEmail(email, cacheTs, current, successInto(outcome),
                                            failInto(outcome));
        EXPECT_TRUE(wait(outcome));
        // Success and failure report to the same probe, so a count of one means that exactly one
        // of the two callbacks ran, and ran once.
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMainThread);
        return outcome;
    }

    // The whole seeded directory, as the reply models hold it.
    static void expectSeededDirectory(const QBEnterpriseSyncResponse& response, const char* name) {
        EXPECT_TRUE(response.hasNewValue()) << name;
        EXPECT_EQ(response.companyName(), kCompany) << name;
        EXPECT_EQ(response.syncTimestamp(), kDirectoryTs) << name;
        // On success the error code is the number in "result", here 1, and the message is null
        // because the reply has none.
        EXPECT_EQ(response.errorCode(), 1) << name;
        EXPECT_TRUE(response.errorMsg().isNull()) << name;

        const QList<QBBranchInfo>& branches = response.branchInfo().models();
        // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
        // carries on.
        ASSERT_EQ(branches.size(), 3) << name;
        EXPECT_EQ(branches[0].branchId(), QStringLiteral("1")) << name;
        EXPECT_EQ(branches[0].name(), QStringLiteral("总部 & +")) << name;
        // The seeded "p" is the text "0", which stands for having no parent.
        EXPECT_EQ(branches[0].parentId(), QBBranchInfo::kTopLevelParentId) << name;
        EXPECT_EQ(branches[0].sortId(), 2) << name;
        EXPECT_EQ(branches[0].emplyoeesCnt(), 2) << name;
        EXPECT_EQ(branches[0].subBranchCnt(), 2) << name;
        // A null "s" gives the special null sort id, whereas branch 3 without any "s" gets 0
        // below. The two must stay distinct.
        EXPECT_EQ(branches[1].sortId(), QBEnterpriseSyncBranchItem::kNullSortId) << name;
        EXPECT_EQ(branches[1].parentId(), QStringLiteral("1")) << name;
        EXPECT_EQ(branches[2].sortId(), 0) << name;
        EXPECT_EQ(branches[2].emplyoeesCnt(), 0) << name;

        // Presence is checked apart from size: a list can be present and empty, which means
        // something else than a list that was not sent.
        const auto& employees = response.emplyoeeInfo().models();
        ASSERT_TRUE(response.emplyoeeInfo().isPresent()) << name;
        ASSERT_EQ(employees.size(), 2) << name;
        const QBContactModel& wang = *employees[0];
        EXPECT_EQ(wang.account(), kWang) << name;
        EXPECT_EQ(wang.enterpriseUserName(), QStringLiteral("王 伟&+")) << name;
        EXPECT_EQ(wang.quillaNickName(), QStringLiteral("小王")) << name;
        EXPECT_EQ(wang.headChecksum(), QStringLiteral("avatar/w1")) << name;
        EXPECT_TRUE(wang.quillaFlag()) << name;
        EXPECT_EQ(wang.enterpriseSortId(), 3) << name;
        EXPECT_EQ(wang.enterpriseTopId(), 1) << name;
        // Phone lists are joined with a comma and their entries are kept as sent: "138 0000" and
        // "139+1" become "138 0000,139+1".
        EXPECT_EQ(wang.enterpriseMobile_phone(), QStringLiteral("138 0000,139+1")) << name;
        EXPECT_EQ(wang.enterpriseWork_phone(), QStringLiteral("010-1")) << name;
        EXPECT_EQ(wang.enterpriseHome_phone(), QStringLiteral("")) << name;
        // Needed next to the comparison above because Qt treats a null and an empty QString as
        // equal. An empty "hp" list has to give an empty text that is not null.
        EXPECT_FALSE(wang.enterpriseHome_phone().isNull()) << name;
        EXPECT_TRUE(wang.isCompanyUser()) << name;
        EXPECT_FALSE(wang.deleteFlag()) << name;
        const QBContactModel& liNa = *employees[1];
        EXPECT_EQ(liNa.account(), kLiNa) << name;  // as sent, not normalised
        // A JSON null in "n" or "a" stays a null text, so that a name that was not given can be
        // told from an empty one.
        EXPECT_TRUE(liNa.enterpriseUserName().isNull()) << name;
        EXPECT_TRUE(liNa.headChecksum().isNull()) << name;
        EXPECT_FALSE(liNa.quillaFlag()) << name;
        EXPECT_EQ(liNa.enterpriseMobile_phone(), QStringLiteral("")) << name;
        EXPECT_TRUE(liNa.isCompanyUser()) << name;
        for (const auto& employee : employees) {
            // Built on the pool, handed over like any model of the main thread.
            EXPECT_EQ(employee->thread(), QCoreApplication::instance()->thread()) << name;
        }

        const QList<QBBranchEmplyoeeInfo>& links = response.branchEmplyoeeInfo().models();
        ASSERT_TRUE(response.branchEmplyoeeInfo().isPresent()) << name;
        ASSERT_EQ(links.size(), 3) << name;
        EXPECT_EQ(links[0].branch_id(), QStringLiteral("1")) << name;
        EXPECT_EQ(links[0].email(), kWang) << name;
        EXPECT_TRUE(links[0].isLeader()) << name;
        EXPECT_EQ(links[1].branch_id(), QStringLiteral("2")) << name;
        EXPECT_FALSE(links[1].isLeader()) << name;
        // This link has no "l" in the seed, and a missing flag counts as not being a leader.
        EXPECT_FALSE(links[2].isLeader()) << name;
    }
};

// ---------------------------------------------------------------- what goes on the wire

TEST_F(QBDirectorySyncTest,
       RequestCarriesTheAddressTheCacheTimeAndOfficeOnlyForOAWithoutDirectory) {
    // "office" is expected just when the services hold kOA without kEnterpriseDirectory. The cache
    // time is compared as text, since it is the written form of the number that goes out.
    struct Case {
        const char* name;
        std::shared_ptr<QBAccount> current;
        QString email;
        double cacheTs;
        QString expectedCacheTs;
        bool office;
    };
    using S = QBAccountService;
    // Neighbouring doubles near 1.7 billion lie about 0.0000002 apart, so six decimals can survive
    // the way to text: 1700000000.123456 must arrive with all its digits. A whole number must come
    // without a decimal point or an exponent. Mail and OA together still send "office", OA with
    // the directory flag does not. The last address keeps its outer blanks and capitals.
    const Case cases[] = {
        {"no current account", nullptr, kUser, 0, "0", false},
        {"account without services", account(std::nullopt), kUser, 1.5, "1.5", false},
        {"OA only", account(S::kOA), kUser, 1700000000.123456, "1700000000.123456", true},
        {"round time stamp", nullptr, kUser, 1700000000.0, "1700000000", false},
        {"mail and OA", account(S::kMail | S::kOA), kUser, 0, "0", true},
        {"OA and directory", account(S::kOA | S::kEnterpriseDirectory), kUser, 0, "0", false},
        {"directory only", account(S::kEnterpriseDirectory), kUser, 0, "0", false},
        {"address as given", nullptr, QStringLiteral("  中文 名+x&y@例子.CN "), 0, "0", false},
    };
    for (const Case& c : cases) {
        const auto outcome = download(c.cacheTs, c.current, c.email);
        EXPECT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        // Read only after download() has returned, when the request is sure to have been recorded.
        const QJsonObject request = lastRequest(Endpoints::kDirectoryPath);
        EXPECT_EQ(request["method"].toString(), QStringLiteral("GET")) << c.name;
        EXPECT_EQ(request["path"].toString(), QStringLiteral("user/eis_async")) << c.name;
        EXPECT_TRUE(request["problems"].toArray().isEmpty())
            << c.name << ": "
            << QJsonDocument(request["problems"].toArray()).toJson().toStdString();
        // Each key is taken out as it is checked, so whatever is left at the end was not expected.
        // That is also how a needless "office" is caught. A key that was not sent gives an empty
        // text and fails its own comparison.
        QJsonObject keys = request["keys"].toObject();
        EXPECT_EQ(keys.take("d").toString(), kDevice) << c.name;
        EXPECT_EQ(keys.take("p").toString(), kDevicePassword) << c.name;
        EXPECT_EQ(keys.take("_LOCALE_").toString(), QStringLiteral("zh_CN")) << c.name;
        EXPECT_EQ(keys.take("e").toString(), c.email) << c.name;
        EXPECT_EQ(keys.take("cache_ts").toString(), c.expectedCacheTs) << c.name;
        if (c.office) {
            EXPECT_EQ(keys.take("office").toString(), QStringLiteral("1")) << c.name;
        }
        EXPECT_TRUE(keys.isEmpty()) << c.name << ": " << QJsonDocument(keys).toJson().toStdString();
    }
}

// ---------------------------------------------------------------- replies

TEST_F(QBDirectorySyncTest, JsonAndZlibRepliesGiveTheSameDirectory) {
    // There are two ways to get a compressed reply: options change how the stack answers in
    // general, behavior overrides the answer on the directory path and can also set the content
    // type.
    struct Case {
        const char* name;
        QJsonObject options;
        QJsonObject behavior;
    };
    // The expected result is the same for each case. Under a type other than JSON the body itself
    // decides: a zlib stream is inflated even as text/plain or with a charset, and plain JSON is
    // read even when labelled as something else.
    const Case cases[] = {
        {"JSON", {}, {}},
        {"zlib chosen by the server", {{"zlib", true}}, {}},
        {"zlib as octet-stream", {}, {{"mode", "zlib"}}},
        {"zlib as text/plain", {}, {{"mode", "zlib"}, {"content_type", "text/plain"}}},
        {"zlib with a charset",
         {},
         {{"mode", "zlib"}, {"content_type", "text/html; charset=utf-8"}}},
        {"JSON under another type", {}, {{"mode", "html-json"}}},
    };
    for (const Case& c : cases) {
        // Without this the behaviour of the case before would answer this one too.
        clearBehaviors();
        // "zlib" is written out in both directions. A case without the option reads as false,
        // which switches off what the second case has switched on.
        seedStack(
            QJsonObject{{"directory_options", QJsonObject{{"zlib", c.options["zlib"].toBool()}}}});
        if (!c.behavior.isEmpty()) {
            QJsonObject behavior = c.behavior;
            behavior["path"] = Endpoints::kDirectoryPath;
            addBehavior(behavior);
        }
        const auto outcome = download();
        // Has to be an ASSERT because the next line dereferences the value, which a failed
        // download does not have.
        ASSERT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        expectSeededDirectory(*outcome->value, c.name);
    }
}

// The cases fill this struct by position, so a new field in the middle shifts the values of all
// the rows below. A behavior takes precedence over a reply, and a row with neither gets the
// stack's own directory answer.
struct ReplyCase {
    const char* name;
    QJsonObject options;   // directory_options
    QJsonObject behavior;  // on the directory path
    QByteArray reply;      // a JSON body to answer with instead
    // Sent as the cache time; the time stamp expected back is a separate field.
    double cacheTs;
    // Success ...
    bool succeeds;
    // False in each row of this test that succeeds, because none of those replies carries
    // branches.
    bool hasNewValue;
    qint64 errorCode;
    QString errorMsg;
    double syncTimestamp;
    // ... or failure.
    QString domain;
    int code;
    // A null text means that the wording is not compared; the error must still have some text.
    QString text;
};

// Covers how the envelope of a reply is judged, before any list matters.
TEST_F(QBDirectorySyncTest, EveryKindOfReplyMapsToASuccessOrAnError) {
    // Failures fall into two domains. An HTTP status such as 500 or 404 is reported under this one
    // with the status as its code, while a refusal or an unreadable body in a completed reply
    // belongs to the server domain below.
    const QString http = QBServerAPI::kHttpErrorDomain;
    const QString server = QBServerTransport::kErrorDomain;
    // HTML, an empty body, a list at the top and a compressed body labelled as JSON all end in
    // this one text with code 0. The body starting with "x^" has the bytes 0x78 0x5E in front,
    // which form a valid zlib header, so it is wrong only in the data that follows.
    const QString parse = Endpoints::kDirectoryParseErrorText;
    // The expected texts below are Chinese, so the language is set before the first download
    // produces a message.
    QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    const QString disabled = QStringLiteral("管理员已关闭企业通讯录");
    const QString unknown = QStringLiteral("未知错误");
    // "result" decides first: 1, 2 and true succeed, while 0, 0.5, false or none at all fail.
    // "waiting" is a success with code 0 and time 0, unless its result is 0. A true "disabled"
    // gives 3002 even beside "result":false, and a false one changes nothing. For the text
    // "message" goes before "error", so 0.5 with "busy" and "e" gives "busy", and with neither the
    // unknown-error text is used. A cache time of kDirectoryTs + 1 still gives back kDirectoryTs:
    // the stamp comes from the reply.
    const ReplyCase cases[] = {
        {"nothing new", {}, {}, {}, kDirectoryTs, true, false, 1, {}, kDirectoryTs, {}, 0, {}},
        {"nothing new, zlib",
         {{"zlib", true}},
         {},
         {},
         kDirectoryTs + 1,
         true,
         false,
         1,
         {},
         kDirectoryTs,
         {},
         0,
         {}},
        {"waiting", {{"waiting", true}}, {}, {}, 0, true, false, 0, "waiting", 0, {}, 0, {}},
        {"waiting, zlib",
         {{"waiting", true}, {"zlib", true}},
         {{"mode", "zlib"}},
         {},
         0,
         true,
         false,
         0,
         "waiting",
         0,
         {},
         0,
         {}},
        {"waiting as a behaviour",
         {},
         {{"mode", "waiting"}},
         {},
         0,
         true,
         false,
         0,
         "waiting",
         0,
         {},
         0,
         {}},
        {"waiting with result 0",
         {},
         {{"mode", "waiting"}, {"result", 0}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         {}},
        {"switched off",
         {{"disabled", true}},
         {},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         3002,
         disabled},
        {"switched off, zlib",
         {{"disabled", true}, {"zlib", true}},
         {{"mode", "zlib"}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         3002,
         disabled},
        {"switched off with result false",
         {},
         {},
         R"({"result":false,"disabled":true})",
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         3002,
         disabled},
        {"disabled false is no switch-off",
         {},
         {},
         R"({"result":1,"disabled":false,"ts":3})",
         0,
         true,
         false,
         1,
         {},
         3,
         {},
         0,
         {}},
        {"server error",
         {},
         {{"mode", "code"}, {"code", 4242}, {"error", "不行 & +"}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         4242,
         "不行 & +"},
        {"result false without a text",
         {},
         {},
         R"({"result":false,"code":5})",
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         5,
         {}},
        {"result half, no text",
         {},
         {},
         R"({"result":0.5})",
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         unknown},
        {"result half, a message",
         {},
         {},
         R"({"result":0.5,"message":"busy","error":"e"})",
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         "busy"},
        {"result half, an error",
         {},
         {},
         R"({"result":0.5,"error":"坏"})",
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         "坏"},
        {"result 2 is a success",
         {},
         {},
         R"({"result":2,"ts":9,"message":"m"})",
         0,
         true,
         false,
         2,
         "m",
         9,
         {},
         0,
         {}},
        {"result true is 1",
         {},
         {},
         R"({"result":true,"ts":"8.5"})",
         0,
         true,
         false,
         1,
         {},
         8.5,
         {},
         0,
         {}},
        {"no result", {}, {}, R"({"ts":1})", 0, false, false, 0, {}, 0, server, 0, {}},
        {"HTML", {}, {{"mode", "nonjson"}}, {}, 0, false, false, 0, {}, 0, server, 0, parse},
        {"corrupt zlib",
         {},
         {{"mode", "nonjson"}, {"body", "x^ this is not deflate data at all"}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         parse},
        {"zlib labelled JSON",
         {},
         {{"mode", "zlib"}, {"content_type", "application/json"}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         parse},
        {"empty body",
         {},
         {{"mode", "nonjson"}, {"body", ""}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         parse},
        {"a list at the top",
         {},
         {},
         R"([{"result":1}])",
         0,
         false,
         false,
         0,
         {},
         0,
         server,
         0,
         parse},
        {"HTTP 500", {}, {{"mode", "fail"}}, {}, 0, false, false, 0, {}, 0, http, 500, {}},
        {"HTTP 404",
         {},
         {{"mode", "fail"}, {"status", 404}},
         {},
         0,
         false,
         false,
         0,
         {},
         0,
         http,
         404,
         {}},
    };
    for (const ReplyCase& c : cases) {
        clearBehaviors();
        // All three switches start as off and the case's own are laid over them, so nothing
        // switched on by an earlier case carries over.
        QJsonObject options{{"disabled", false}, {"zlib", false}, {"waiting", false}};
        for (auto it = c.options.begin(); it != c.options.end(); ++it) {
            options[it.key()] = it.value();
        }
        seedStack(QJsonObject{{"directory_options", options}});
        if (!c.behavior.isEmpty()) {
            QJsonObject behavior = c.behavior;
            // Ties the behaviour to the directory request. It is added to a copy since the table
            // is const.
            behavior["path"] = Endpoints::kDirectoryPath;
            addBehavior(behavior);
        } else if (!c.reply.isNull()) {
            replyWith(Endpoints::kDirectoryPath, c.reply);
        }
        const auto outcome = download(c.cacheTs);
        // Stops the whole test on a mismatch, because the branch below dereferences the value on
        // the strength of c.succeeds.
        ASSERT_EQ(outcome->succeeded, c.succeeds)
            << c.name << ": " << outcome->error.description().toStdString();
        if (c.succeeds) {
            const QBEnterpriseSyncResponse& response = *outcome->value;
            EXPECT_EQ(response.hasNewValue(), c.hasNewValue) << c.name;
            EXPECT_EQ(response.errorCode(), c.errorCode) << c.name;
            EXPECT_EQ(response.errorMsg(), c.errorMsg) << c.name;
            EXPECT_EQ(response.syncTimestamp(), c.syncTimestamp) << c.name;
            // With nothing new there must be no lists either, or a caller might take the empty
            // ones for a directory that has been emptied.
            EXPECT_TRUE(response.branchInfo().models().isEmpty()) << c.name;
            EXPECT_FALSE(response.emplyoeeInfo().isPresent()) << c.name;
            continue;
        }
        EXPECT_FALSE(outcome->error.isNull()) << c.name;
        EXPECT_EQ(outcome->error.domain(), c.domain) << c.name;
        EXPECT_EQ(outcome->error.code(), c.code) << c.name;
        // Holds for bare failures too, such as {"result":false,"code":5}, so there is something to
        // show to the user even when the server sent no words.
        EXPECT_FALSE(outcome->error.text().isEmpty()) << c.name;
        if (!c.text.isNull()) {
            EXPECT_EQ(outcome->error.userInfo().value(QBError::kTextKey).toString(), c.text)
                << c.name;
        }
    }
}

// Here the directory is off for one mailbox and not for the whole stack as in the table above, and
// the outcome is the same. The seed is keyed by kUser, so the address has to reach the server
// unchanged to match.
TEST_F(QBDirectorySyncTest, MailboxWithTheDirectorySwitchedOffGets3002) {
    seedStack(QJsonObject{
        {"mailboxes", QJsonObject{{kUser, QJsonObject{{"directory_disabled", true}}}}}});
    const auto outcome = download();
    ASSERT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->error.code(), Endpoints::kDirectoryDisabledCode);
    EXPECT_EQ(outcome->error.domain(), QBServerTransport::kErrorDomain);
}

TEST_F(QBDirectorySyncTest, MissingListsMeanThatPartDidNotChange) {
    // The presence flags and the sizes are separate because a size of 0 alone does not tell "not
    // sent" from "sent and empty".
    struct Case {
        const char* name;
        QByteArray reply;
        bool hasNewValue, usersPresent, relsPresent;
        int branches, users, rels;
    };
    // "deps" is the key to the rest: without it the reply counts as nothing new, and the "users"
    // and "rels" beside it are ignored. With it, a missing or null list is not present, while []
    // is present and complete with no entries. The last row uses numbers, texts and flags in each
    // other's place and must still be read.
    const Case cases[] = {
        {"branches only", R"({"result":1,"ts":1,"deps":[{"i":"1","n":"a","p":"0"}]})", true, false,
         false, 1, 0, 0},
        {"no links", R"({"result":1,"ts":1,"deps":[],"users":[{"e":"a@b.c"}]})", true, true, false,
         0, 1, 0},
        {"no users", R"({"result":1,"ts":1,"deps":[],"rels":[{"b":"1","u":"a@b.c"}]})", true, false,
         true, 0, 0, 1},
        {"empty lists are complete", R"({"result":1,"ts":1,"deps":[],"users":[],"rels":[]})", true,
         true, true, 0, 0, 0},
        {"null lists", R"({"result":1,"ts":1,"deps":[],"users":null,"rels":null})", true, false,
         false, 0, 0, 0},
        {"lists without branches are ignored",
         R"({"result":1,"ts":1,"users":[{"e":"a@b.c"}],"rels":[]})", false, false, false, 0, 0, 0},
        {"values in a form they can be read from",
         R"({"result":1,"ts":1,"deps":[{"i":7,"p":0,"s":"4","cnt":" 2 ","sub":true}],"users":[{"e":"a@b.c","s":"1","ss":"5","mp":["1","3"],"a":null,"k":null}],"rels":[{"b":2,"u":"a@b.c","l":1}]})",
         true, true, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        clearBehaviors();
        replyWith(Endpoints::kDirectoryPath, c.reply);
        const auto outcome = download();
        ASSERT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        const QBEnterpriseSyncResponse& response = *outcome->value;
        // An accepted reply names no problem; the malformed ones are tested further down.
        EXPECT_TRUE(response.problem().isEmpty()) << c.name;
        EXPECT_EQ(response.hasNewValue(), c.hasNewValue) << c.name;
        // Branches are present exactly when there is something new, so one expected value serves
        // both checks.
        EXPECT_EQ(response.branchInfo().isPresent(), c.hasNewValue) << c.name;
        EXPECT_EQ(response.emplyoeeInfo().isPresent(), c.usersPresent) << c.name;
        EXPECT_EQ(response.branchEmplyoeeInfo().isPresent(), c.relsPresent) << c.name;
        EXPECT_EQ(response.branchInfo().models().size(), c.branches) << c.name;
        EXPECT_EQ(response.emplyoeeInfo().models().size(), c.users) << c.name;
        EXPECT_EQ(response.branchEmplyoeeInfo().models().size(), c.rels) << c.name;
    }
    // The last case, value by value: whole numbers name ids, numeric texts count.
    const auto outcome = download();
    // The last reply is still set because nothing was cleared after the loop, so this second
    // download gets the same body. The references below point into the response that outcome keeps
    // alive.
    const QBEnterpriseSyncResponse& odd = *outcome->value;
    const QBBranchInfo& branch = odd.branchInfo().models().first();
    // The ids were sent as the numbers 7 and 0 and come out as texts.
    EXPECT_EQ(branch.branchId(), QStringLiteral("7"));
    EXPECT_EQ(branch.parentId(), QStringLiteral("0"));
    // Conversions in this entry: the text "4" becomes 4, " 2 " loses its blanks and becomes 2, and
    // true counts as 1.
    EXPECT_EQ(branch.sortId(), 4);
    EXPECT_EQ(branch.emplyoeesCnt(), 2);
    EXPECT_EQ(branch.subBranchCnt(), 1);
    // No "n" was sent, which leaves the name null and is no error.
    EXPECT_TRUE(branch.name().isNull());
    const QBContactModel& employee = *odd.emplyoeeInfo().models().first();
    // The flag was sent as the text "1". The link's "l" below is the number 1 and counts as true
    // as well.
    EXPECT_TRUE(employee.quillaFlag());
    EXPECT_EQ(employee.enterpriseSortId(), 5);
    EXPECT_EQ(employee.enterpriseMobile_phone(), QStringLiteral("1,3"));
    EXPECT_TRUE(employee.headChecksum().isNull());
    const QBBranchEmplyoeeInfo& link = odd.branchEmplyoeeInfo().models().first();
    EXPECT_EQ(link.branch_id(), QStringLiteral("2"));
    EXPECT_TRUE(link.isLeader());
}

// The reply is held back for 3 seconds against a limit of 300 ms, a gap wide enough that a slow
// machine does not blur the result.
TEST_F(QBDirectorySyncTest, TimeOutIsAFailure) {
    api->setDirectoryTimeoutMs(300);
    addBehavior(
        QJsonObject{{"path", Endpoints::kDirectoryPath}, {"mode", "delay"}, {"seconds", 3}});
    const auto outcome = download();
    ASSERT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->error.domain(), QBServerAPI::kHttpErrorDomain);
    EXPECT_FALSE(outcome->error.text().isEmpty());
}

TEST_F(QBDirectorySyncTest, DirectoryTimeOutIsItsOwn) {
    // The shared client's short time-out does not apply to the directory's client.
    api->setTimeoutMs(200);
    // One second is five times the shared limit of 200 ms, so a directory client that took over
    // that limit would fail here. The test relies on the directory's default time-out being longer
    // than a second.
    addBehavior(
        QJsonObject{{"path", Endpoints::kDirectoryPath}, {"mode", "delay"}, {"seconds", 1}});
    const auto outcome = download();
    EXPECT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
}

// The code is compared only when the transfer is expected to fail.
struct TransferCase {
    const char* name;
    QJsonObject behavior;
    bool succeeds;
    int code;
};

TEST_F(QBDirectorySyncTest, DownloadLimitsAreItsOwn) {
    // The shared client's limit is far below the directory's; the download keeps its own.
    api->setMaxReplyBytes(1024);
    // Lies between the 8000 and 20000 bytes of the first two cases, and far above the shared 1024.
    api->setMaxDirectoryDownloadBytes(16384);
    api->setDirectoryDeadlineMs(1000);
    // 8000 bytes pass although they exceed the shared 1024; 20000 exceed 16384 and fail. The
    // chunked body of 1 << 24 bytes comes without a length announced in advance, so the limit has
    // to be noticed while data arrives. The dripping reply sends something every 0.2 seconds and
    // so is not idle for long; what ends it is the deadline of one second for the whole transfer.
    const TransferCase cases[] = {
        {"above the shared limit", {{"mode", "huge"}, {"bytes", 8000}}, true, 0},
        {"above its own limit",
         {{"mode", "huge"}, {"bytes", 20000}},
         false,
         QBServerAPI::kReplyTooLargeErrorCode},
        {"above its own limit, chunked",
         {{"mode", "huge"}, {"bytes", 1 << 24}, {"chunked", true}},
         false,
         QBServerAPI::kReplyTooLargeErrorCode},
        {"dripping past its deadline",
         {{"mode", "drip"}, {"interval", 0.2}},
         false,
         QBServerAPI::kDeadlineErrorCode},
        // Not the parse error of a cut body.
        {"cut short", {{"mode", "cut"}}, false, QNetworkReply::RemoteHostClosedError},
    };
    for (const TransferCase& c : cases) {
        clearBehaviors();
        QJsonObject behavior = c.behavior;
        behavior["path"] = Endpoints::kDirectoryPath;
        addBehavior(behavior);
        const auto outcome = download();
        EXPECT_EQ(outcome->succeeded, c.succeeds)
            << c.name << ": " << outcome->error.description().toStdString();
        EXPECT_EQ(outcome->calls, 1) << c.name;
        if (!c.succeeds) {
            // Size, deadline and a broken connection are failures of the transfer, so they must
            // not appear under the domain used for replies that arrived but could not be read.
            EXPECT_EQ(outcome->error.domain(), QBServerAPI::kHttpErrorDomain) << c.name;
            EXPECT_EQ(outcome->error.code(), c.code) << c.name;
        }
    }
}

// Two requests overlap and differ only in their cache time, so mixed-up answers would show: one
// must bring the full directory, the other nothing new.
TEST_F(QBDirectorySyncTest, ConcurrentDownloadsEachGetTheirAnswer) {
    seedStack(QJsonObject{{"directory_options", QJsonObject{{"zlib", true}}}});
    auto full = std::make_shared<DirectoryOutcome>();
    auto unchanged = std::make_shared<DirectoryOutcome>();
    // Both calls are started before either is waited for; waiting in between would make them run
    // one after the other.
    api->getEnterpriseContactsWithEmail(kUser, 0, nullptr, successInto(full), failInto(full));
    api->getEnterpriseContactsWithEmail(kUser, kDirectoryTs, nullptr, successInto(unchanged),
                                        failInto(unchanged));
    ASSERT_TRUE(wait(full));
    ASSERT_TRUE(wait(unchanged));
    ASSERT_TRUE(full->succeeded && unchanged->succeeded);
    expectSeededDirectory(*full->value, "full");
    EXPECT_FALSE(unchanged->value->hasNewValue());
    // Each call's client goes away once it has answered.
    EXPECT_TRUE(QBTest::waitUntil([&] {
        // Objects released with deleteLater() go away only when their DeferredDelete event is
        // handled, and running the event loop in a nested way may leave such events queued.
        // Sending them explicitly, for all receivers, lets the condition become true.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return api->findChildren<QBServerAPI*>().isEmpty();
    }));
}

// Both callbacks are empty functions, which would throw if called. With no probe to wait for, the
// test watches the requests the stack has recorded.
TEST_F(QBDirectorySyncTest, CallWithoutCallbacksStillSends) {
    api->getEnterpriseContactsWithEmail(kUser, 0, nullptr, {}, {});
    EXPECT_TRUE(QBTest::waitUntil([&] { return !requests(Endpoints::kDirectoryPath).isEmpty(); }));
}

TEST_F(QBDirectorySyncTest, CallFromAnotherThreadAnswersOnTheMainThread) {
    auto outcome = std::make_shared<DirectoryOutcome>();
    // The lambda refers to outcome by reference, so the thread must have ended before this test
    // returns.
    QThread* worker = QThread::create([&] {
        api->getEnterpriseContactsWithEmail(kUser, 0, nullptr, successInto(outcome),
                                            failInto(outcome));
    });
    worker->start();
    // Comes before the wait for the thread because the answer is delivered on the main thread,
    // which has to keep handling events for it to arrive.
    ASSERT_TRUE(wait(outcome));
    // A QThread must not be deleted while it is running, and QThread::create() leaves the deletion
    // to the caller.
    worker->wait();
    delete worker;
    EXPECT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
    EXPECT_TRUE(outcome->onMainThread);
}

// Uses a directory far larger than the seeded one, to show that nothing is lost at the end of a
// long list.
TEST_F(QBDirectorySyncTest, GeneratedDirectoryFileArrivesWhole) {
    constexpr int kEmployees = 20000;
    constexpr int kBranches = 200;
    const QString file =
        QBTest::makeTempDir(QStringLiteral("directory")) + QStringLiteral("/dir.zlib");
    QProcess generator;
    // The generator writes the file already compressed, which is why the stack is told to answer
    // with zlib below. Both counts are passed in, so the expectations can be worked out from the
    // same constants.
    generator.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QB_TEST_SOURCE_DIR "/stack/gen_directory.py"),
         QStringLiteral("--employees"), QString::number(kEmployees), QStringLiteral("--branches"),
         QString::number(kBranches), QStringLiteral("--out"), file, QStringLiteral("--zlib")});
    // Also false when the program cannot be started, so the exit code is looked at only after a
    // real run.
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    seedStack(
        QJsonObject{{"directory_file", file}, {"directory_options", QJsonObject{{"zlib", true}}}});

    QElapsedTimer timer;
    // Started after the file has been generated, so the recorded time does not include the
    // generator.
    timer.start();
    const auto outcome = download();
    ASSERT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
    const QBEnterpriseSyncResponse& response = *outcome->value;
    EXPECT_TRUE(response.hasNewValue());
    EXPECT_EQ(response.branchInfo().models().size(), kBranches);
    // 20000 employees give 20000 + 2000 = 22000 links below, as every tenth has a second one.
    EXPECT_EQ(response.emplyoeeInfo().models().size(), kEmployees);
    // About one in ten people sits in a second branch.
    EXPECT_EQ(response.branchEmplyoeeInfo().models().size(), kEmployees + kEmployees / 10);
    EXPECT_EQ(response.syncTimestamp(), 1700000000.0);
    // The number in the address is padded to six digits, so employee 20000 is e020000. Finding it
    // last shows that the list arrived complete and in order.
    EXPECT_EQ(response.emplyoeeInfo().models().last()->account(),
              QStringLiteral("e020000@corp.example.com"));
    RecordProperty("download_ms", static_cast<int>(timer.elapsed()));
}

// ---------------------------------------------------------------- bodies without the network

QBDirectoryReplyLimits bytesAtMost(qsizetype bytes) {
    // Only the byte bound is changed. The counts keep their defaults, so a case using this can be
    // refused for its size alone.
    QBDirectoryReplyLimits limits;
    limits.bytes = bytes;
    return limits;
}

// Counts the employee models made while it lives (each one takes a random avatar colour).
class ModelCounter {
public:
    // The avatar provider is shared by all contact models, so it is saved first and replaced by a
    // copy in which only randomColor differs.
    ModelCounter() : m_saved(QBContactModel::avatarProvider()) {
        QBContactAvatarProvider counting = m_saved;
        // Captures the shared counter and not this object, so a copy of the provider that is still
        // held after the destructor has a valid counter to add to.
        counting.randomColor = [made = m_made] {
            ++*made;
            return QStringLiteral("5e97f6");
        };
        QBContactModel::setAvatarProvider(counting);
    }
    // Puts the saved provider back. Counters that overlap therefore have to end in the reverse
    // order of their creation, as local variables do.
    ~ModelCounter() { QBContactModel::setAvatarProvider(m_saved); }
    // A copy would restore the provider a second time, possibly while the other one is still
    // counting.
    ModelCounter(const ModelCounter&) = delete;
    ModelCounter& operator=(const ModelCounter&) = delete;
    int made() const { return *m_made; }

private:
    QBContactAvatarProvider m_saved;
    // Atomic because employee models may be built on pool threads and not on the thread that reads
    // the count.
    std::shared_ptr<std::atomic<int>> m_made = std::make_shared<std::atomic<int>>(0);
};

// The text matters only when ok is false. It is compared as a beginning, so a row may leave out
// the details that follow.
struct BodyCase {
    const char* name;
    QByteArray body;
    QString contentType;
    QBDirectoryReplyLimits limits;
    bool ok;
    QString text;  // the error text, or how it begins
};

// Runs the reader on each body from begin up to, but not including, end. Failed bodies must leave
// no response and carry code 0 in the server domain, as they do when they come over the network.
void expectBodies(const BodyCase* begin, const BodyCase* end) {
    for (const BodyCase* c = begin; c != end; ++c) {
        // Made anew for each case, so its count starts at 0 and covers this body alone.
        ModelCounter models;
        const Endpoints::DirectoryReply reply =
            Endpoints::readDirectoryReply(c->body, c->contentType, c->limits);
        EXPECT_EQ(reply.ok(), c->ok) << c->name << ": " << reply.error.text().toStdString();
        if (c->ok) {
            continue;
        }
        EXPECT_EQ(reply.response, nullptr) << c->name;
        EXPECT_EQ(reply.error.domain(), QBServerTransport::kErrorDomain) << c->name;
        EXPECT_EQ(reply.error.code(), 0) << c->name;
        EXPECT_TRUE(reply.error.userInfo().value(QBError::kTextKey).toString().startsWith(c->text))
            << c->name << ": " << reply.error.text().toStdString();
        // A body over the byte bound has to be refused before the first employee is built, since
        // building is what costs the memory.
        if (c->text == Endpoints::kDirectoryTooLargeText) {
            EXPECT_EQ(models.made(), 0) << c->name;
        }
    }
}

TEST(QBDirectoryReplyTest, CorruptOrOversizedBodiesAreErrors) {
    // Used only for the truncated case, so it does not matter that it has no "result".
    const QByteArray json = QJsonDocument(directory()).toJson(QJsonDocument::Compact);
    // Adds the "result" that directory() lacks, which makes this a complete reply. Its size is the
    // measure for the byte bounds below.
    const QByteArray inner = QJsonDocument(QJsonObject{{"result", 1},
                                                       {"ts", 1},
                                                       {"deps", directory()["deps"]},
                                                       {"users", directory()["users"]},
                                                       {"rels", directory()["rels"]}})
                                 .toJson(QJsonDocument::Compact);
    const QByteArray stream = zlibStream(inner);
    QByteArray flipped = stream;
    // Changes two bits in the middle of the compressed data. zlib notices either through codes
    // that make no sense or through the checksum at the end of the stream.
    flipped[stream.size() / 2] = static_cast<char>(flipped[stream.size() / 2] ^ 0x41);
    const QString octet = QStringLiteral("application/octet-stream");
    const QString jsonType = QStringLiteral("application/json");
    const QString parse = Endpoints::kDirectoryParseErrorText;
    const QString tooLarge = Endpoints::kDirectoryTooLargeText;
    const QBDirectoryReplyLimits big;
    // The byte bound includes its own value and applies to the inflated text: inner.size() passes
    // and one less fails, for zlib and JSON alike. Cutting off 10 bytes removes the closing
    // checksum, and two extra bytes after the end are refused as well. Gzip has a different header
    // from zlib and is not accepted. JSON under octet-stream passes, even after blanks, but a zlib
    // stream labelled as JSON does not.
    const BodyCase cases[] = {
        {"zlib", stream, octet, big, true, {}},
        {"zlib without a type", stream, QString(), big, true, {}},
        {"zlib just fits", stream, octet, bytesAtMost(inner.size()), true, {}},
        {"zlib one byte over the bound", stream, octet, bytesAtMost(inner.size() - 1), false,
         tooLarge},
        {"JSON just fits", inner, jsonType, bytesAtMost(inner.size()), true, {}},
        {"JSON one byte over the bound", inner, jsonType, bytesAtMost(inner.size() - 1), false,
         tooLarge},
        {"flipped byte", flipped, octet, big, false, parse},
        {"cut short", stream.left(stream.size() - 10), octet, big, false, parse},
        {"trailing bytes", stream + QByteArray("\x00\x01", 2), octet, big, false, parse},
        {"gzip instead of zlib", QByteArray::fromHex("1f8b08000000000000ff"), octet, big, false,
         parse},
        {"JSON text under octet-stream", R"({"result":1,"ts":2})", octet, big, true, {}},
        {"JSON text with leading blanks", " \r\n\t{\"result\":1}", octet, big, true, {}},
        {"truncated JSON", json.left(json.size() / 2), jsonType, big, false, parse},
        {"zlib labelled JSON", stream, jsonType, big, false, parse},
    };
    expectBodies(std::begin(cases), std::end(cases));
}

// A reply with the right envelope but an entry of the wrong shape: storing the rest would
// remove whatever the unread entries held, so the whole reply is refused and says where.
TEST(QBDirectoryReplyTest, AnEntryThatCannotBeReadMakesTheReplyMalformed) {
    // "where" names the list, the entry counted from 0 and the key. If several entries are bad,
    // the last one is named: of the links [1,2,3] it is entry 2, and of two employees without "e"
    // it is entry 1.
    const struct {
        const char* name;
        const char* reply;
        const char* where;
    } cases[] = {
        {"employees keyed \"email\"",
         R"({"result":1,"ts":9,"deps":[],"users":[{"email":"a@b.c","n":"A"},{"email":"b@b.c"}]})",
         R"("users", entry 1: no "e")"},
        {"branches as plain texts", R"({"result":1,"ts":9,"deps":["总部","研发"]})",
         R"("deps", entry 1: not an object)"},
        {"links as numbers", R"({"result":1,"ts":9,"deps":[],"users":[],"rels":[1,2,3]})",
         R"("rels", entry 2: not an object)"},
        {"a link whose employee is a number",
         R"({"result":1,"ts":9,"deps":[],"rels":[{"b":"1","u":42}]})",
         R"("rels", entry 0: "u" is not a text)"},
        {"a link without a branch", R"({"result":1,"ts":9,"deps":[],"rels":[{"u":"a@b.c"}]})",
         R"("rels", entry 0: no "b")"},
        {"a link flag that is a list",
         R"({"result":1,"ts":9,"deps":[],"rels":[{"b":"1","u":"a@b.c","l":[]}]})",
         R"("rels", entry 0: "l" is not a flag)"},
        {"a blank address", R"({"result":1,"ts":9,"deps":[],"users":[{"e":" "}]})",
         R"("users", entry 0: "e" is blank)"},
        {"a null employee", R"({"result":1,"ts":9,"deps":[],"users":[{"e":"a@b.c"},null]})",
         R"("users", entry 1: not an object)"},
        {"a name that is an object",
         R"({"result":1,"ts":9,"deps":[],"users":[{"e":"a@b.c","n":{"zh":"王"}}]})",
         R"("users", entry 0: "n" is not a text)"},
        {"an avatar key that is a number",
         R"({"result":1,"ts":9,"deps":[],"users":[{"e":"a@b.c","a":5}]})",
         R"("users", entry 0: "a" is not a text)"},
        {"phones as one text",
         R"({"result":1,"ts":9,"deps":[],"users":[{"e":"a@b.c","mp":"138"}]})",
         R"("users", entry 0: "mp" is not a list of texts)"},
        {"a phone that is a number",
         R"({"result":1,"ts":9,"deps":[],"users":[{"e":"a@b.c","wp":["010",2]}]})",
         R"("users", entry 0: "wp" is not a list of texts)"},
        {"a sort value that is a word",
         R"({"result":1,"ts":9,"deps":[],"users":[{"e":"a@b.c","ss":"first"}]})",
         R"("users", entry 0: "ss" is not a number)"},
        {"a branch without an id", R"({"result":1,"ts":9,"deps":[{"n":"总部","p":"0"}]})",
         R"("deps", entry 0: no "i")"},
        {"a fractional branch id", R"({"result":1,"ts":9,"deps":[{"i":1.5}]})",
         R"("deps", entry 0: "i" is not an id)"},
        {"a parent that is an object", R"({"result":1,"ts":9,"deps":[{"i":"1","p":{}}]})",
         R"("deps", entry 0: "p" is not an id)"},
        {"a count that is a word", R"({"result":1,"ts":9,"deps":[{"i":"1","cnt":"many"}]})",
         R"("deps", entry 0: "cnt" is not a number)"},
        {"branches that are not a list", R"({"result":1,"ts":9,"deps":{"i":"1"}})",
         R"("deps", not a list)"},
        {"employees that are not a list", R"({"result":1,"ts":9,"deps":[],"users":{"e":"a@b.c"}})",
         R"("users", not a list)"},
        {"links that are a text", R"({"result":1,"ts":9,"deps":[],"users":[],"rels":"none"})",
         R"("rels", not a list)"},
        {"one bad employee among good ones",
         R"({"result":1,"ts":9,"deps":[{"i":"1"}],"users":[{"e":"a@b.c"},{"e":7},{"e":"c@b.c"}],"rels":[{"b":"1","u":"a@b.c"}]})",
         R"("users", entry 1: "e" is not a text)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each reply is read both as plain JSON and compressed, and the error must be the same
        // either way.
        for (const bool zlib : {false, true}) {
            const QByteArray body = zlib ? zlibStream(c.reply) : QByteArray(c.reply);
            const Endpoints::DirectoryReply reply = Endpoints::readDirectoryReply(
                body, zlib ? QStringLiteral("application/octet-stream")
                           : QStringLiteral("application/json"));
            ASSERT_FALSE(reply.ok()) << zlib;
            EXPECT_EQ(reply.response, nullptr);
            EXPECT_EQ(reply.error.domain(), QBServerTransport::kErrorDomain);
            EXPECT_EQ(reply.error.code(), 0);
            EXPECT_EQ(reply.error.text(), Endpoints::kDirectoryMalformedText +
                                              QStringLiteral(": ") + QString::fromUtf8(c.where));
            // Compares the whole error, so the reader and the function that makes this error
            // cannot drift apart.
            EXPECT_EQ(reply.error, Endpoints::malformedDirectoryError(QString::fromUtf8(c.where)));
        }
        // Read directly, the reply holds nothing that could be stored.
        const QBEnterpriseSyncResponse response(QBStackFixture::json(c.reply));
        // The response finds the problem itself, even without the reader around it. In the last
        // case the branch and the link are fine, yet one bad employee leaves all three lists
        // empty.
        EXPECT_EQ(response.problem(), QString::fromUtf8(c.where));
        EXPECT_FALSE(response.hasNewValue());
        EXPECT_FALSE(response.branchInfo().isPresent());
        EXPECT_TRUE(response.emplyoeeInfo().models().isEmpty());
        EXPECT_TRUE(response.branchEmplyoeeInfo().models().isEmpty());
    }
}

// What a reply may become is counted before it is built: the inflated text, its JSON values,
// and the entries of each list; past a limit the reply fails without a single model made.
TEST(QBDirectoryReplyTest, RepliesPastTheLimitsFailBeforeAnyModelIsMade) {
    // 3 branches, 4 employees, 5 links; 68 values and keys.
    const QByteArray reply = R"({"result":1,"ts":1,"name":"Co",
        "deps":[{"i":"1","p":"0"},{"i":"2","p":"1"},{"i":"3","p":"1"}],
        "users":[{"e":"a@x.cn","n":"A"},{"e":"b@x.cn"},{"e":"c@x.cn"},{"e":"d@x.cn"}],
        "rels":[{"b":"1","u":"a@x.cn","l":true},{"b":"1","u":"b@x.cn"},{"b":"2","u":"c@x.cn"},
                {"b":"3","u":"d@x.cn"},{"b":"2","u":"a@x.cn"}]})";
    const QByteArray stream = zlibStream(reply);
    const QString octet = QStringLiteral("application/octet-stream");
    const QString tooLarge = Endpoints::kDirectoryTooLargeText;
    // The arguments go from the count of all values to the counts for "deps", "users" and "rels".
    // The byte bound keeps its default, so it plays no part in these cases.
    const auto limits = [](qsizetype values, qsizetype branches, qsizetype employees,
                           qsizetype links) {
        QBDirectoryReplyLimits made;
        made.values = values;
        made.branches = branches;
        made.employees = employees;
        made.links = links;
        return made;
    };
    // The 68 are 12 for the six top keys and their values, 15 for the branches, 14 for the
    // employees and 27 for the links, without the outermost object. Each row lowers one limit by
    // one. For the links the employee limit is raised to 5, because a list longer than the largest
    // of the three limits is refused earlier with another text: with 2, 3 and 4 the five links
    // exceed 4 and give "in one list".
    const BodyCase cases[] = {
        {"everything just fits", stream, octet, limits(68, 3, 4, 5), true, {}},
        {"one value too many", stream, octet, limits(67, 3, 4, 5), false,
         tooLarge + QStringLiteral(": more than 67 JSON values")},
        {"one branch too many", stream, octet, limits(68, 2, 4, 5), false,
         tooLarge + QStringLiteral(": more than 2 entries in \"deps\"")},
        {"one employee too many", stream, octet, limits(68, 3, 3, 5), false,
         tooLarge + QStringLiteral(": more than 3 entries in \"users\"")},
        {"one link too many", stream, octet, limits(68, 3, 5, 4), false,
         tooLarge + QStringLiteral(": more than 4 entries in \"rels\"")},
        // Longer than any list may be: refused before the text is parsed.
        {"a list longer than every limit", stream, octet, limits(68, 2, 3, 4), false,
         tooLarge + QStringLiteral(": more than 4 entries in one list")},
    };
    expectBodies(std::begin(cases), std::end(cases));
}

// A compressed reply of 130 KB once became 6.7M employee models and 10.9 GB. Now the count of
// its entries refuses it before it is parsed, with the limits every download has.
TEST(QBDirectoryReplyTest, ASmallCompressedBombIsRefusedBeforeItIsParsed) {
    constexpr qsizetype kEmployees = 6'700'000;
    // Ends with a comma so that it can be repeated as it is. At 14 bytes each, 6.7 million entries
    // make about 94 MB of text.
    const QByteArray employee = R"({"e":"a@b.c"},)";
    QByteArray text = R"({"result":1,"ts":1,"deps":[],"users":[)";
    text += employee.repeated(kEmployees);
    // The last comma becomes the closing bracket of the list, as JSON allows no comma there.
    text.back() = ']';
    text += '}';
    const QByteArray bomb = zlibStream(text);
    // Frees the long text before the reader runs; only the compressed form is needed from here on.
    text = QByteArray();
    // Makes sure the body really is small when compressed. Otherwise the test would say nothing
    // about a small download growing large.
    ASSERT_LT(bomb.size(), 200 * 1024);
    RecordProperty("compressed_bytes", static_cast<int>(bomb.size()));

    // Has to exist before the reader is called, or models built by it would go uncounted.
    ModelCounter models;
    QElapsedTimer timer;
    timer.start();
    // No limits are passed, so the defaults apply.
    const Endpoints::DirectoryReply reply =
        Endpoints::readDirectoryReply(bomb, QStringLiteral("application/octet-stream"));
    RecordProperty("refused_after_ms", static_cast<int>(timer.elapsed()));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error.domain(), QBServerTransport::kErrorDomain);
    // The link limit appears in the message although the entries are employees: at this early
    // point a list is measured against the largest of the three limits, and by default that is the
    // one for links.
    EXPECT_EQ(reply.error.text(), Endpoints::kDirectoryTooLargeText +
                                      QStringLiteral(": more than %1 entries in one list")
                                          .arg(QBDirectoryReplyLimits::kMaxLinks));
    EXPECT_EQ(models.made(), 0);
}

}  // namespace
