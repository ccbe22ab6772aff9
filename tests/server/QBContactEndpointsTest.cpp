/*
 * Runs three client calls, the contact sync and the older and newer contact cards, against a local
 * test server and checks the request keys, the mapped reply and the error of a failure. The
 * fixture seeds the server with a clock and a set of profiles, and its helpers sync and card start
 * a call, wait for a callback and hand back a shared outcome that the test inspects. Canned
 * replies and behaviours replace the server's own answer for a path and are cleared before the
 * next one is set. The last two tests build the reply models straight from JSON and need no
 * server.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "foundation/QBLog.h"
#include "model/contacts/QBContactModel.h"
#include "server/QBContactDetailInfoConfig.h"
#include "server/QBContactEndpoints.h"
#include "server/QBContactInfoConfig.h"
#include "server/QBContactsResponse.h"
#include "server/QBStackFixture.h"

namespace {

using Endpoints = QBContactEndpoints;
using ContactPtr = std::shared_ptr<QBContactModel>;
using ContactsOutcome = QBStackFixture::ValueProbe<QBContactsResponse>;
using DetailOutcome = QBStackFixture::ValueProbe<QBContactDetailInfoConfig>;

// The addresses mix '+', '&', a space and non-ASCII letters because form encoding must escape
// them: a bare '+' would be read as a space and a bare '&' would start a new key. This one also
// has capitals, so a test can tell an address sent as given from one that was lower-cased.
const QString kListOwner = QStringLiteral("Owner+Tag&Co Li@例子.CN");
const QString kFriend = QStringLiteral("friend+1&x@例子.cn");
const QString kStale = QStringLiteral("stale@example.com");
const QString kCard = QStringLiteral("li.si+x&y@例子.cn");
const QString kBareCard = QStringLiteral("bare@example.com");
// A sync time that a 32-bit float would round to a whole 128 seconds.
constexpr double kContactsServerTime = 1700000123.456789;
// This lies 99.75 seconds before kFriendProfileTs, so a sync that sends it finds the friend's
// profile newer. The fractions .5 and .25 are exact in binary, which keeps the expected JSON text
// short and the comparisons exact.
constexpr double kFriendSentTs = 1700000100.5;
constexpr double kFriendProfileTs = 1700000200.25;

// Profiles are keyed by the lower-case address. Where two reply fields could be confused, as with
// name and real_name or tel and com_tel in kCard, the values differ, so a wrong mapping shows up.
// kBareCard has only a name, to show what a card does with absent fields.
QJsonObject profiles() {
    return QJsonObject{
        {kFriend, QJsonObject{{"name", "张 三&+1"},
                              {"com", "羽函 A&B+C"},
                              {"dep", "研发 部"},
                              {"title", "工程师 + 组长"},
                              {"checksum", "avatar/0123abcd"},
                              {"tel", "010-1234 5678"},
                              {"address", "北京 1+1&2=3"},
                              {"other", "备注 %20 不是空格"},
                              {"ts", kFriendProfileTs}}},
        {kStale, QJsonObject{{"name", "Old"}, {"ts", 1600000000}}},
        {kCard, QJsonObject{{"name", "李四 & +"},
                            {"title", "经理"},
                            {"dep", "市场 部"},
                            {"com", "羽函&Co"},
                            {"checksum", "avatar/li"},
                            {"tel", "139 0000+1"},
                            {"address", "上海 A&B"},
                            {"other", "remark+1"},
                            {"pc_online", 1},
                            {"mobile_online", 2},
                            {"real_name", "李四真名"},
                            {"com_tel", "400-800+1"}}},
        {kBareCard, QJsonObject{{"name", "Bare"}}},
    };
}

class QBContactEndpointsTest : public QBStackFixture {
protected:
    // The base set-up has to come first, then the seed. The seeded server_time is the value that a
    // sync later reports as lastUpdateTime().
    void SetUp() override {
        QBStackFixture::SetUp();
        seedStack(QJsonObject{{"server_time", kContactsServerTime}, {"mailboxes", profiles()}});
    }

    // A lastUpdateTime of 0 goes out as "ts":0, so a contact made with the default counts as older
    // than any profile with a positive time.
    static ContactPtr contact(const QString& email, double lastUpdateTime = 0) {
        auto made = QBContactModel::contactWithEmail(email, QString());
        made->setLastUpdateTime(lastUpdateTime);
        return made;
    }

    // Both callbacks write into the same shared outcome, so the caller sees success and failure in
    // one place. A wait that runs out is reported with EXPECT because ASSERT cannot be used in a
    // function that returns a value; the test then goes on with an unfinished outcome.
    std::shared_ptr<ContactsOutcome> sync(const QList<ContactPtr>& contacts, const QString& email) {
        auto outcome = std::make_shared<ContactsOutcome>();
        api->syncContacts(contacts, email, successInto(outcome), failInto(outcome));
        EXPECT_TRUE(wait(outcome));
        return outcome;
    }

    // The lookup the detail calls use; it records the address it was asked for.
    struct Lookup {
        // Left null, this makes the lookup answer that there is no contact to update.
        ContactPtr contact;
        QStringList asked;
    };

    // Runs either card call and waits for it. The argument current reaches the server only when
    // newCard is true; the older call has no parameter for it.
    std::shared_ptr<DetailOutcome> card(const QString& email, const std::shared_ptr<Lookup>& lookup,
                                        bool newCard, const QString& current = kListOwner) {
        auto outcome = std::make_shared<DetailOutcome>();
        // The lambda holds its own reference to the lookup and reads the contact when it is
        // called, not when it is made. A test can therefore still inspect the addresses asked for
        // after the call has ended.
        auto find = [lookup](const QString& address) {
            lookup->asked.append(address);
            return lookup->contact;
        };
        if (newCard) {
            api->getNewContactInfoWithEmail(email, current, find, successInto(outcome),
                                            failInto(outcome));
        } else {
            api->getContactInfoWithEmail(email, find, successInto(outcome), failInto(outcome));
        }
        EXPECT_TRUE(wait(outcome));
        return outcome;
    }
};

// ---------------------------------------------------------------- what goes on the wire

TEST_F(QBContactEndpointsTest, SyncSendsTheOwnerAsGivenAndEachContactWithItsTime) {
    struct Case {
        const char* name;
        QList<ContactPtr> contacts;
        QString owner;
        // Compared as text, not as parsed JSON, so the order of e and ts, the lack of spaces and
        // the way numbers are written all matter.
        QString expectedData;
    };
    // At this size neighbouring doubles are about 0.00000024 apart, so a microsecond survives:
    // 1700000100.5 + 0.000001 must be written as 1700000100.500001. Unneeded zeros are not
    // written, which gives 1700000100.5 and 0 in the last case. The second case also puts two
    // spaces before the owner, and they must arrive untouched.
    const Case cases[] = {
        {"no contacts", {}, kListOwner, R"({"data":[]})"},
        {"one contact, address as given, time to the microsecond",
         {contact(QStringLiteral("Friend+1&X@例子.cn"), kFriendSentTs + 0.000001)},
         QStringLiteral("  ") + kListOwner,
         R"({"data":[{"e":"Friend+1&X@例子.cn","ts":1700000100.500001}]})"},
        {"two contacts in order, a null one skipped",
         {contact(kStale, 0), nullptr, contact(kFriend, kFriendSentTs)},
         kListOwner,
         R"({"data":[{"e":"stale@example.com","ts":0},{"e":"friend+1&x@例子.cn","ts":1700000100.5}]})"},
    };
    for (const Case& c : cases) {
        const auto outcome = sync(c.contacts, c.owner);
        EXPECT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        const QJsonObject request = lastRequest(Endpoints::kContactsPath);
        EXPECT_EQ(request["method"].toString(), QStringLiteral("POST")) << c.name;
        // The path is spelled out here instead of taken from the constant, so changing the
        // constant alone makes this check fail.
        EXPECT_EQ(request["path"].toString(), QStringLiteral("user/contacts")) << c.name;
        EXPECT_TRUE(request["problems"].toArray().isEmpty())
            << c.name << ": "
            << QJsonDocument(request["problems"].toArray()).toJson().toStdString();
        const QJsonObject keys = request["keys"].toObject();
        EXPECT_EQ(keys["e"].toString(), c.owner) << c.name;
        EXPECT_EQ(keys["data"].toString(), c.expectedData) << c.name;
        EXPECT_EQ(keys["d"].toString(), kDevice) << c.name;
        EXPECT_EQ(keys["p"].toString(), kDevicePassword) << c.name;
        EXPECT_EQ(keys["_LOCALE_"].toString(), QStringLiteral("zh_CN")) << c.name;
        // The five keys are e, data, d, p and _LOCALE_. The count catches a key that was added
        // without being listed here.
        EXPECT_EQ(keys.size(), 5) << c.name;
    }
}

TEST_F(QBContactEndpointsTest, DetailCallsSendNormalisedAddresses) {
    struct Case {
        const char* name;
        bool newCard;
        QString email;
        QString current;
        QString path;
        QJsonObject expectedKeys;  // besides d, p and _LOCALE_
    };
    // Trimming the spaces and line ending and lower-casing the rest turns this into kCard, the key
    // under which the profile is seeded.
    const QString messy = QStringLiteral("  Li.Si+X&Y@例子.CN\r\n");
    const QString messyOwner = QStringLiteral("\tOWNER+Tag&Co Li@例子.cn \n");
    // The two calls use the key e differently. The older card sends the wanted person as e, while
    // the newer one sends the current user as e and the wanted person as user.
    const Case cases[] = {
        {"card", false, messy, {}, Endpoints::kGetUserPath, QJsonObject{{"e", kCard}}},
        {"new card", true, messy, messyOwner, Endpoints::kNewGetUserPath,
         QJsonObject{{"e", QStringLiteral("owner+tag&co li@例子.cn")}, {"user", kCard}}},
    };
    for (const Case& c : cases) {
        auto lookup = std::make_shared<Lookup>();
        const auto outcome = card(c.email, lookup, c.newCard, c.current);
        EXPECT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        // The contact is looked up with the address exactly as the caller gave it.
        EXPECT_EQ(lookup->asked, QStringList{c.email}) << c.name;
        const QJsonObject request = lastRequest(c.path);
        EXPECT_EQ(request["method"].toString(), QStringLiteral("POST")) << c.name;
        EXPECT_EQ(request["path"].toString(), c.path) << c.name;
        EXPECT_TRUE(request["problems"].toArray().isEmpty())
            << c.name << ": "
            << QJsonDocument(request["problems"].toArray()).toJson().toStdString();
        // This is a copy that can be changed: take() removes the three common keys, and what
        // remains must equal expectedKeys exactly, so an unexpected extra key fails the test.
        QJsonObject keys = request["keys"].toObject();
        EXPECT_EQ(keys.take("d").toString(), kDevice) << c.name;
        EXPECT_EQ(keys.take("p").toString(), kDevicePassword) << c.name;
        EXPECT_EQ(keys.take("_LOCALE_").toString(), QStringLiteral("zh_CN")) << c.name;
        EXPECT_EQ(keys, c.expectedKeys) << c.name;
    }
}

// ---------------------------------------------------------------- reply mapping

TEST_F(QBContactEndpointsTest, SyncReplyGivesTheChangedDetailsAndTheServerTime) {
    const auto outcome =
        sync({contact(kFriend, kFriendSentTs), contact(kStale, 1650000000)}, kListOwner);
    // The friend was sent with 1700000100.5, older than the profile's 1700000200.25, so its
    // details come back. The other contact was sent with 1650000000, newer than its profile's
    // 1600000000, so it is left out and one entry remains.
    ASSERT_TRUE(outcome->succeeded) << outcome->error.text().toStdString();
    EXPECT_TRUE(outcome->onMainThread);
    EXPECT_EQ(outcome->calls, 1);
    const QBContactsResponse& response = outcome->value;
    EXPECT_EQ(response.lastUpdateTime(), kContactsServerTime);  // exact: read as a double
    // These two checks stop the test on failure, because reading an absent optional or the first
    // element of an empty list is undefined.
    ASSERT_TRUE(response.infos().has_value());
    ASSERT_EQ(response.infos()->size(), 1);
    const QBContactDetailInfo& info = response.infos()->first();
    EXPECT_EQ(info.email(), kFriend);
    EXPECT_EQ(info.name(), QStringLiteral("张 三&+1"));
    EXPECT_EQ(info.company(), QStringLiteral("羽函 A&B+C"));
    EXPECT_EQ(info.department(), QStringLiteral("研发 部"));
    EXPECT_EQ(info.position(), QStringLiteral("工程师 + 组长"));
    EXPECT_EQ(info.checksum(), QStringLiteral("avatar/0123abcd"));
    EXPECT_EQ(info.tel(), QStringLiteral("010-1234 5678"));
    EXPECT_EQ(info.address(), QStringLiteral("北京 1+1&2=3"));
    // The reply text is JSON and must not be percent-decoded, so the characters %20 stay as they
    // are.
    EXPECT_EQ(info.other(), QStringLiteral("备注 %20 不是空格"));
    // The seeded profile has no pc_online, and a missing number reads as 0.
    EXPECT_EQ(info.pcOnline(), 0u);

    // Everything is up to date now: the list is empty, which reads as no list.
    const auto again =
        sync({contact(kFriend, kFriendProfileTs), contact(kStale, 1650000000)}, kListOwner);
    // This time the friend was sent with exactly the profile's own time. Equal counts as up to
    // date, so only a strictly newer profile is returned.
    ASSERT_TRUE(again->succeeded);
    EXPECT_FALSE(again->value.infos().has_value());
    EXPECT_EQ(again->value.lastUpdateTime(), kContactsServerTime);
}

TEST_F(QBContactEndpointsTest, CardCopiesTheDetailIntoTheContact) {
    struct Case {
        const char* name;
        QString email;
        bool withContact;
        // What the contact holds afterwards.
        QString nickName, company, position, department, checksum, phone, address, note;
        // What the card holds.
        quint64 pcOnline, mobileOnline;
    };
    // The bare card shows that missing fields are not treated alike. Checksum and phone keep the
    // old values in the contact, while address and note are emptied, as are company, position and
    // department. A null and an empty QString compare equal, so these cases do not tell the two
    // apart.
    const Case cases[] = {
        {"full card", kCard, true, "李四 & +", "羽函&Co", "经理", "市场 部", "avatar/li",
         "139 0000+1", "上海 A&B", "remark+1", 1, 2},
        {"card without avatar, phone, address or remark",
         kBareCard,
         true,
         "Bare",
         {},
         {},
         {},
         "avatar/old",
         "old phone",
         {},
         {},
         0,
         0},
        {"no contact to update", kCard, false, {}, {}, {}, {}, {}, {}, {}, {}, 1, 2},
    };
    for (const Case& c : cases) {
        auto lookup = std::make_shared<Lookup>();
        if (c.withContact) {
            lookup->contact = contact(c.email);
            // All four fields start with an old value, so afterwards it is clear whether the card
            // replaced, emptied or kept each one.
            lookup->contact->setHeadChecksum(QStringLiteral("avatar/old"));
            lookup->contact->setPhoneNumbers(QStringLiteral("old phone"));
            lookup->contact->setAddress(QStringLiteral("old address"));
            lookup->contact->setNote(QStringLiteral("old note"));
        }
        const auto outcome = card(c.email, lookup, false);
        ASSERT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        EXPECT_TRUE(outcome->onMainThread) << c.name;
        const QBContactDetailInfoConfig& config = outcome->value;
        EXPECT_EQ(config.result(), 1u) << c.name;
        EXPECT_EQ(config.pcOnline(), c.pcOnline) << c.name;
        EXPECT_EQ(config.mobileOnline(), c.mobileOnline) << c.name;
        EXPECT_EQ(config.errorCode(), 0u) << c.name;
        EXPECT_TRUE(config.errorMsg().isNull()) << c.name;
        // With no contact the card must still hold the reply's values. The loop then moves on,
        // since the checks below would dereference a null contact.
        if (!c.withContact) {
            EXPECT_EQ(config.name(), QStringLiteral("李四 & +")) << c.name;
            EXPECT_EQ(config.tel(), QStringLiteral("139 0000+1")) << c.name;
            continue;
        }
        const ContactPtr& updated = lookup->contact;
        EXPECT_EQ(updated->quillaNickName(), c.nickName) << c.name;
        EXPECT_EQ(updated->personalCompany(), c.company) << c.name;
        EXPECT_EQ(updated->personalPosition(), c.position) << c.name;
        EXPECT_EQ(updated->personalDepartMent(), c.department) << c.name;
        EXPECT_EQ(updated->headChecksum(), c.checksum) << c.name;
        EXPECT_EQ(updated->phoneNumbers(), c.phone) << c.name;
        EXPECT_EQ(updated->address(), c.address) << c.name;
        EXPECT_EQ(updated->note(), c.note) << c.name;
        // The card carries the same values the contact got.
        EXPECT_EQ(config.name(), c.nickName) << c.name;
        EXPECT_EQ(config.company(), c.company) << c.name;
    }
}

// The newer card fills two directory fields by different rules. The reply's real_name is used only
// when the user name is null, and com_tel becomes the mobile number only when mobile, work and
// home are all null or empty.
TEST_F(QBContactEndpointsTest, NewCardFillsTheDirectoryNameAndPhoneOnlyWhenMissing) {
    struct Case {
        const char* name;
        QString userName, mobile, work, home;
        QString expectedUserName, expectedMobile;
    };
    // Null and empty are kept as separate values because the user name rule depends on the
    // difference: null is filled in, while an empty name is left alone.
    const QString none;
    const QString empty = QStringLiteral("");
    // One known number of any kind blocks the fill. With only the home phone "021-1" set, the
    // mobile number stays null and does not become "400-800+1".
    const Case cases[] = {
        {"nothing known", none, none, none, none, "李四真名", "400-800+1"},
        {"all phones empty", none, empty, empty, empty, "李四真名", "400-800+1"},
        {"mobile known, work empty", none, "139 1111", empty, none, "李四真名", "139 1111"},
        {"only a home phone", none, none, none, "021-1", "李四真名", none},
        {"only a work phone", none, empty, "010-2", empty, "李四真名", empty},
        {"directory name known", "已有 名字", none, none, none, "已有 名字", "400-800+1"},
        {"empty directory name is a name", empty, none, none, none, empty, "400-800+1"},
    };
    for (const Case& c : cases) {
        auto lookup = std::make_shared<Lookup>();
        lookup->contact = contact(kCard);
        lookup->contact->setEnterpriseUserName(c.userName);
        lookup->contact->setEnterpriseMobile_phone(c.mobile);
        lookup->contact->setEnterpriseWork_phone(c.work);
        lookup->contact->setEnterpriseHome_phone(c.home);
        const auto outcome = card(kCard, lookup, true);
        ASSERT_TRUE(outcome->succeeded) << c.name << ": " << outcome->error.text().toStdString();
        EXPECT_EQ(lookup->contact->enterpriseUserName(), c.expectedUserName) << c.name;
        // QString treats null and empty as equal, so the comparison above would pass if an empty
        // name had turned into null. This check tells them apart.
        EXPECT_EQ(lookup->contact->enterpriseUserName().isNull(), c.expectedUserName.isNull())
            << c.name;
        EXPECT_EQ(lookup->contact->enterpriseMobile_phone(), c.expectedMobile) << c.name;
        // The company number goes only into the mobile field, so work and home must come out as
        // they went in.
        EXPECT_EQ(lookup->contact->enterpriseWork_phone(), c.work) << c.name;
        EXPECT_EQ(lookup->contact->enterpriseHome_phone(), c.home) << c.name;
        // The rest of the card is copied as for the older call.
        EXPECT_EQ(lookup->contact->quillaNickName(), QStringLiteral("李四 & +")) << c.name;
        EXPECT_EQ(lookup->contact->headChecksum(), QStringLiteral("avatar/li")) << c.name;
        EXPECT_EQ(outcome->value.pcOnline(), 1u) << c.name;
    }
}

TEST_F(QBContactEndpointsTest, RepliesOfTheWrongTypesReadAsEmpty) {
    // Sync replies.
    replyWith(
        Endpoints::kContactsPath,
        R"({"result":"1","ts":"1700000000.125","data":[7,"x",null,{"email":5,"name":["n"],"tel":12}]})");
    // The text "1" counts as a successful result and the text "1700000000.125" is read as a
    // number, so this reply succeeds despite its types.
    auto odd = sync({}, kListOwner);
    ASSERT_TRUE(odd->succeeded) << odd->error.text().toStdString();
    EXPECT_EQ(odd->value.lastUpdateTime(), 1700000000.125);
    ASSERT_TRUE(odd->value.infos().has_value());
    ASSERT_EQ(odd->value.infos()->size(), 1);  // only the object element
    // An entry whose email is not text is still kept here, with null fields. QBContactInfoConfig
    // is stricter and drops an entry that has no address.
    EXPECT_TRUE(odd->value.infos()->first().email().isNull());
    EXPECT_TRUE(odd->value.infos()->first().name().isNull());
    EXPECT_TRUE(odd->value.infos()->first().tel().isNull());

    clearBehaviors();
    replyWith(Endpoints::kContactsPath, R"({"result":1,"ts":null,"data":{"email":"a@b.c"}})");
    odd = sync({}, kListOwner);
    ASSERT_TRUE(odd->succeeded);
    // A null time reads as 0, and an object where the list belongs gives no list, yet the call
    // still succeeds.
    EXPECT_EQ(odd->value.lastUpdateTime(), 0.0);
    EXPECT_FALSE(odd->value.infos().has_value());

    // Card replies: a number where a text belongs is no text; numeric texts are numbers.
    clearBehaviors();
    replyWith(
        Endpoints::kGetUserPath,
        R"({"result":true,"name":5,"tel":13900000000,"checksum":null,"other":"x","pc_online":"3","mobile_online":true})");
    // The number in tel and the null checksum are not texts, so they act like missing fields and
    // the contact keeps its "keep" and "avatar/keep". The valid remark "x" is copied all the same.
    auto lookup = std::make_shared<Lookup>();
    lookup->contact = contact(kCard);
    lookup->contact->setHeadChecksum(QStringLiteral("avatar/keep"));
    lookup->contact->setPhoneNumbers(QStringLiteral("keep"));
    const auto detail = card(kCard, lookup, false);
    ASSERT_TRUE(detail->succeeded) << detail->error.text().toStdString();
    EXPECT_TRUE(detail->value.name().isNull());
    // The text "3" becomes 3 and true becomes 1; the true in result likewise counts as success.
    EXPECT_EQ(detail->value.pcOnline(), 3u);
    EXPECT_EQ(detail->value.mobileOnline(), 1u);
    EXPECT_EQ(lookup->contact->headChecksum(), QStringLiteral("avatar/keep"));
    EXPECT_EQ(lookup->contact->phoneNumbers(), QStringLiteral("keep"));
    EXPECT_EQ(lookup->contact->note(), QStringLiteral("x"));
}

// ---------------------------------------------------------------- error mapping

struct ErrorCase {
    const char* name;
    QJsonObject behavior;  // empty: the stand-in answers on its own
    QByteArray reply;      // a JSON body to answer with instead
    QString domain;
    int code;
    QString text;  // checked when not null
};

// Runs each of the three calls through the same 14 failures, 42 runs in all. Whatever goes wrong,
// the failure callback must come exactly once, on the main thread, with an error that is not null
// and has a readable text.
TEST_F(QBContactEndpointsTest, FailuresAlwaysCarryAnError) {
    const QString http = QBServerAPI::kHttpErrorDomain;
    const QString server = QBServerTransport::kErrorDomain;
    // The HTTP domain covers replies that give no usable JSON object: the code is the status for a
    // bad status, -1 for the image, and -2 for HTML or a list at the top. The server domain covers
    // an object whose result does not mean success. Its code is 0 even where the reply names one,
    // such as 9 or 77.
    const ErrorCase cases[] = {
        {"HTTP 500", {{"mode", "fail"}}, {}, http, 500, {}},
        {"HTTP 404", {{"mode", "fail"}, {"status", 404}}, {}, http, 404, {}},
        {"HTML instead of JSON", {{"mode", "nonjson"}}, {}, http, -2, {}},
        {"an image", {{"mode", "png"}}, {}, http, -1, {}},
        {"server error keeps its text but not its code",
         {{"mode", "code"}, {"code", 9}, {"error", "坏 的 & +"}},
         {},
         server,
         0,
         "坏 的 & +"},
        {"result 0 without a text", {}, R"({"result":0,"code":77})", server, 0, {}},
        {"result 2", {}, R"({"result":2,"error":"two"})", server, 0, "two"},
        {"result false", {}, R"({"result":false,"error":"no"})", server, 0, "no"},
        {"result as a word", {}, R"({"result":"ok"})", server, 0, {}},
        {"result null", {}, R"({"result":null})", server, 0, {}},
        {"no result", {}, R"({"name":"x"})", server, 0, {}},
        {"empty object", {}, R"({})", server, 0, {}},
        {"a list at the top", {}, R"([{"result":1}])", http, -2, {}},
        {"error text of the wrong type", {}, R"({"result":0,"error":42})", server, 0, {}},
    };
    struct Call {
        const char* name;
        // The server behaviour is attached to this path, so it must be the one that run really
        // calls.
        QString path;
        // The client is passed in because the lambdas capture no fixture. For the same reason they
        // can use successInto and failInto only as static members.
        std::function<void(QBServerAPI&, const std::shared_ptr<DetailOutcome>&)> run;
    };
    // Every call reports into a DetailOutcome; only failures are looked at.
    const Call calls[] = {
        {"sync", Endpoints::kContactsPath,
         [](QBServerAPI& client, const std::shared_ptr<DetailOutcome>& outcome) {
             // A sync yields a QBContactsResponse, which does not fit a DetailOutcome. An
             // unexpected success is therefore recorded by hand, without its value.
             client.syncContacts(
                 {}, kListOwner,
                 [outcome](const QBContactsResponse&) {
                     outcome->done = outcome->succeeded = true;
                     ++outcome->calls;
                 },
                 failInto(outcome));
         }},
        {"card", Endpoints::kGetUserPath,
         [](QBServerAPI& client, const std::shared_ptr<DetailOutcome>& outcome) {
             client.getContactInfoWithEmail(kCard, {}, successInto(outcome), failInto(outcome));
         }},
        {"new card", Endpoints::kNewGetUserPath,
         [](QBServerAPI& client, const std::shared_ptr<DetailOutcome>& outcome) {
             client.getNewContactInfoWithEmail(kCard, kListOwner, {}, successInto(outcome),
                                               failInto(outcome));
         }},
    };
    for (const Call& call : calls) {
        for (const ErrorCase& c : cases) {
            // Without this, the behaviour of the previous case would still be in place for the
            // same path.
            clearBehaviors();
            // A case sets either a behaviour or a reply body. An empty behaviour selects the body.
            if (!c.behavior.isEmpty()) {
                // The case is const and used again for the next call, so the path is added to a
                // copy.
                QJsonObject behavior = c.behavior;
                behavior["path"] = call.path;
                addBehavior(behavior);
            } else {
                replyWith(call.path, c.reply);
            }
            auto outcome = std::make_shared<DetailOutcome>();
            call.run(*api, outcome);
            ASSERT_TRUE(wait(outcome)) << call.name << " / " << c.name;
            EXPECT_FALSE(outcome->succeeded) << call.name << " / " << c.name;
            EXPECT_EQ(outcome->calls, 1) << call.name << " / " << c.name;
            EXPECT_TRUE(outcome->onMainThread) << call.name << " / " << c.name;
            EXPECT_FALSE(outcome->error.isNull()) << call.name << " / " << c.name;
            EXPECT_EQ(outcome->error.domain(), c.domain) << call.name << " / " << c.name;
            EXPECT_EQ(outcome->error.code(), c.code) << call.name << " / " << c.name;
            EXPECT_FALSE(outcome->error.text().isEmpty()) << call.name << " / " << c.name;
            // text() must have something to show in every case, but the stored server text is
            // compared only where the reply carried a usable one. An error of 42 is not text, so
            // that case leaves the field null.
            if (!c.text.isNull()) {
                EXPECT_EQ(outcome->error.userInfo().value(QBError::kTextKey).toString(), c.text)
                    << call.name << " / " << c.name;
            }
        }
    }
}

TEST_F(QBContactEndpointsTest, UnknownPersonAndWrongDeviceUserFailWithCodeZero) {
    auto lookup = std::make_shared<Lookup>();
    auto outcome = card(QStringLiteral("nobody@example.com"), lookup, false);
    ASSERT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->error.domain(), QBServerTransport::kErrorDomain);
    EXPECT_EQ(outcome->error.code(), 0);  // the server said 1004; these calls always give 0
    EXPECT_FALSE(outcome->error.userInfo().value(QBError::kTextKey).toString().isEmpty());
    EXPECT_TRUE(lookup->asked.isEmpty());  // nothing to update on a failure

    // Only the password changes. The device stays the same, so the request fails on the
    // credentials while kCard itself is a known profile.
    api->setCredentialsProvider([] {
        return QBDeviceCredentials{kDevice, QStringLiteral("wrong")};
    });
    outcome = card(kCard, lookup, true);
    ASSERT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->error.code(), 0);
}

TEST_F(QBContactEndpointsTest, TimeOutIsAFailure) {
    // The limit of 300 ms is far below the 3 second delay, so the client gives up before the
    // server answers. Such a failure belongs to the HTTP domain, not the server domain.
    api->setTimeoutMs(300);
    addBehavior(QJsonObject{{"path", Endpoints::kGetUserPath}, {"mode", "delay"}, {"seconds", 3}});
    addBehavior(QJsonObject{{"path", Endpoints::kContactsPath}, {"mode", "delay"}, {"seconds", 3}});
    const auto synced = sync({}, kListOwner);
    EXPECT_FALSE(synced->succeeded);
    EXPECT_EQ(synced->error.domain(), QBServerAPI::kHttpErrorDomain);
    EXPECT_EQ(synced->calls, 1);
    const auto detail = card(kCard, std::make_shared<Lookup>(), false);
    EXPECT_FALSE(detail->succeeded);
    EXPECT_EQ(detail->error.domain(), QBServerAPI::kHttpErrorDomain);
}

TEST_F(QBContactEndpointsTest, CallsWithoutCallbacksStillSend) {
    api->syncContacts({contact(kFriend, 1)}, kListOwner, {}, {});
    api->getContactInfoWithEmail(kCard, {}, {}, {});
    api->getNewContactInfoWithEmail(kCard, kListOwner, {}, {}, {});
    // With no callbacks there is no outcome to wait for, so the test polls the requests the server
    // has recorded until each of the three paths has one.
    EXPECT_TRUE(QBTest::waitUntil([&] {
        return !requests(Endpoints::kContactsPath).isEmpty() &&
               !requests(Endpoints::kGetUserPath).isEmpty() &&
               !requests(Endpoints::kNewGetUserPath).isEmpty();
    }));
}

TEST_F(QBContactEndpointsTest, NothingSecretIsLogged) {
    // The buffer keeps the newest 1000 messages and drops older ones, so a test that logs more
    // would no longer check the first lines. The _mt variant locks, which allows logging from
    // several threads.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
    // The sink must not filter by level itself, since a detailed trace line is the likeliest place
    // for request data.
    sink->set_level(spdlog::level::trace);
    QBLog::addSink(sink);
    sync({contact(kFriend, kFriendSentTs)}, kListOwner);
    card(kCard, std::make_shared<Lookup>(), true);
    // The path "*" makes the calls below fail on whichever path they use, so the messages written
    // on errors are checked as well as those of the two successful calls.
    addBehavior(QJsonObject{{"path", "*"}, {"mode", "fail"}});
    sync({contact(kFriend, kFriendSentTs)}, kListOwner);
    card(kCard, std::make_shared<Lookup>(), false);
    // The sink is taken out before its lines are read, so it gathers nothing more and does not
    // stay behind for later tests.
    QBLog::removeSink(sink);
    QBLog::setLevel(spdlog::level::trace);

    const std::vector<std::string> lines = sink->last_formatted();
    // The password is searched for both as it is and percent-encoded, the form it would have in a
    // request body. The "?" guards against logging an address with its query, so a log message
    // that merely contains a question mark fails too.
    const QStringList secrets{kDevicePassword,
                              QString::fromLatin1(kDevicePassword.toUtf8().toPercentEncoding()),
                              QStringLiteral("_LOCALE_"),
                              QStringLiteral("data="),
                              QStringLiteral("\"data\""),
                              QStringLiteral("1700000100.5"),
                              kListOwner,
                              QStringLiteral("?")};
    for (const std::string& line : lines) {
        // The log line is read as UTF-8, which the search for the owner's non-ASCII address relies
        // on.
        const QString text = QString::fromStdString(line);
        for (const QString& secret : secrets) {
            EXPECT_FALSE(text.contains(secret)) << line;
        }
    }
}

// ---------------------------------------------------------------- models without the network

TEST(QBContactReplyModelsTest, ContactInfoConfigMakesStampedContacts) {
    const QJsonObject reply = QJsonDocument::fromJson(R"({
        "result": 1, "ts": 1700000001.75,
        "data": [
            {"email": "a+b@例子.cn", "name": "甲 乙", "com": "C&D", "title": "T", "dep": "D",
             "tel": "1+2", "address": "addr", "other": "note", "checksum": "avatar/x"},
            {"email": "bare@example.com"},
            {"name": "no address"}
        ]})")
                                  .object();
    const QBContactInfoConfig config(reply);
    ASSERT_TRUE(config.infos().has_value());
    // Three entries go in and two come out: the one without an email is dropped, as a contact
    // cannot be made without an address.
    ASSERT_EQ(config.infos()->size(), 2);
    const ContactPtr& first = config.infos()->at(0);
    EXPECT_EQ(first->account(), QStringLiteral("a+b@例子.cn"));
    // The address fills both the account and the mail nickname; the reply's name goes only to
    // quillaNickName().
    EXPECT_EQ(first->emailNickName(), QStringLiteral("a+b@例子.cn"));
    EXPECT_EQ(first->quillaNickName(), QStringLiteral("甲 乙"));
    EXPECT_EQ(first->personalCompany(), QStringLiteral("C&D"));
    EXPECT_EQ(first->personalPosition(), QStringLiteral("T"));
    EXPECT_EQ(first->personalDepartMent(), QStringLiteral("D"));
    EXPECT_EQ(first->lastUpdateTime(), 1700000001.75);
    EXPECT_EQ(first->phoneNumbers(), QStringLiteral("1+2"));
    EXPECT_EQ(first->address(), QStringLiteral("addr"));
    EXPECT_EQ(first->note(), QStringLiteral("note"));
    EXPECT_EQ(first->headChecksum(), QStringLiteral("avatar/x"));
    const ContactPtr& bare = config.infos()->at(1);
    // Fields missing from the reply stay null in a newly made contact and do not become empty
    // texts.
    EXPECT_TRUE(bare->headChecksum().isNull());
    EXPECT_TRUE(bare->phoneNumbers().isNull());
    // The time comes from the reply as a whole, so even an entry with nothing but an address gets
    // it.
    EXPECT_EQ(bare->lastUpdateTime(), 1700000001.75);

    // Missing, null, empty and wrongly typed data all read as no list, so callers never get a list
    // that is present but empty.
    for (const char* empty :
         {R"({"result":1})", R"({"data":null})", R"({"data":[]})", R"({"data":"x"})"}) {
        EXPECT_FALSE(
            QBContactInfoConfig(QJsonDocument::fromJson(empty).object()).infos().has_value())
            << empty;
    }
}

// A reply with result 0 must not touch the contact, even though this one also carries a name and a
// remark. Otherwise its "other" value "o" would overwrite the note "kept".
TEST(QBContactReplyModelsTest, CardOfAFailedReplyHoldsOnlyTheError) {
    auto contact = QBContactModel::contactWithEmail(QStringLiteral("x@y.z"), QString());
    contact->setNote(QStringLiteral("kept"));
    const QJsonObject reply =
        QJsonDocument::fromJson(
            R"({"result":0,"code":1004,"error":"unknown","name":"N","other":"o"})")
            .object();
    for (const bool newCard : {false, true}) {
        const QBContactDetailInfoConfig config =
            newCard ? QBContactDetailInfoConfig::withNewDictionary(reply, contact)
                    : QBContactDetailInfoConfig::withDictionary(reply, contact);
        EXPECT_EQ(config.result(), 0u);
        // The model keeps the server's own code 1004, whereas the error that the network calls
        // hand to their failure callback has code 0.
        EXPECT_EQ(config.errorCode(), 1004u);
        EXPECT_EQ(config.errorMsg(), QStringLiteral("unknown"));
        EXPECT_TRUE(config.name().isNull());
        EXPECT_EQ(contact->note(), QStringLiteral("kept"));
        EXPECT_TRUE(contact->enterpriseUserName().isNull());
    }
}

}  // namespace
