/*
 * Checks that work handed over from any thread ends up on the main thread, both for notifications
 * posted to a center and for callbacks passed to QBCallbackUtils. Posting does not call the
 * observer in place, so the tests wait with QBTest::waitUntil until an effect shows and only then
 * check the rest. Handlers write to locals captured by reference, so a subscription or a worker
 * must end before those locals do.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>

#include "foundation/QBCallbackUtils.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"
#include "support/QBTestSupport.h"

namespace {

const QString kName = QStringLiteral("com.quillbox.notify.receivemessage");

TEST(QBNotificationCenterTest, PostFromMainThreadArrivesOnALaterTurn) {
    QBNotificationCenter center;
    QObject context;
    int received = 0;
    center.addObserver(kName, &context, [&](const QBNotification& n) {
        EXPECT_TRUE(QBMainThread::isMainThread());
        EXPECT_EQ(n.object.toInt(), 7);
        EXPECT_EQ(n.userInfo.value(QStringLiteral("k")).toString(), QStringLiteral("v"));
        ++received;
    });
    center.post(kName, 7, {{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(received, 0);  // not before the posting call returns
    ASSERT_TRUE(QBTest::waitUntil([&] { return received == 1; }));
}

TEST(QBNotificationCenterTest, PostsFromAWorkerArriveOnTheMainThreadInOrder) {
    QBNotificationCenter center;
    QObject context;
    std::vector<int> order;
    // Atomic because a handler running on the wrong thread would set it from there.
    std::atomic<bool> wrongThread{false};
    center.addObserver(kName, &context, [&](const QBNotification& n) {
        if (!QBMainThread::isMainThread()) {
            wrongThread = true;
        }
        order.push_back(n.object.toInt());
    });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 100; ++i) {
            center.post(kName, i);
        }
    }));
    worker->start();
    // order needs no lock: the handler fills it on this same thread while waitUntil runs, so its
    // size can be polled here.
    ASSERT_TRUE(QBTest::waitUntil([&] { return order.size() == 100; }));
    // All 100 deliveries can arrive before the worker has quite finished. It must have ended
    // before its QThread object is destroyed and before center, which its lambda refers to, goes
    // away.
    worker->wait();
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(QBNotificationCenterTest, ObserversSeeOnlyTheirNameAndStopWithTheirContext) {
    QBNotificationCenter center;
    auto context = std::make_unique<QObject>();
    int mine = 0;
    int every = 0;
    QObject everyContext;
    center.addObserver(kName, context.get(), [&](const QBNotification&) { ++mine; });
    // An observer registered with a null QString hears every name, so it counts the post below
    // that mine must miss.
    center.addObserver(QString(), &everyContext, [&](const QBNotification&) { ++every; });
    center.post(QStringLiteral("com.quillbox.notify.publicnotice"));
    center.post(kName);
    // Waiting on the catch-all counter instead of on mine shows that both posts went through. Only
    // one of them carried kName, so mine stands at 1.
    ASSERT_TRUE(QBTest::waitUntil([&] { return every == 2; }));
    EXPECT_EQ(mine, 1);
    // Destroying the context ends the subscription without a call to removeObserver: the next post
    // takes every to 3 and leaves mine at 1.
    context.reset();
    center.post(kName);
    ASSERT_TRUE(QBTest::waitUntil([&] { return every == 3; }));
    EXPECT_EQ(mine, 1);
}

TEST(QBNotificationCenterTest, RemovedObserverIsNotCalled) {
    QBNotificationCenter center;
    int calls = 0;
    int sentinel = 0;
    // With a null context no object's lifetime ends the subscription, so the token is kept to
    // remove it by hand.
    const auto token = center.addObserver(kName, nullptr, [&](const QBNotification&) { ++calls; });
    center.addObserver(kName, nullptr, [&](const QBNotification&) { ++sentinel; });
    center.post(kName);
    // The post is already made but not yet delivered. Removal must still hold for it, so the
    // observer list counts at delivery. The sentinel proves that the delivery took place.
    center.removeObserver(token);
    ASSERT_TRUE(QBTest::waitUntil([&] { return sentinel == 1; }));
    EXPECT_EQ(calls, 0);
}

TEST(QBNotificationCenterTest, SharedCenterDeliversStaticPosts) {
    QObject context;
    QString got;
    // The shared center outlives this test, so the context has to end the registration. Otherwise
    // a later post of this name would write to got after it is gone.
    QBNotificationCenter::shared().addObserver(
        QStringLiteral("com.quillbox.notfy.mergeSuc"), &context,
        [&](const QBNotification& n) { got = n.name; });
    QBNotificationCenter::postNotification(QStringLiteral("com.quillbox.notfy.mergeSuc"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return !got.isEmpty(); }));
}

TEST(QBCallbackUtilsTest, CallbacksRunOnTheMainThreadLater) {
    QString response;
    QBError error;
    bool successOnMain = false;
    bool failureOnMain = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Both reports are made on the worker, so a callback run in place would leave its flag
        // false.
        QBCallbackUtils::reportSuccessOnMainThread<const QString&>(
            [&](const QString& r) {
                successOnMain = QBMainThread::isMainThread();
                response = r;
            },
            QStringLiteral("ok"));
        QBCallbackUtils::reportErrorOnMainThread(
            [&](const QBError& e) {
                failureOnMain = QBMainThread::isMainThread();
                error = e;
            },
            QBError(QStringLiteral("com.quillbox.error.test"), 3, QStringLiteral("broken")));
    }));
    worker->start();
    // response starts empty and error starts null, so both tests turn true only after the two
    // callbacks have assigned them.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !response.isEmpty() && !error.isNull(); }));
    worker->wait();
    EXPECT_TRUE(successOnMain);
    EXPECT_TRUE(failureOnMain);
    EXPECT_EQ(response, QStringLiteral("ok"));
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(error.userInfo().value(QBError::kTextKey).toString(), QStringLiteral("broken"));
}

TEST(QBCallbackUtilsTest, EmptyCallbacksDoNothing) {
    // Calling an empty std::function throws, so the helpers have to allow for one.
    QBCallbackUtils::reportSuccessOnMainThread<int>({}, 1);
    QBCallbackUtils::reportErrorOnMainThread({}, QBError());
    QBCallbackUtils::reportSuccessOnMainThread(std::function<void()>());
    bool marker = false;
    // Posted after the three calls above, so waiting for the marker gives anything they queued a
    // chance to run.
    QBMainThread::runOnMain([&] { marker = true; });
    EXPECT_TRUE(QBTest::waitUntil([&] { return marker; }));
}

}  // namespace
