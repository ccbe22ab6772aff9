#include <QApplication>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "foundation/QBClock.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBSleepWatcher.h"

namespace {

constexpr int kDeadlineMs = 5000;

// Records what the delegate asks of the rest of the client.
struct FakeClient {
    QString currentEmail;
    std::optional<double> lastReport;
    bool authenticates = true;
    QStringList reports;  // "online:<email>" / "offline:<email>"
    int notificationsRemoved = 0;

    AppDelegate::Dependencies dependencies() {
        AppDelegate::Dependencies deps;
        deps.authenticateUser = [this](AppDelegate::Done success, AppDelegate::Done failure) {
            // Answers later on the main thread, as the login manager does.
            QMetaObject::invokeMethod(
                qApp, [this, success, failure] { authenticates ? success() : failure(); },
                Qt::QueuedConnection);
        };
        deps.lastSendOnlineStatusDate = [this] { return lastReport; };
        deps.currentEmail = [this] { return currentEmail; };
        deps.sendOnlineWithAccount = [this](const QString& email) {
            reports << QStringLiteral("online:") + email;
        };
        deps.sendOfflineWithAccount = [this](const QString& email) {
            reports << QStringLiteral("offline:") + email;
        };
        deps.removeLastDeliveredNotification = [this] { ++notificationsRemoved; };
        deps.runStartup = false;
        deps.watchSleep = false;
        deps.showTrayIcon = false;
        return deps;
    }
};

double secondsOf(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

TEST(AppDelegateTest, launchReportIsSentUnlessOneWasSentToday) {
    const QDateTime now(QDate(2026, 3, 15), QTime(9, 30), QTimeZone::systemTimeZone());
    struct Case {
        const char* name;
        std::optional<double> last;
        bool expected;
    };
    const Case cases[] = {
        {"none stored", std::nullopt, true},
        {"earlier today", secondsOf(now.addSecs(-3 * 3600)), false},
        {"just after midnight", secondsOf(QDateTime(now.date(), QTime(0, 0, 1), now.timeZone())),
         false},
        {"yesterday", secondsOf(now.addDays(-1)), true},
        {"late yesterday",
         secondsOf(QDateTime(now.date().addDays(-1), QTime(23, 59, 59), now.timeZone())), true},
        {"same day a year ago", secondsOf(now.addYears(-1)), true},
        {"same day last month", secondsOf(now.addMonths(-1)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppDelegate::shouldSendOnline(c.last, now), c.expected);
    }
}

TEST(AppDelegateTest, launchReportsOnlineForSignedInAccountByTheInjectedClock) {
    const QDateTime now(QDate(2026, 3, 15), QTime(9, 30), QTimeZone::systemTimeZone());
    QBClock::setSourceForTesting([now] { return now; });
    struct Case {
        const char* name;
        QString email;
        std::optional<double> last;
        bool authenticates;
        QStringList expected;
    };
    const Case cases[] = {
        {"signed in, no report yet",
         QStringLiteral("a@demo.example.com"),
         std::nullopt,
         true,
         {QStringLiteral("online:a@demo.example.com")}},
        {"signed in, reported yesterday",
         QStringLiteral("a@demo.example.com"),
         secondsOf(now.addDays(-1)),
         true,
         {QStringLiteral("online:a@demo.example.com")}},
        {"signed in, reported today",
         QStringLiteral("a@demo.example.com"),
         secondsOf(now.addSecs(-60)),
         true,
         {}},
        {"nobody signed in yet", QString(), std::nullopt, true, {}},
        {"authentication failed", QStringLiteral("a@demo.example.com"), std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        client.currentEmail = c.email;
        client.lastReport = c.last;
        client.authenticates = c.authenticates;
        bool answered = false;
        auto deps = client.dependencies();
        auto authenticate = deps.authenticateUser;
        deps.authenticateUser = [&answered, authenticate](AppDelegate::Done success,
                                                          AppDelegate::Done failure) {
            authenticate(
                [&answered, success] {
                    success();
                    answered = true;
                },
                [&answered, failure] {
                    failure();
                    answered = true;
                });
        };
        AppDelegate delegate(deps);
        delegate.applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kDeadlineMs));
        EXPECT_EQ(client.reports, c.expected);
    }
    QBClock::resetSource();
}

TEST(AppDelegateTest, closingTheLastWindowKeepsRunningAndReopenBringsItBack) {
    FakeClient client;
    AppDelegate delegate(client.dependencies());
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    QWidget* window = delegate.mainWindow();
    ASSERT_NE(window, nullptr);  // the placeholder login window
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kDeadlineMs));

    bool quitAsked = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &delegate,
                     [&] { quitAsked = QGuiApplication::quitOnLastWindowClosed(); });
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(quitAsked);
    EXPECT_FALSE(AppDelegate::hasVisibleWindows());
    ASSERT_EQ(delegate.mainWindow(), window);  // closed, not destroyed

    // A reopen while a window is visible changes nothing.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(client.notificationsRemoved, 0);

    EXPECT_TRUE(delegate.applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(client.notificationsRemoved, 1);
}

TEST(AppDelegateTest, loginWindowComesFromTheFactoryWhenOneIsSet) {
    FakeClient client;
    AppDelegate delegate(client.dependencies());
    QWidget login;
    delegate.setLoginWindowFactory([&login] {
        login.show();
        return &login;
    });
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.mainWindow(), &login);
    EXPECT_TRUE(login.isVisible());
}

TEST(AppDelegateTest, sleepWakeAndQuitReportTheCurrentAccount) {
    FakeClient client;
    AppDelegate delegate(client.dependencies());
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.sleepWatcher(), nullptr);

    // Before the first sign-in nothing is published.
    delegate.sleepWatcher()->prepareForSleep(true);
    delegate.sleepWatcher()->prepareForSleep(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(client.reports.isEmpty());

    client.currentEmail = QStringLiteral("b@demo.example.com");
    client.reports.clear();
    delegate.sleepWatcher()->prepareForSleep(true);
    delegate.sleepWatcher()->prepareForSleep(false);
    delegate.applicationWillTerminate();
    delegate.applicationWillTerminate();  // quit reports once
    EXPECT_EQ(client.reports, (QStringList{QStringLiteral("offline:b@demo.example.com"),
                                           QStringLiteral("online:b@demo.example.com"),
                                           QStringLiteral("offline:b@demo.example.com")}));
}

}  // namespace

namespace {

TEST(AppDelegateTrayTest, UnreadMarksTheTrayIconWithARedDot) {
    QPixmap plain(64, 64);
    plain.fill(QColor(0x20, 0x60, 0xC0));
    const QIcon base(plain);
    EXPECT_EQ(AppDelegate::trayIconWithBadge(base, QString()).cacheKey(), base.cacheKey());
    const QImage marked = AppDelegate::trayIconWithBadge(base, QStringLiteral("3"))
                              .pixmap(64, 64)
                              .toImage();
    // The dot sits in the top right corner; the rest is the icon as it was.
    const QColor dot = marked.pixelColor(64 - 14, 14);
    EXPECT_GT(dot.red(), 200);
    EXPECT_LT(dot.blue(), 100);
    EXPECT_EQ(marked.pixelColor(10, 54), QColor(0x20, 0x60, 0xC0));
}

}  // namespace
