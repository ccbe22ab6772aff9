/*
 * Runs the application's life from launch to exit: the login window, sleep and wake reports, tray
 * icon, badge and orderly ending. Launch shows the login window first and leaves the slower setup
 * until after its first frame. Outside services are reached through the functions in m_deps, which
 * are tested before each call. m_mainWindow is the window that reopening brings back, whether by
 * tray click, menu or second start. The quit paths share two flags, so the offline report and the
 * shutdown each happen once.
 */
#include "ui/shell/AppDelegate.h"

#include <QAction>
#include <QApplication>

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimeZone>
#include <algorithm>

#include "accounts/QBLoginManager.h"
#include "accounts/QBUserManager.h"
#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBTerminationSignals.h"
#include "im/QBOnlineStatusManager.h"
#include "model/accounts/QBAccount.h"
#include "server/QBAppSetting.h"
#include "storage/QBDatabaseHelper.h"
#include "ui/kit/QBAfterFirstFrame.h"
#include "ui/kit/QBApplicationPalette.h"
#include "ui/kit/QBButtonAccessible.h"
#include "ui/kit/QBScrollAreaAccessible.h"
#include "ui/shell/QBCrashReporter.h"
#include "ui/shell/QBLoginWindowController.h"
#include "ui/shell/QBNotificationManager.h"
#include "ui/shell/QBSingleInstance.h"
#include "ui/shell/QBSleepWatcher.h"
#include "ui/shell/QBStartup.h"
#include "ui/shell/QBVersionManager.h"

namespace {
// A QPointer turns null when the delegate is destroyed, so shared() gives no dangling pointer.
QPointer<AppDelegate> g_shared;
const QString kTrayIconName = QStringLiteral("mail-message-new");
}  // namespace

// The managers are looked up inside the functions, when they are called, so building this set does
// not create them. The crash report folder is the exception: it is read here, once.
AppDelegate::Dependencies AppDelegate::defaultDependencies() {
    Dependencies deps;
    deps.authenticateUser = [](Done success, Done failure) {
        QBLoginManager::create(nullptr, nullptr)
            ->authenticateUser([success](const QBUserInfo&) { success(); },
                               [failure](const QBError& error) {
                                   QB_LOG_WARN("app", "device user not authenticated: {}",
                                               error.text());
                                   failure();
                               });
    };
    deps.lastSendOnlineStatusDate = [] {
        return QBAppSetting::shared().lastSendOnlineStatusDate();
    };
    deps.currentEmail = [] {
        const auto account = QBUserManager::sharedManager().currentAccount();
        // No signed-in account gives an empty address, which sendOnline() and sendOffLine() take
        // as "nothing to report".
        return account ? account->email() : QString();
    };
    deps.sendOnlineWithAccount = [](const QString& email) {
        QBOnlineStatusManager::sharedManager().sendOnlineWithAccount(email);
    };
    deps.sendOfflineWithAccount = [](const QString& email) {
        QBOnlineStatusManager::sharedManager().sendOfflineWithAccount(email);
    };
    deps.removeLastDeliveredNotification = [] {
        QBNotificationManager::sharedManager().removeLastDeliveredNotification();
    };
    deps.closeDatabases = [] { QBDatabaseHelper::shared().closeAllDatabases(); };
    deps.crashReportFolder = QBStartup::logDirectory();
    return deps;
}

AppDelegate* AppDelegate::shared() {
    return g_shared;
}

// One report per calendar day, not per 24 hours: a last report at 23:59 and a start at 00:01 gives
// true, one at 00:01 and a start at 23:59 the same day gives false. No earlier report gives true.
bool AppDelegate::shouldSendOnline(std::optional<double> lastReportSeconds, const QDateTime& now) {
    if (!lastReportSeconds) {
        return true;
    }
    // Seconds become milliseconds, then the time zone of now, because the same instant can fall on
    // different dates in two zones.
    const QDateTime last =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*lastReportSeconds * 1000.0))
            .toTimeZone(now.timeZone());
    return last.date() != now.date();
}

AppDelegate::AppDelegate(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    g_shared = this;
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    // Before the first window: one light palette for windows, menus and dialogs alike.
    QBApplicationPalette::install();
    // Every scroll area, ours or Qt's, answers a screen reader with bounds-checked children.
    QBScrollAreaAccessible::install();
    // Every button's press and toggle, for a screen reader, take the click's path.
    QBButtonAccessible::install();
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    // Covers a quit that does not come through terminate(), such as one by Qt itself.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    if (!m_deps.crashReportFolder.isEmpty()) {
        QString error;
        // A failure is only logged; the application starts without crash reports.
        if (!QBCrashReporter::install(m_deps.crashReportFolder, &error)) {
            QB_LOG_WARN("app", "no crash reports: {}", error);
        }
    }
    if (m_deps.runStartup) {
        QBStartup::shared().setupAll();
    }
    QWidget* login = showLoginWindow();
    // Only connects the watcher's signals. The watcher is started by startWatchingSleep() below,
    // after the first frame.
    fileNotifications();
    // What does not change the login window waits for its first picture: the device user's
    // authentication opens the settings database and sets up TLS, and logind and the tray are
    // D-Bus round trips.
    QBAfterFirstFrame::run(login, this, [this] {
        setupData();
        startWatchingSleep();
        setupTrayIcon();
    });
}

