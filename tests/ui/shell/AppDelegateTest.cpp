/*
 * Runs a real AppDelegate through launch, reopening, sleep, tray clicks and quit, and checks what
 * it asks of the client through injected callbacks. FakeClient supplies those callbacks and
 * records the calls; they read its fields when called, so a test can change the account after
 * launch. Hooks such as the login window factory have to be set before
 * applicationDidFinishLaunching(). Several results arrive through the event loop, so tests wait on
 * a condition before comparing. Application-wide state such as the palette and the clock is put
 * back for the tests that follow.
 */
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "foundation/QBClock.h"
#include "foundation/QBTerminationSignals.h"
#include "support/QBTestSupport.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBSingleInstance.h"
#include "ui/shell/QBSleepWatcher.h"
#include "ui/shell/QBTabBarView.h"

namespace {

// Upper bound for a wait in milliseconds. The waits return as soon as their condition holds, so a
// passing run does not spend this time.
constexpr int kDeadlineMs = 5000;

// Records what the delegate asks of the rest of the client.
struct FakeClient {
    // Empty means nobody is signed in. Read anew on each call, so setting it after launch acts as
    // a sign-in.
    QString currentEmail;
    // Seconds since the epoch, as secondsOf() makes them; nullopt means no report was ever stored.
    std::optional<double> lastReport;
    // Looked at when the queued answer runs, not when authentication is asked for.
    bool authenticates = true;
    // "online:<email>", "offline:<email>", "close databases", "exit:<status>"
    QStringList reports;
    int notificationsRemoved = 0;

