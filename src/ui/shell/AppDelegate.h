#pragma once

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/shell/QBLauncherBadge.h"

class QBSingleInstance;
class QBSleepWatcher;
class QBTerminationSignals;

// The application's delegate: the launch sequence, the client-state reports at sleep, wake and
// quit, and the one window that counts as the main window (the login window before sign-in,
// the main window after). Closing the last window keeps the application running; a click on the
// tray icon and a second start (see QBSingleInstance) reopen the application, which brings the
// main window back when none is visible. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;
    // Makes (and for the login window shows) a window and returns it.
    using WindowFactory = std::function<QWidget*()>;

    // What the delegate reaches in the rest of the client; tests replace every piece.
    struct Dependencies {
        // Device-user authentication: exactly one of the two runs, on the main thread.
        std::function<void(Done success, Done failure)> authenticateUser;
        // Seconds since 1970 of the last online report; empty when none is stored.
        std::function<std::optional<double>()> lastSendOnlineStatusDate;
        // The current account's address; empty before the first sign-in.
        std::function<QString()> currentEmail;
        std::function<void(const QString& email)> sendOnlineWithAccount;
        std::function<void(const QString& email)> sendOfflineWithAccount;
        // Withdraws the last delivered desktop notification (none yet: nothing).
        Done removeLastDeliveredNotification;
        // Closes the open databases cleanly (their logs copied into the files).
        Done closeDatabases;
        // Ends the event loops with that status (empty: QCoreApplication::exit).
        std::function<void(int status)> exitApplication;
        // Where crash reports go; empty: no crash reporter.
        QString crashReportFolder;
        bool runStartup = true;
        bool watchSleep = true;
        bool showTrayIcon = true;
    };

    // Over the shared login manager, settings, user manager and online-status manager.
    static Dependencies defaultDependencies();
    // The delegate of the process (the last one made), or null.
    static AppDelegate* shared();

    // The launch report runs when no report is stored or the stored one lies on another
    // calendar day than now (local time).
    static bool shouldSendOnline(std::optional<double> lastReportSeconds, const QDateTime& now);

    explicit AppDelegate(Dependencies dependencies, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Replaces the login window (tests).
    void setLoginWindowFactory(WindowFactory factory) { m_loginWindowFactory = std::move(factory); }
    // Makes the window shown after a verified sign-in; without one the login window stays.
    void setMainWindowFactory(WindowFactory factory) { m_mainWindowFactory = std::move(factory); }

    QWidget* mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }

    // Crash reporter, start-up and the login window; once that window has shown (see
    // QBAfterFirstFrame): device user and online report, sleep and wake, the tray icon.
    void applicationDidFinishLaunching();
    // The offline report (once per process); runs when the event loop ends.
    void applicationWillTerminate();
    // The Quit command: the offline report, the databases closed, then the application exits
    // with status 0 (leaving any modal loop too). Later calls do nothing.
    void terminate();
    // After a forced update's download page opened: terminate.
    void terminateForUpdate();
    // SIGTERM, SIGINT and SIGHUP from now on terminate the application from its event loop, as
    // the Quit command does. False (error set) when the handlers could not be installed.
    bool terminateOnSignals(QString* error = nullptr);
    // Always false: the application keeps running with no window.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Brings the main window back when no window is visible; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // A shown window that is not minimized (menus and tooltips are not windows here).
    static bool hasVisibleWindows();
    // Reopen with the windows as they are now: a click on the tray icon, a second start.
    void reopen();
    // A later start of the same profile reopens this application.
    void reopenOnSecondStart(QBSingleInstance* instance);
    // The tray icon's activation: a plain click reopens.
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showMainWindow();
    // Makes and shows a new login window (at launch and after each sign-out) and returns it; it
    // counts as the main window from when it has loaded.
    QWidget* showLoginWindow();
    // The unread badge of the launcher and the tray ("" for none).
    void setBadgeLabel(const QString& label);
    const QString& badgeLabel() const { return m_badgeLabel; }
    // The tray icon with the unread mark ("" for none: the icon as it is).
    static QIcon trayIconWithBadge(const QIcon& base, const QString& label);

    void setupData();
    void sendOnline();
    void sendOffLine();
    // Makes the sleep watcher and listens to it.
    void fileNotifications();
    // Asks logind for sleep and wake (once; not when the dependencies say so).
    void startWatchingSleep();
    QBSleepWatcher* sleepWatcher() const { return m_sleepWatcher; }

public Q_SLOTS:
    void receiveSleepNote();
    void receiveWakeNote();

private:
    void setupTrayIcon();

    Dependencies m_deps;
    WindowFactory m_loginWindowFactory;
    QPointer<QWidget> m_mainWindow;
    WindowFactory m_mainWindowFactory;
    QPointer<QObject> m_loginWindowController;
    QBLauncherBadge m_launcherBadge;
    QString m_badgeLabel;
    QIcon m_trayBaseIcon;
    QBSleepWatcher* m_sleepWatcher = nullptr;
    bool m_sleepWatcherStarted = false;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QBTerminationSignals* m_terminationSignals = nullptr;
    bool m_terminated = false;
    bool m_ending = false;
};