// Returns the login window, from the factory if one is set. Called again after a sign-out, it
// replaces the controller.
QWidget* AppDelegate::showLoginWindow() {
    QWidget* window = nullptr;
    if (m_loginWindowFactory) {
        window = m_loginWindowFactory();
    } else {
        // A sign-out makes a new login window; the one hidden since the last sign-in goes.
        if (m_loginWindowController) {
            // deleteLater() waits for the event loop, so code of the old controller that may still
            // be running can finish first.
            m_loginWindowController->deleteLater();
        }
        // The controller keeps this callback; the weak pointer makes a call after the delegate's
        // end do nothing.
        QPointer<AppDelegate> weakSelf(this);
        auto* controller =
            new QBLoginWindowController(QBLoginWindowController::standardDependencies(
                                            [weakSelf](QWidget* window) {
                                                if (weakSelf) {
                                                    weakSelf->setMainWindow(window);
                                                }
                                            },
                                            m_mainWindowFactory),
                                        this);
        m_loginWindowController = controller;
        controller->showWindow();
        window = controller->window();
    }
    // The login window stands in as the main window only while there is none; setMainWindow()
    // takes the real one after sign-in.
    if (window && !m_mainWindow) {
        m_mainWindow = window;
    }
    return window;
}

QIcon AppDelegate::trayIconWithBadge(const QIcon& base, const QString& label) {
    if (label.isEmpty()) {
        return base;
    }
    // Tray icons are too small for a readable count: a red dot in the corner says "unread",
    // the tooltip says how many.
    constexpr int kSize = 64;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    base.paint(&painter, pixmap.rect());
    // 64 * 7 / 16 = 28 pixels across.
    constexpr int kDot = kSize * 7 / 16;
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(0xF0, 0x3E, 0x3E));
    // The box runs from 34.5 to 62.5 across and starts 1.5 down; with half of the 3-pixel outline
    // outside it, the dot just touches the top and right edges and is not cut off.
    painter.drawEllipse(QRectF(kSize - kDot - 1.5, 1.5, kDot, kDot));
    // Painting must be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

void AppDelegate::setBadgeLabel(const QString& label) {
    // Kept even without a tray icon: setupTrayIcon() runs later and applies a label set before it.
    m_badgeLabel = label;
    if (m_trayIcon) {
        // Drawn from the base icon each time, so an old dot does not remain when the label becomes
        // empty.
        m_trayIcon->setIcon(trayIconWithBadge(m_trayBaseIcon, label));
        m_trayIcon->setToolTip(
            label.isEmpty() ? QBLocalized(QStringLiteral("QuillBox"))
                            : QBLocalized(QStringLiteral("PM_Main_UnreadTooltip")).arg(label));
    }
    m_launcherBadge.setBadgeLabel(label);
}

// Reached from both terminate() and aboutToQuit; the flag keeps the second call from reporting
// offline again.
void AppDelegate::applicationWillTerminate() {
    if (m_terminated) {
        return;
    }
    m_terminated = true;
    sendOffLine();
}

// The order matters: report offline while the databases are still open, close them, then leave the
// event loop. m_ending is set first, so a second quit request arriving during these steps returns
// at once.
void AppDelegate::terminate() {
    if (m_ending) {
        return;
    }
    m_ending = true;
    applicationWillTerminate();
    if (m_deps.closeDatabases) {
        m_deps.closeDatabases();
    }
    if (m_deps.exitApplication) {
        m_deps.exitApplication(0);
    } else {
        QCoreApplication::exit(0);
    }
}

void AppDelegate::terminateForUpdate() {
    QB_LOG_INFO("app", "ending for a forced update");
    terminate();
}

bool AppDelegate::terminateOnSignals(QString* error) {
    // The handler is made and connected once; a further call only repeats install() and returns
    // its result.
    if (!m_terminationSignals) {
        m_terminationSignals = new QBTerminationSignals(this);
        connect(m_terminationSignals, &QBTerminationSignals::received, this,
                [this](int signalNumber) {
                    QB_LOG_INFO("app", "ending on signal {}", signalNumber);
                    terminate();
                });
    }
    return m_terminationSignals->install(error);
}

// Popups and tooltips are top-level widgets too, so an open tray menu would otherwise count as a
// window. Minimized windows do not count, so a reopen restores them.
bool AppDelegate::hasVisibleWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
        const Qt::WindowType type = w->windowType();
        return w->isWindow() && w->isVisible() && !w->isMinimized() && type != Qt::Popup &&
               type != Qt::ToolTip;
    });
}

// Does nothing when a window can already be seen. The result is true either way.
bool AppDelegate::applicationShouldHandleReopen(bool visibleWindows) {
    if (!visibleWindows) {
        showMainWindow();
    }
    return true;
}