    // The callbacks hold a pointer to this object, so the client has to stay where it is and
    // outlive the delegate. The tests declare it first, which makes it go last.
    AppDelegate::Dependencies dependencies() {
        AppDelegate::Dependencies deps;
        // Both callbacks are copied into the queued call because the caller has returned by the
        // time it runs. Nothing is answered until the event loop turns, so a test that needs the
        // answer must wait for it.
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
        // Goes into the same list as the online and offline reports, so one comparison also checks
        // the order of the steps at quit.
        deps.closeDatabases = [this] { reports << QStringLiteral("close databases"); };
        // Records the status instead of ending the process, which lets a test go on and quit a
        // second time.
        deps.exitApplication = [this](int status) {
            reports << QStringLiteral("exit:%1").arg(status);
        };
        // Keeps these parts of the delegate switched off under test. With watchSleep off there is
        // still a sleepWatcher(), and the tests call prepareForSleep() on it themselves.
        deps.runStartup = false;
        deps.watchSleep = false;
        deps.showTrayIcon = false;
        return deps;
    }
};

// Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5.
double secondsOf(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

// The rule goes by calendar day, not by elapsed time. With now at 09:30, a report from 00:00:01
// today is over nine hours old and still blocks a new one, while one from 23:59:59 yesterday, two
// seconds earlier, does not. The month and year cases would fail if only part of the date were
// compared.
TEST(AppDelegateTest, launchReportIsSentUnlessOneWasSentToday) {
    // A fixed moment in the system's zone: "today" turns at local midnight, and the cases do not
    // depend on when the test runs.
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
    // Pins the clock so that "a minute ago" is on the same day whenever the test runs. The source
    // is shared by the whole process, hence the reset at the end.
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
        // Two cases expect no report after a successful answer and one after a failed one. Without
        // this flag their empty list could just mean that the answer had not come yet.
        bool answered = false;
        auto deps = client.dependencies();
        // Copied before the member is replaced, so that the wrapper below calls the fake's own
        // version.
        auto authenticate = deps.authenticateUser;
        deps.authenticateUser = [&answered, authenticate](AppDelegate::Done success,
                                                          AppDelegate::Done failure) {
            authenticate(
                [&answered, success] {
                    // The delegate's callback runs first and the flag is set after it. When the
                    // wait ends, a report made inside the callback is already in the list.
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
    // Later tests need the real clock again.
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

    // Samples the quit setting at the moment Qt announces the last closed window, in case
    // something switches it on only then. The delegate is the context object, so the connection
    // ends with it.
    bool quitAsked = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &delegate,
                     [&] { quitAsked = QGuiApplication::quitOnLastWindowClosed(); });
    window->close();
    // Gives the consequences of closing a turn of the event loop before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(quitAsked);
    EXPECT_FALSE(AppDelegate::hasVisibleWindows());
    ASSERT_EQ(delegate.mainWindow(), window);  // closed, not destroyed

    // A reopen while a window is visible changes nothing.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    // The argument decides, not the real state: the window is closed here, but the delegate was
    // told that one is visible, so it leaves it hidden and withdraws no notification.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(client.notificationsRemoved, 0);

    // The same call with the true state, which is false now, shows the window and withdraws the
    // notification. The return value is true either way.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(client.notificationsRemoved, 1);
}

// Under a dark desktop the application keeps one light palette: its menus and its file dialog
// are as light as its windows, not dark over them.
TEST(AppDelegateTest, aDarkDesktopLeavesOneLightPaletteForWindowsMenusAndDialogs) {
    // The palette belongs to the whole application, so it is restored for later tests.
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(QBTest::darkDesktopPalette());
    {
        // The inner scope destroys the delegate and the widgets before the saved palette is put
        // back.
        FakeClient client;
        AppDelegate delegate(client.dependencies());
        delegate.applicationDidFinishLaunching();
        // The widgets are made after launch, so they start from the palette the delegate left in
        // place.
        QMenu menu;
        menu.addAction(QStringLiteral("Quit"));
        QFileDialog dialog;
        // A native dialog is drawn by the platform; Qt's own takes its colours from the palette
        // being checked.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QLineEdit field;
        for (const QWidget* widget :
             {static_cast<const QWidget*>(&menu), static_cast<const QWidget*>(&dialog),
              static_cast<const QWidget*>(&field)}) {
            SCOPED_TRACE(widget->metaObject()->className());
            // Lightness runs from 0 to 255. Backgrounds must be above 200 and text below 100,
            // which allows for different shades but not for a dark background or light text.
            EXPECT_GT(widget->palette().color(QPalette::Window).lightness(), 200);
            EXPECT_GT(widget->palette().color(QPalette::Base).lightness(), 200);
            EXPECT_LT(widget->palette().color(QPalette::WindowText).lightness(), 100);
            EXPECT_LT(widget->palette().color(QPalette::Text).lightness(), 100);
        }
        // popup() returns at once, where exec() would block before the snapshot.
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, kDeadlineMs));
        QBTest::saveSnapshot(&menu, QStringLiteral("menu-dark-desktop"));
        menu.close();
    }
    QApplication::setPalette(saved);
}

TEST(AppDelegateTest, loginWindowComesFromTheFactoryWhenOneIsSet) {
    FakeClient client;
    AppDelegate delegate(client.dependencies());
    QWidget login;
    // The factory shows the window itself and hands back a pointer to it. It has to be set before
    // launch, because launch is when the delegate asks for the window.
    delegate.setLoginWindowFactory([&login] {
        login.show();
        return &login;
    });
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.mainWindow(), &login);
    EXPECT_TRUE(login.isVisible());
}

// The device user's authentication (settings database, TLS) does not hold up the login
// window's first picture: it starts once that window is on screen, or without it when the window
// does not show.
TEST(AppDelegateTest, launchWorkWaitsForTheLoginWindowsFirstFrame) {
    const struct {
        const char* what;
        bool shows;
    } cases[] = {
        {"a login window that shows", true},
        {"a login window that stays hidden", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClient client;
        auto deps = client.dependencies();
        int authentications = 0;
        // Sampled inside the authentication callback, so it tells whether the window was on screen
        // at the moment the work began, not some time later.
        bool loginOnScreen = false;
        QWidget login;
        login.resize(300, 200);
        // Takes the request without answering it, so launch goes no further than asking.
        deps.authenticateUser = [&](AppDelegate::Done, AppDelegate::Done) {
            ++authentications;
            // windowHandle() is null until a native window exists, as can be the case for the
            // login window that stays hidden.
            loginOnScreen = login.windowHandle() && login.windowHandle()->isExposed();
        };
        AppDelegate delegate(deps);
        delegate.setLoginWindowFactory([&] {
            if (c.shows) {
                login.show();
            }
            return &login;
        });
        delegate.applicationDidFinishLaunching();
        // Nothing may start inside the launch call itself, whether or not the window shows.
        EXPECT_EQ(authentications, 0);
        // Still there for sleep and wake from the start.
        EXPECT_NE(delegate.sleepWatcher(), nullptr);
        ASSERT_TRUE(QBTest::waitUntil([&] { return authentications > 0; }));
        EXPECT_EQ(loginOnScreen, c.shows);
        // One more turn of the event loop, so that a second start would be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(authentications, 1);
    }
}

// prepareForSleep(true) means going to sleep and reports offline; false means waking and reports
// online. Quitting adds a last offline, which makes three entries although
// applicationWillTerminate() is called twice.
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

    // Set after launch on purpose: the delegate has to ask for the account at each report and not
    // keep the one it found at launch.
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

// How the main window is when the application is reopened.
enum class WindowBefore { Closed, Minimized, Shown };
// What reopens it.
enum class ReopenBy { TrayClick, SecondStart };

// Reopens the application the way a user does.
void reopenBy(ReopenBy source, AppDelegate& delegate) {
    // Each branch returns once the reopening has reached the delegate, so the caller can check the
    // window straight away. A failed ASSERT leaves only this helper; the test's own checks still
    // run.
    switch (source) {
        case ReopenBy::TrayClick:
            delegate.trayIconActivated(QSystemTrayIcon::Trigger);
            return;
        case ReopenBy::SecondStart: {
            // A new directory for each call keeps the socket apart from a running client and from
            // the other cases.
            const QString name =
                QBTest::makeTempDir(QStringLiteral("reopen")) + QStringLiteral("/quillbox.socket");
            QBSingleInstance first(name);
            // Has to hold the name before the second start, or that one would become the primary.
            ASSERT_EQ(first.start({QStringLiteral("quillbox")}), QBSingleInstance::Role::Primary);
            delegate.reopenOnSecondStart(&first);
            // Connected after the delegate: when it has the call, the delegate had it first.
            QSignalSpy activated(&first, &QBSingleInstance::activated);
            // The second start blocks until the first answers on this thread's loop.
            auto second = std::async(std::launch::async, [name] {
                // Runs on a thread of its own, since a start that blocks on this thread would stop
                // the loop that has to answer it. The name is captured by value and the instance
                // is created here, so the thread shares no object with the test.
                QBSingleInstance instance(name);
                return instance.start({QStringLiteral("quillbox")});
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == 1; }, kDeadlineMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // A zero timeout only asks whether the result is there. Calling get() at this
                    // point could block the loop that the second start may still be waiting for.
                    return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                },
                kDeadlineMs));
            EXPECT_EQ(second.get(), QBSingleInstance::Role::Secondary);
            return;
        }
    }
}

