/*
 * Sends calls through the client to a running stack and checks what a caller gets back: the
 * parameters the server saw, the domain and code of each failure, the callback's thread and count,
 * and the limits on time and size. A typical network test sets limits or credentials on api,
 * stages a reply for one path with addBehavior, sends through call(), and then reads the returned
 * probe or lastRequest(). The staging must come before the send. The tests at the end need no
 * server: they check the functions that judge a reply and turn values into form text.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <cmath>
#include <limits>

#include "server/QBFormEncoding.h"
#include "server/QBServerAPI.h"
#include "server/QBStackFixture.h"
#include "support/QBTestSupport.h"

namespace {

class QBServerAPITest : public QBStackFixture {
protected:
    using Reply = ValueProbe<QJsonObject>;

    // Makes the asynchronous request look synchronous by waiting until a callback has filled the
    // probe. The probe is held by a shared_ptr handed to both callbacks, not kept on the stack.
    // The result is a copy, so callbacks that run after the return don't show in it; a test that
    // must count those keeps its own probe.
    Reply call(QBServerTransport::Method method, const QString& path, const QVariantMap& parameters,
               QBServerTransport::ResultTest test) {
        auto outcome = std::make_shared<Reply>();
        api->request(method, path, parameters, test, successInto(outcome), failInto(outcome));
        EXPECT_TRUE(wait(outcome));
        return *outcome;
    }
};

TEST_F(QBServerAPITest, FormValuesArriveIntact) {
    QVariantMap parameters = api->authParameters();
    // Each character here would break a careless encoding. Sent raw, the plus would be read as a
    // space and the ampersand would start a second parameter named c; the Chinese part checks that
    // the bytes are UTF-8.
    parameters.insert(QStringLiteral("e"), QStringLiteral("a+b&c=d e@例子.中国"));
    // ResultTest::None accepts any reply object, so this test depends on what was sent and not on
    // what the server thinks of it.
    const Reply outcome =
        call(QBServerTransport::Method::Post, QStringLiteral("user/get_mail_status"), parameters,
             QBServerTransport::ResultTest::None);
    ASSERT_TRUE(outcome.succeeded) << outcome.error.text().toStdString();
    const QJsonObject request = lastRequest();
    EXPECT_EQ(request["method"].toString(), QStringLiteral("POST"));
    EXPECT_EQ(request["path"].toString(), QStringLiteral("user/get_mail_status"));
    const QJsonObject keys = request["keys"].toObject();
    EXPECT_EQ(keys["e"].toString(), QStringLiteral("a+b&c=d e@例子.中国"));
    // The test sets only e itself; these values have to come along with the authentication
    // parameters or from the client.
    EXPECT_EQ(keys["p"].toString(), kDevicePassword);
    EXPECT_EQ(keys["d"].toString(), kDevice);
    EXPECT_EQ(keys["_LOCALE_"].toString(), QStringLiteral("zh_CN"));
}

TEST_F(QBServerAPITest, GetCarriesTheParametersInTheQuery) {
    // The leading slash is deliberate input: other tests name the same path without it, and both
    // forms must reach the server.
    const Reply outcome = call(QBServerTransport::Method::Get, QStringLiteral("/app/sys_time"), {},
                               QBServerTransport::ResultTest::None);
    ASSERT_TRUE(outcome.succeeded) << outcome.error.text().toStdString();
    EXPECT_TRUE(outcome.value.contains(QStringLiteral("time")));
    EXPECT_EQ(lastRequest()["method"].toString(), QStringLiteral("GET"));
}

TEST_F(QBServerAPITest, WrongDevicePasswordIsTheServersError) {
    // The provider is replaced before authParameters() is called below, so the wrong password is
    // the one that is sent.
    api->setCredentialsProvider([] {
        return QBDeviceCredentials{kDevice, QStringLiteral("wrong")};
    });
    const Reply outcome = call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                               api->authParameters(), QBServerTransport::ResultTest::True);
    ASSERT_FALSE(outcome.succeeded);
    // The server did answer, so the error has the transport's domain and the server's own code and
    // text, not the HTTP domain used for failed connections and statuses.
    EXPECT_EQ(outcome.error.domain(), QBServerTransport::kErrorDomain);
    EXPECT_EQ(outcome.error.code(), 1001);
    EXPECT_FALSE(outcome.error.userInfo().value(QStringLiteral("error")).toString().isEmpty());
}

// The domain and code are compared only for cases that fail; a succeeding row just fills them in.
struct BehaviorCase {
    const char* name;
    QJsonObject behavior;
    bool succeeds;
    const char* domain;
    int code;
};

TEST_F(QBServerAPITest, TransportAndReplyErrors) {
    // In the HTTP domain a failed status is itself the code, and a "fail" behavior without a
    // status answers 500. A body that is not usable JSON gets a negative code, which no status can
    // equal. JSON labelled as HTML still succeeds, so the body decides and not its label. A code
    // inside a JSON reply moves the error to the mail-api domain.
    const BehaviorCase cases[] = {
        {"http 500", {{"mode", "fail"}}, false, "com.quillbox.error.http", 500},
        {"http 404", {{"mode", "fail"}, {"status", 404}}, false, "com.quillbox.error.http", 404},
        {"not json", {{"mode", "nonjson"}}, false, "com.quillbox.error.http", -2},
        {"json as html", {{"mode", "html-json"}}, true, "", 0},
        {"png", {{"mode", "png"}}, false, "com.quillbox.error.http", -1},
        {"server error",
         {{"mode", "code"}, {"code", 4242}, {"error", "nope"}},
         false,
         "com.quillbox.error.mail-api",
         4242},
    };
    for (const BehaviorCase& c : cases) {
        // All cases use the same path, so a behavior left from the previous round could answer
        // this one.
        clearBehaviors();
        QJsonObject behavior = c.behavior;
        behavior["path"] = QStringLiteral("user/emails");
        addBehavior(behavior);
        const Reply outcome = call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                                   api->authParameters(), QBServerTransport::ResultTest::True);
        EXPECT_EQ(outcome.succeeded, c.succeeds) << c.name;
        if (!c.succeeds) {
            EXPECT_EQ(outcome.error.domain().toStdString(), c.domain) << c.name;
            EXPECT_EQ(outcome.error.code(), c.code) << c.name;
            EXPECT_FALSE(outcome.error.text().isEmpty()) << c.name;
        }
    }
}

TEST_F(QBServerAPITest, TimeOutIsAFailure) {
    // The reply is held back for 3 s, ten times the limit, so a success here would mean that the
    // limit was ignored.
    api->setTimeoutMs(300);
    addBehavior(QJsonObject{{"path", "user/emails"}, {"mode", "delay"}, {"seconds", 3}});
    const Reply outcome = call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                               api->authParameters(), QBServerTransport::ResultTest::True);
    ASSERT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.domain(), QBServerAPI::kHttpErrorDomain);
}

struct SizeCase {
    const char* name;
    QJsonObject behavior;
    bool succeeds;
};

TEST_F(QBServerAPITest, RepliesAboveTheSizeLimitAreRefused) {
    // The limit is inclusive: 4096 bytes pass and 4097 are refused. Both forms are needed because
    // a declared length can be judged from the header, while a chunked reply shows its size only
    // as the bytes are counted.
    constexpr qint64 kLimit = 4096;
    api->setMaxReplyBytes(kLimit);
    // Without a limit the last ones would be read whole: 64 MiB, and 1.5 GiB when declared.
    const SizeCase cases[] = {
        {"declared, at the limit", {{"bytes", kLimit}}, true},
        {"chunked, at the limit", {{"bytes", kLimit}, {"chunked", true}}, true},
        {"declared, one byte over", {{"bytes", kLimit + 1}}, false},
        {"chunked, one byte over", {{"bytes", kLimit + 1}, {"chunked", true}}, false},
        {"chunked, far over", {{"bytes", 64 << 20}, {"chunked", true}}, false},
        {"declared, 1.5 GiB", {}, false},
    };
    for (const SizeCase& c : cases) {
        clearBehaviors();
        QJsonObject behavior = c.behavior;
        behavior["path"] = QStringLiteral("user/emails");
        behavior["mode"] = QStringLiteral("huge");
        addBehavior(behavior);
        const Reply outcome = call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                                   api->authParameters(), QBServerTransport::ResultTest::True);
        EXPECT_EQ(outcome.succeeded, c.succeeds) << c.name;
        // Stopping a transfer can itself end it with an error, so a refused reply must not report
        // both the size and the stop.
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_TRUE(outcome.onMainThread) << c.name;
        if (!c.succeeds) {
            EXPECT_EQ(outcome.error.domain(), QBServerAPI::kHttpErrorDomain) << c.name;
            EXPECT_EQ(outcome.error.code(), QBServerAPI::kReplyTooLargeErrorCode) << c.name;
        }
    }
}

// A large JSON reply is read on the global thread pool, a small one where it lands; either
// way the callbacks run on the main thread and see the same reply.
TEST_F(QBServerAPITest, ALargeReplyIsReadOffTheMainThread) {
    struct Case {
        const char* name;
        qint64 bytes;
        bool onMain;
    };
    // The bound belongs to the pool side: a reply of exactly kParseOnPoolBytes is already read off
    // the main thread.
    const Case cases[] = {
        {"small", 4096, true},
        {"at the bound", QBServerAPI::kParseOnPoolBytes, false},
        {"ten MiB", qint64(10) << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBehaviors();
        addBehavior(QJsonObject{{"path", "user/emails"}, {"mode", "huge"}, {"bytes", c.bytes}});
        // The observer stays in api after this round ends, so it shares ownership of the list and
        // the mutex instead of referring to locals. Each round starts with a new list, which lets
        // the size check below count one reply only.
        auto parsed = std::make_shared<std::vector<std::pair<qint64, bool>>>();
        auto guard = std::make_shared<std::mutex>();
        // This may run on a pool thread, hence the lock around the append and again around the
        // reads below.
        api->setParseObserver([parsed, guard](qint64 bytes) {
            std::lock_guard lock(*guard);
            parsed->emplace_back(bytes, QBMainThread::isMainThread());
        });
        const Reply outcome = call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                                   api->authParameters(), QBServerTransport::ResultTest::True);
        EXPECT_TRUE(outcome.succeeded) << outcome.error.description().toStdString();
        EXPECT_TRUE(outcome.onMainThread);
        std::lock_guard lock(*guard);
        // Must be an ASSERT, since front() on an empty vector is undefined.
        ASSERT_EQ(parsed->size(), 1u);
        EXPECT_EQ(parsed->front().first, c.bytes);
        EXPECT_EQ(parsed->front().second, c.onMain);
    }
}

TEST_F(QBServerAPITest, ACallMayAskForALargerReply) {
    // The reply of 3000 bytes lies between the client's limit of 1024 and the 4096 given to the
    // first call, so the same reply passes once and fails once. The larger limit must hold for
    // that one call and leave the client's setting alone.
    api->setMaxReplyBytes(1024);
    addBehavior(QJsonObject{{"path", "app/sys_time"}, {"mode", "huge"}, {"bytes", 3000}});
    auto raw = std::make_shared<ValueProbe<QByteArray>>();
    // The raw form hands over the body bytes without judging a result, so the size can be compared
    // exactly.
    api->requestRaw(
        QBServerTransport::Method::Get, QStringLiteral("app/sys_time"), {},
        [raw](const QByteArray& body, const QString&) {
            raw->value = body;
            markSuccess(raw);
        },
        failInto(raw), 4096);
    ASSERT_TRUE(wait(raw));
    ASSERT_TRUE(raw->succeeded) << raw->error.description().toStdString();
    EXPECT_EQ(raw->value.size(), 3000);
    // The same reply to a call that keeps the client's limit.
    const Reply outcome = call(QBServerTransport::Method::Get, QStringLiteral("app/sys_time"), {},
                               QBServerTransport::ResultTest::None);
    ASSERT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.code(), QBServerAPI::kReplyTooLargeErrorCode);
}

TEST_F(QBServerAPITest, AReplyThatTricklesInMeetsTheDeadline) {
    // A byte every 200 ms never lets the time-out fire; the whole answer would take seconds.
    api->setDeadlineMs(1000);
    // With a byte every 0.2 s, about five arrive before the deadline of 1000 ms. "once" uses the
    // behavior up on this request, so the later call to the same path gets an ordinary reply.
    addBehavior(
        QJsonObject{{"path", "user/emails"}, {"mode", "drip"}, {"interval", 0.2}, {"once", true}});
    // Sent without call() because the live probe is needed: its count is read again after the
    // second request, and a copy would miss a late callback.
    auto dripping = std::make_shared<Reply>();
    api->request(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                 api->authParameters(), QBServerTransport::ResultTest::True, successInto(dripping),
                 failInto(dripping));
    ASSERT_TRUE(wait(dripping));
    ASSERT_FALSE(dripping->succeeded);
    EXPECT_EQ(dripping->error.domain(), QBServerAPI::kHttpErrorDomain);
    EXPECT_EQ(dripping->error.code(), QBServerAPI::kDeadlineErrorCode);
    EXPECT_TRUE(dripping->onMainThread);
    // A later call completes, and the stopped one has still called back only once.
    EXPECT_TRUE(call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                     api->authParameters(), QBServerTransport::ResultTest::True)
                    .succeeded);
    EXPECT_EQ(dripping->calls, 1);
}

TEST_F(QBServerAPITest, AReplyCutShortIsTheNetworkError) {
    // The status says 200; the body ends early. That is the connection's failure, not a
    // malformed reply.
    addBehavior(QJsonObject{{"path", "user/emails"}, {"mode", "cut"}});
    const Reply outcome = call(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                               api->authParameters(), QBServerTransport::ResultTest::True);
    ASSERT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.domain(), QBServerAPI::kHttpErrorDomain);
    // For a broken connection the code is Qt's own NetworkError number, where a failed status
    // would give the status.
    EXPECT_EQ(outcome.error.code(), static_cast<int>(QNetworkReply::RemoteHostClosedError))
        << outcome.error.text().toStdString();
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(QBServerAPITest, UntrustedServerIsRefused) {
    // This client is never given the stack's CA certificate, so it has no ground to accept the
    // server's certificate and the call must fail before any reply.
    QBServerAPI untrusting{QUrl(stack->appServerBaseUrl())};
    bool failed = false;
    QBError error;
    // The success callback does nothing, so an accepted server shows up as the wait running out.
    untrusting.request(
        QBServerTransport::Method::Get, QStringLiteral("app/sys_time"), {},
        QBServerTransport::ResultTest::None, [](const QJsonObject&) {},
        [&](const QBError& e) {
            failed = true;
            error = e;
        });
    ASSERT_TRUE(QBTest::waitUntil([&] { return failed; }));
    EXPECT_EQ(error.domain(), QBServerAPI::kHttpErrorDomain);
}

TEST_F(QBServerAPITest, CallsWithoutCallbacksStillSend) {
    api->request(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                 api->authParameters(), QBServerTransport::ResultTest::True, {}, {});
    // With no callbacks nothing can signal the end, so the server's record of the last request is
    // polled instead.
    EXPECT_TRUE(QBTest::waitUntil(
        [&] { return lastRequest()["path"].toString() == QStringLiteral("user/emails"); }));
}

// The three flags are the expected answers of ResultTest::True, EqualsOne and NonZero for the same
// reply.
struct ResultCase {
    const char* reply;
    bool isTrue;
    bool equalsOne;
    bool nonZero;
};

TEST(QBServerTransportTest, ResultTests) {
    // A result of 2 is true and non-zero but does not equal one. 0.5 passes True but not NonZero;
    // the two agree on every other row, so only that row shows that they can't be swapped. A
    // missing or null result fails all three, just as false does.
    const ResultCase cases[] = {
        {R"({"result":true})", true, true, true},
        {R"({"result":1})", true, true, true},
        {R"({"result":"1"})", true, true, true},
        {R"({"result":2})", true, false, true},
        {R"({"result":false})", false, false, false},
        {R"({"result":0})", false, false, false},
        {R"({})", false, false, false},
        {R"({"result":null})", false, false, false},
        {R"({"result":0.5})", true, false, false},
    };
    using T = QBServerTransport::ResultTest;
    for (const ResultCase& c : cases) {
        const QJsonObject reply = QJsonDocument::fromJson(c.reply).object();
        EXPECT_EQ(QBServerTransport::passes(T::True, reply), c.isTrue) << c.reply;
        EXPECT_EQ(QBServerTransport::passes(T::EqualsOne, reply), c.equalsOne) << c.reply;
        EXPECT_EQ(QBServerTransport::passes(T::NonZero, reply), c.nonZero) << c.reply;
        EXPECT_TRUE(QBServerTransport::passes(T::None, reply)) << c.reply;
    }
}

TEST(QBServerTransportTest, EveryFailedReplyHasAnError) {
    // Without a code in the reply the error's code is 0, and userInfo holds the server's text and
    // nothing else.
    const QBError withText = QBServerTransport::errorWithResponse(
        QJsonDocument::fromJson(R"({"result":false,"error":"x"})").object());
    EXPECT_EQ(withText.domain(), QStringLiteral("com.quillbox.error.mail-api"));
    EXPECT_EQ(withText.code(), 0);
    EXPECT_EQ(withText.userInfo(), (QVariantMap{{"error", "x"}}));
    // Without a text the code is still kept, and text() must supply something to show.
    const QBError without = QBServerTransport::errorWithResponse(
        QJsonDocument::fromJson(R"({"result":false,"code":7})").object());
    EXPECT_EQ(without.code(), 7);
    EXPECT_FALSE(without.text().isEmpty());
}

TEST(QBFormEncodingTest, EncodesEverythingButUnreservedCharacters) {
    // A space becomes %20 and not a plus, true becomes 1, and the Chinese character becomes its
    // three UTF-8 bytes. The invalid variant e and the null string f are left out whole, not sent
    // as empty values. QVariantMap sorts by key, so the order of the output is fixed and can be
    // compared as one string.
    EXPECT_EQ(QBFormEncoding::encode({{"a", "x+y&z=1 2"},
                                      {"b", true},
                                      {"c", 3},
                                      {"d", 1.5},
                                      {"e", QVariant()},
                                      {"f", QString()},
                                      {"g", "中"}}),
              QByteArray("a=x%2By%26z%3D1%202&b=1&c=3&d=1.5&g=%E4%B8%AD"));
    EXPECT_EQ(QBFormEncoding::textValue(1700000000.25), QStringLiteral("1700000000.25"));
    EXPECT_EQ(QBFormEncoding::textValue(false), QStringLiteral("0"));
}

struct NumberCase {
    QVariant value;
    const char* text;
};

TEST(QBFormEncodingTest, NumbersArePlainDecimalWithEveryDigit) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Doubles get just the digits needed to read back the same value: 0.1 stays short, while
    // 0.30000000000000004 needs all seventeen. 9007199254740993 is 2^53 + 1, which a double can't
    // hold, so the literal is already ...992 before it is formatted. NaN and the infinities have
    // no decimal form and become 0, and negative zero loses its sign. A float must be formatted at
    // its own precision, since 0.1f widened to double would read 0.10000000149011612. The largest
    // quint64 would lose digits as a double and overflow a qint64.
    const NumberCase cases[] = {
        {1700000000.0, "1700000000"},
        {1700000000000.0, "1700000000000"},
        {1700000000.25, "1700000000.25"},
        {1700000000123.5, "1700000000123.5"},
        {-1700000000.0, "-1700000000"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {infinity, "0"},
        {-infinity, "0"},
        {QVariant::fromValue(0.1f), "0.1"},
        {QVariant::fromValue(16777216.0f), "16777216"},
        {QVariant::fromValue(qint64(1700000000123)), "1700000000123"},
        {QVariant::fromValue(-7), "-7"},
        {QVariant::fromValue(quint64(18446744073709551615ULL)), "18446744073709551615"},
    };
    for (const NumberCase& c : cases) {
        const QString text = QBFormEncoding::textValue(c.value);
        EXPECT_EQ(text.toStdString(), c.text) << c.value.toString().toStdString();
        // Catches exponent forms such as 1e+20 in either case.
        EXPECT_FALSE(text.contains(u'e', Qt::CaseInsensitive)) << c.text;
        // Reading back is checked for finite doubles only: NaN equals nothing, infinity was
        // written as 0, and the text of 0.1f reads back as a different double.
        if (c.value.metaType().id() == QMetaType::Double && std::isfinite(c.value.toDouble())) {
            EXPECT_EQ(text.toDouble(), c.value.toDouble()) << c.text;  // no digit lost
        }
    }
    // Checks that encode() formats numbers the same way; an exponent form would have put a letter
    // and an escaped plus into the timestamp.
    EXPECT_EQ(QBFormEncoding::encode({{"ts", 1700000000000.0}}), QByteArray("ts=1700000000000"));
}

}  // namespace