void AppDelegate::reopen() {
    applicationShouldHandleReopen(hasVisibleWindows());
}

void AppDelegate::reopenOnSecondStart(QBSingleInstance* instance) {
    connect(instance, &QBSingleInstance::activated, this, &AppDelegate::reopen);
}

void AppDelegate::trayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Trigger is the plain click; other reasons, such as the request for the context menu, must
    // not raise the window.
    if (reason == QSystemTrayIcon::Trigger) {
        reopen();
    }
}

void AppDelegate::showMainWindow() {
    if (!m_mainWindow) {
        return;
    }
    // Once the window comes forward, the last notification has done its work.
    if (m_deps.removeLastDeliveredNotification) {
        m_deps.removeLastDeliveredNotification();
    }
    m_mainWindow->show();
    // Clears only the minimized bit, so a window that was maximized before comes back maximized.
    m_mainWindow->setWindowState((m_mainWindow->windowState() & ~Qt::WindowMinimized) |
                                 Qt::WindowActive);
    // raise() changes the stacking order and activateWindow() asks for the keyboard focus; neither
    // does the other's work.
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void AppDelegate::setupData() {
    if (!m_deps.authenticateUser) {
        return;
    }
    // The answer may come after the delegate is gone, so the callback holds a weak pointer and
    // checks it.
    QPointer<AppDelegate> self(this);
    m_deps.authenticateUser(
        [self] {
            if (!self) {
                return;
            }
            // Without a function to ask, the last report counts as unknown, and shouldSendOnline()
            // then says yes.
            const auto last = self->m_deps.lastSendOnlineStatusDate
                                  ? self->m_deps.lastSendOnlineStatusDate()
                                  : std::nullopt;
            if (shouldSendOnline(last, QBClock::now())) {
                self->sendOnline();
            }
        },
        [] {});
}

void AppDelegate::sendOnline() {
    const QString email = m_deps.currentEmail ? m_deps.currentEmail() : QString();
    if (!email.isEmpty() && m_deps.sendOnlineWithAccount) {
        m_deps.sendOnlineWithAccount(email);
    }
}

void AppDelegate::sendOffLine() {
    const QString email = m_deps.currentEmail ? m_deps.currentEmail() : QString();
    if (!email.isEmpty() && m_deps.sendOfflineWithAccount) {
        m_deps.sendOfflineWithAccount(email);
    }
}

void AppDelegate::fileNotifications() {
    // A second call would connect the signals twice and send each report double.
    if (m_sleepWatcher) {
        return;
    }
    m_sleepWatcher = new QBSleepWatcher(this);
    connect(m_sleepWatcher, &QBSleepWatcher::willSleep, this, &AppDelegate::receiveSleepNote);
    connect(m_sleepWatcher, &QBSleepWatcher::didWake, this, &AppDelegate::receiveWakeNote);
}

void AppDelegate::startWatchingSleep() {
    // Needs the watcher from fileNotifications(); the flag keeps a repeated call from starting it
    // twice.
    if (m_sleepWatcher && m_deps.watchSleep && !m_sleepWatcherStarted) {
        m_sleepWatcherStarted = true;
        m_sleepWatcher->start();
    }
}

void AppDelegate::receiveSleepNote() {
    sendOffLine();
}

void AppDelegate::receiveWakeNote() {
    // Skips the once-a-day test of setupData(), because the account was reported offline when the
    // machine went to sleep.
    sendOnline();
}

void AppDelegate::setupTrayIcon() {
    if (!m_deps.showTrayIcon || m_trayIcon) {
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QB_LOG_INFO("app", "no system tray: a second start brings the window back");
        return;
    }
    // The window icon is the fallback for a theme without this name. The base stays free of a
    // badge, so each badge is drawn on a clean copy.
    m_trayBaseIcon = QIcon::fromTheme(kTrayIconName, QApplication::windowIcon());
    m_trayIcon = new QSystemTrayIcon(m_trayBaseIcon, this);
    m_trayIcon->setToolTip(QBLocalized(QStringLiteral("QuillBox")));
    // Catches up with a label that arrived before the icon existed.
    if (!m_badgeLabel.isEmpty()) {
        setBadgeLabel(m_badgeLabel);
    }
    auto* menu = new QMenu();
    // The tray icon does not take ownership of its menu, and a QMenu can only have a widget as
    // parent, so the menu's deletion is tied to the delegate's end here.
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    QAction* show = menu->addAction(QBLocalized(QStringLiteral("PM_App_ShowWindow")));
    connect(show, &QAction::triggered, this, &AppDelegate::showMainWindow);
    QAction* check = menu->addAction(QBLocalized(QStringLiteral("PM_App_CheckForUpdates")));
    connect(check, &QAction::triggered, this,
            [] { QBVersionManager::sharedManager().checkUpdate(); });
    QAction* quit = menu->addAction(QBLocalized(QStringLiteral("PM_App_Quit")));
    connect(quit, &QAction::triggered, this, &AppDelegate::terminate);
    m_trayIcon->setContextMenu(menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &AppDelegate::trayIconActivated);
    m_trayIcon->show();
}