TEST(AppDelegateTest, trayClickAndSecondStartReopenTheMainWindowOnlyWhenNoneIsVisible) {
    struct Case {
        const char* name;
        ReopenBy source;
        WindowBefore before;
        bool bringsBack;
    };
    const Case cases[] = {
        {"tray click, window closed", ReopenBy::TrayClick, WindowBefore::Closed, true},
        {"tray click, window minimized", ReopenBy::TrayClick, WindowBefore::Minimized, true},
        {"tray click, window shown", ReopenBy::TrayClick, WindowBefore::Shown, false},
        {"second start, window closed", ReopenBy::SecondStart, WindowBefore::Closed, true},
        {"second start, window minimized", ReopenBy::SecondStart, WindowBefore::Minimized, true},
        {"second start, window shown", ReopenBy::SecondStart, WindowBefore::Shown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        AppDelegate delegate(client.dependencies());
        QWidget window;
        // Stands in for the login window, so each case starts from a plain window that is known to
        // have been shown.
        delegate.setLoginWindowFactory([&window] {
            window.show();
            return &window;
        });
        delegate.applicationDidFinishLaunching();
        ASSERT_EQ(delegate.mainWindow(), &window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kDeadlineMs));
        switch (c.before) {
            case WindowBefore::Closed:
                window.close();
                break;
            case WindowBefore::Minimized:
                window.showMinimized();
                break;
            case WindowBefore::Shown:
                break;
        }
        // Lets the close or minimize take effect before the state is read.
        QCoreApplication::processEvents();
        // Qt's isVisible() stays true for a minimized window, so this checks that
        // hasVisibleWindows() does not count one as visible.
        EXPECT_EQ(AppDelegate::hasVisibleWindows(), c.before == WindowBefore::Shown);

        reopenBy(c.source, delegate);
        EXPECT_TRUE(window.isVisible());
        // Checked separately because isVisible() alone would also pass for a window left
        // minimized.
        EXPECT_FALSE(window.isMinimized());
        // Bringing the window back withdraws the last desktop notification; nothing else does.
        EXPECT_EQ(client.notificationsRemoved, c.bringsBack ? 1 : 0);
    }
}

