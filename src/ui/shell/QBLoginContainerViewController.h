#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "foundation/QBError.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBLoginViewController.h"

class QBAccount;
class QBBaseScrollView;
class QBBaseWindow;
class QBLabel;
class QBUserManager;
class QPropertyAnimation;

// Page 1: told the address and what to call once the mailbox is verified.
struct QBLoginContainerVerifyPage {
    QBBaseViewController* controller = nullptr;
    std::function<void(const QString& mail, std::function<void()> authComplete)> start;
};

// Page 2: shown busy at once, then syncs the current account's directory.
struct QBLoginContainerSyncPage {
    QBBaseViewController* controller = nullptr;
    std::function<void()> willSync;
    std::function<void()> syncData;
};

// What a login container works with; tests give stand-ins.
struct QBLoginContainerDependencies {
    QBLoginViewControllerDependencies loginPage;
    // One sign-in with a new login manager; the installation's chain unless set.
    std::function<void(const QString& account, const QString& password,
                       std::function<void(const std::shared_ptr<QBAccount>&)> success,
                       std::function<void(const QBError&)> failure)>
        login;
    // Made on first use, owned by the container afterwards.
    std::function<QBLoginContainerVerifyPage(QObject* owner)> makeVerifyPage;
    std::function<QBLoginContainerSyncPage(QObject* owner)> makeSyncPage;
    // Starts the IM engine for the current account; the process's engine unless set.
    std::function<void()> launchIM;
    // The main window to show after a verified sign-in; none keeps the login window.
    std::function<QWidget*()> makeMainWindow;
    // Registers the window counting as the application's main window.
    std::function<void(QWidget*)> setMainWindow;
    // The process's user manager unless set.
    QBUserManager* userManager = nullptr;
};

// The login window's contents: a pager of three pages side by side (login, mailbox
// verification, directory sync) that only the container moves, with a 0.5 s slide. It runs
// the sign-in the login page asks for, sends an unverified mailbox to the verification page,
// and after a verified sign-in makes the account current, starts the IM engine, starts the
// directory sync for accounts with that service and puts the main window in the login
// window's place.
//
// The verification and sync pages, the main window and the sign-in itself come through
// Dependencies, so the container stands without them (tests give stand-ins).
class QBLoginContainerViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using AccountSuccess = std::function<void(const AccountPtr&)>;
    using Failure = std::function<void(const QBError&)>;

    static constexpr int kPageCount = 3;
    static constexpr int kScrollDurationMs = 500;
    static constexpr int kSyncDelayMs = 500;
    static constexpr int kMainWindowWidth = 1070;
    static constexpr int kMainWindowHeight = 590;
    static constexpr double kTitleFontSize = 13;
    static constexpr int kTitleInset = 10;

    using VerifyPage = QBLoginContainerVerifyPage;
    using SyncPage = QBLoginContainerSyncPage;
    using Dependencies = QBLoginContainerDependencies;

    explicit QBLoginContainerViewController(Dependencies dependencies = {},
                                            QObject* parent = nullptr);
    ~QBLoginContainerViewController() override;

    QBLoginViewController* loginViewController();
    // Null until the not-verified branch first needs it.
    QBBaseViewController* verifyViewController() const { return m_verifyPage.controller; }
    // Null until an account with the directory service signs in.
    QBBaseViewController* syncViewController() const { return m_syncPage.controller; }

    void loginWithAccount(const QString& account, const QString& password);
    void scrollToXPosition(double x);
    static bool accountNeedAuthWithAccount(const QBAccount& account);
    void syncIfNeedWithAccount(const AccountPtr& account);
    void launch();
    void switchToMainWindow();

    QBBaseScrollView* scrollView() const { return m_scrollView; }
    QWidget* containerView() const { return m_containerView; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    // The page the pager rests on (or slides to): 0 login, 1 verification, 2 sync.
    int currentPage() const { return m_currentPage; }
    bool scrollViewIsScrolling() const { return m_scrollViewIsScrolling; }
    QWidget* mainWindow() const { return m_mainWindow; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewWillLayout();
    // Where the title goes: a top corner the window's own buttons leave free.
    QRect titleGeometry();
    // Lays out again whenever the window's buttons move.
    void watchWindowButtons();
    void scrollViewBoundsDidChagne();
    void loginSucceeded(const AccountPtr& account);
    void addPage(QBBaseViewController* page, int index);
    VerifyPage& verifyPage();
    SyncPage& syncPage();

    Dependencies m_deps;
    QBLoginViewController* m_loginViewController = nullptr;
    VerifyPage m_verifyPage;
    SyncPage m_syncPage;
    QBBaseScrollView* m_scrollView = nullptr;
    QWidget* m_containerView = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    QPointer<QWidget> m_mainWindow;
    QPointer<QBBaseWindow> m_watchedWindow;
    int m_currentPage = 0;
    int m_scrollViewPoint = 0;
    bool m_scrollViewIsScrolling = false;
    // Raised per not-verified sign-in, so only the first report of its page counts.
    quint64 m_authGeneration = 0;
};