TEST(AppDelegateTest, onlyAPlainClickOnTheTrayIconReopens) {
    FakeClient client;
    AppDelegate delegate(client.dependencies());
    QWidget window;
    // Handed over without a launch; the window starts hidden, so whatever shows it must be a tray
    // click.
    delegate.setMainWindow(&window);
    // The context menu opens on its own; a double click comes with a click before it.
    for (const auto reason :
         {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
        delegate.trayIconActivated(reason);
    }
    // One check after the loop is enough: had any of the three reasons reopened the window, it
    // would still be visible.
    EXPECT_FALSE(window.isVisible());
    delegate.trayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
}

TEST(AppDelegateTest, quitReportsOfflineClosesTheDatabasesAndExitsWithZeroOnce) {
    FakeClient client;
    client.currentEmail = QStringLiteral("c@demo.example.com");
    AppDelegate delegate(client.dependencies());
    // The tab bar below is not given a delegate, so its Quit has to find this one by itself;
    // shared() must therefore point to it first.
    ASSERT_EQ(AppDelegate::shared(), &delegate);

    // The application menu's Quit.
    QBTabBarView tabBar;
    tabBar.quitAction()->trigger();
    // The order matters: the offline report goes out before the databases close, and the exit
    // comes last.
    const QStringList ended{QStringLiteral("offline:c@demo.example.com"),
                            QStringLiteral("close databases"), QStringLiteral("exit:0")};
    EXPECT_EQ(client.reports, ended);
    // Quit again, a forced update, and the end of the event loop: all done already.
    tabBar.quitAction()->trigger();
    delegate.terminateForUpdate();
    delegate.applicationWillTerminate();
    EXPECT_EQ(client.reports, ended);
}

TEST(AppDelegateTest, terminationSignalsEndTheApplicationAsQuitDoesFromTheEventLoop) {
    // Each signal gets a new client and delegate, because a delegate ends the application once and
    // would ignore the next signal.
    for (const int signalNumber : QBTerminationSignals::kSignals) {
        SCOPED_TRACE(signalNumber);
        FakeClient client;
        client.currentEmail = QStringLiteral("d@demo.example.com");
        AppDelegate delegate(client.dependencies());
        QString error;
        // Must come before raise(): the default action of a termination signal would end the test
        // process.
        ASSERT_TRUE(delegate.terminateOnSignals(&error)) << error.toStdString();

        // raise() returns after the handler has run on this thread, so the check right after it
        // sees what the handler did.
        ASSERT_EQ(::raise(signalNumber), 0);
        // Nothing ran inside the handler: the end waits for the event loop.
        EXPECT_TRUE(client.reports.isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.reports.isEmpty(); }, kDeadlineMs));
        // The wait ends at the first entry; this turn lets a step that was queued separately
        // arrive before the full comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(client.reports,
                  (QStringList{QStringLiteral("offline:d@demo.example.com"),
                               QStringLiteral("close databases"), QStringLiteral("exit:0")}));
    }
}

}  // namespace

namespace {

TEST(AppDelegateTrayTest, UnreadMarksTheTrayIconWithARedDot) {
    QPixmap plain(64, 64);
    // Red is 32 and blue 192 here, so the plain icon cannot pass the checks for the dot, which
    // want red above 200 and blue below 100.
    plain.fill(QColor(0x20, 0x60, 0xC0));
    const QIcon base(plain);
    // Equal cache keys mean the same icon contents, so without a badge text nothing is painted
    // anew.
    EXPECT_EQ(AppDelegate::trayIconWithBadge(base, QString()).cacheKey(), base.cacheKey());
    const QImage marked =
        AppDelegate::trayIconWithBadge(base, QStringLiteral("3")).pixmap(64, 64).toImage();
    // The dot sits in the top right corner; the rest is the icon as it was.
    const QColor dot = marked.pixelColor(64 - 14, 14);
    EXPECT_GT(dot.red(), 200);
    EXPECT_LT(dot.blue(), 100);
    EXPECT_EQ(marked.pixelColor(10, 54), QColor(0x20, 0x60, 0xC0));
}

}  // namespace
