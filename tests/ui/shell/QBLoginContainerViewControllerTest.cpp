/*
 * Drives the login container from typed credentials to its outcomes: the main window, the
 * background sync, the verification page or an error. The fixture supplies fakes for the steps
 * outside the container, and they count their calls in one shared Record. A test first puts the
 * sign-in's answer into that record, then calls signIn(), which builds the window and presses the
 * button. After that it waits on the record or on the pager's scroll offset, as parts of the flow
 * finish later through the event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ui/kit/QBBaseScrollView.h"
#include "ui/kit/QBTextField.h"
#include "ui/shell/QBLoginContainerViewController.h"
#include "ui/shell/QBLoginErrorView.h"
#include "ui/shell/QBLoginShellTestSupport.h"
#include "ui/shell/QBLoginWindowController.h"
#include "ui/shell/QBSecureTextField.h"

namespace {

using AccountPtr = std::shared_ptr<QBAccount>;

const QString kPassword = QStringLiteral("pw");

// What the stand-in pages and the fake sign-in saw.
struct Record {
    int logins = 0;
    int verifyStarts = 0;
    QString verifyMail;
    // The callback the container gave to the verification page. A test calls it to play the moment
    // the mailbox is verified.
    std::function<void()> authComplete;
    int willSync = 0;
    int syncData = 0;
    int launches = 0;
    int mainWindows = 0;
    // The window last passed to setMainWindow; it is not owned here.
    QWidget* registered = nullptr;
    // The sign-in's answer: an account, or an error.
    AccountPtr account;
    // Used only while account is null.
    QBError error;
};

}  // namespace

class QBLoginContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<QBLoginTestInstallation>(QStringLiteral("login-container"));
    }
    // The controller goes first, while the main windows it was given still exist. Those windows
    // have no parent and belong to the fixture, so they are deleted here.
    void TearDown() override {
        controller.reset();
        for (QWidget* window : made) {
            delete window;
        }
    }

    // The callbacks capture the fixture and the page gets a raw pointer to the user manager, so
    // whatever is built from this must be destroyed before the fixture and home are.
    QBLoginContainerViewController::Dependencies dependencies() {
        QBLoginContainerViewController::Dependencies deps;
        deps.loginPage = home->pageDependencies();
        deps.userManager = &home->users;
        // Answers before it returns, so the container's success or failure handler runs inside the
        // login call itself.
        deps.login = [this](const QString&, const QString&, auto success, auto failure) {
            ++record.logins;
            if (record.account) {
                success(record.account);
            } else {
                failure(record.error);
            }
        };
        deps.makeVerifyPage = [this](QObject*) {
            QBLoginContainerViewController::VerifyPage page;
            page.controller = new QBBaseViewController();
            page.start = [this](const QString& mail, std::function<void()> done) {
                ++record.verifyStarts;
                record.verifyMail = mail;
                // Kept instead of called, which holds the sign-in on the verification page until
                // the test lets it go on.
                record.authComplete = std::move(done);
            };
            return page;
        };
        deps.makeSyncPage = [this](QObject*) {
            QBLoginContainerViewController::SyncPage page;
            page.controller = new QBBaseViewController();
            page.willSync = [this] { ++record.willSync; };
            page.syncData = [this] { ++record.syncData; };
            return page;
        };
        deps.launchIM = [this] { ++record.launches; };
        deps.makeMainWindow = [this] {
            ++record.mainWindows;
            made.append(new QWidget());
            return made.last();
        };
        deps.setMainWindow = [this](QWidget* window) { record.registered = window; };
        return deps;
    }

    // The login window, shown, with the address and password typed and the button pressed.
    QBLoginContainerViewController* signIn(const QString& email) {
        controller = std::make_unique<QBLoginWindowController>(dependencies());
        QWidget* window = controller->window();
        window->resize(320, 460);
        window->show();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(QBTest::waitUntil([&] { return window->windowHandle()->isExposed(); }));
        QBLoginContainerViewController* container = controller->containerViewController();
        QBLoginViewController* page = container->loginViewController();
        page->accountTextField()->setText(email);
        page->passwordTextField()->setText(kPassword);
        page->loginButton()->click();
        return container;
    }

    // The pager's offset in pixels: 0 shows the login page, and one view width shows the page
    // after it.
    int pagerX(QBLoginContainerViewController* container) const {
        return container->scrollView()->horizontalScrollBar()->value();
    }

    // Declared before controller so that it is destroyed after it, as the controller's
    // dependencies point into it.
    std::unique_ptr<QBLoginTestInstallation> home;
    std::unique_ptr<QBLoginWindowController> controller;
    QList<QWidget*> made;
    Record record;
};

TEST_F(QBLoginContainerTest, VerifiedAccountWithoutDirectorySwitchesToTheMainWindow) {
    const QString email = QStringLiteral("ann@example.com");
    record.account = home->storeAccount(email, kPassword);
    // Set beforehand, so the later check shows that signing in clears the flag and not just that
    // it was never set.
    home->defaults->setValue(QBLoginViewController::kManualQuitKey, true);
    QBLoginContainerViewController* container = signIn(email);
    ASSERT_TRUE(QBTest::waitUntil([&] { return record.mainWindows == 1; }));
    EXPECT_EQ(record.logins, 1);
    ASSERT_TRUE(home->users.currentAccount());
    EXPECT_EQ(home->users.currentAccount()->email(), email);
    EXPECT_EQ(home->defaults->value(QBLoginViewController::kLastAccountEmailKey).toString(), email);
    EXPECT_FALSE(home->defaults->value(QBLoginViewController::kManualQuitKey).toBool());
    EXPECT_EQ(record.launches, 1);
    QWidget* mainWindow = container->mainWindow();
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(record.registered, mainWindow);
    // The fake window is created without a size, so both the size and the minimum come from the
    // container.
    EXPECT_EQ(mainWindow->size(), QSize(1070, 590));
    EXPECT_EQ(mainWindow->minimumSize(), QSize(1070, 590));
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_FALSE(controller->window()->isVisible());
    // An account that needs neither step leaves both pages uncreated, and the pager never leaves
    // page 0.
    EXPECT_EQ(container->syncViewController(), nullptr);
    EXPECT_EQ(container->verifyViewController(), nullptr);
    EXPECT_EQ(container->currentPage(), 0);
}

TEST_F(QBLoginContainerTest, DirectoryAccountSyncsOffScreenHalfASecondLater) {
    const QString email = QStringLiteral("bob@example.com");
    // The last argument gives the account the enterprise directory service, which is what sends it
    // through the sync page.
    record.account = home->storeAccount(email, kPassword, QBAccount::kStatusVerified, true);
    QBLoginContainerViewController* container = signIn(email);
    ASSERT_TRUE(QBTest::waitUntil([&] { return record.mainWindows == 1; }));
    ASSERT_NE(container->syncViewController(), nullptr);
    EXPECT_EQ(record.willSync, 1);
    // When the main window is made, the sync has been announced but not begun. The test checks
    // this order and that the sync follows, not the exact delay.
    EXPECT_EQ(record.syncData, 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return record.syncData == 1; }));
    // The sync page exists, but the pager has not moved to it.
    EXPECT_EQ(container->currentPage(), 0);
    EXPECT_EQ(pagerX(container), 0);
}

TEST_F(QBLoginContainerTest, UnverifiedMailboxWaitsOnTheVerificationPage) {
    const QString email = QStringLiteral("cat@example.com");
    // Status 0 in place of the verified status sends the account to the verification page.
    record.account = home->storeAccount(email, kPassword, 0);
    QBLoginContainerViewController* container = signIn(email);
    ASSERT_TRUE(QBTest::waitUntil([&] { return record.verifyStarts == 1; }));
    EXPECT_EQ(record.verifyMail, email);
    // Page 1 begins one view width to the right, so a 320 pixel wide view would come to rest at
    // offset 320. The wait also asks that scrolling has ended, because the offset is only final
    // then.
    const int width = container->view()->width();
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return !container->scrollViewIsScrolling() && pagerX(container) == width; }));
    EXPECT_EQ(container->currentPage(), 1);
    // Until the mailbox is verified nothing may count as signed in: no current account, no
    // remembered address, no change to the quit flag and no launch.
    EXPECT_FALSE(home->users.currentAccount());
    EXPECT_FALSE(home->defaults->value(QBLoginViewController::kLastAccountEmailKey).isValid());
    EXPECT_FALSE(home->defaults->value(QBLoginViewController::kManualQuitKey).isValid());
    EXPECT_EQ(record.launches, 0);
    EXPECT_EQ(record.mainWindows, 0);
    EXPECT_TRUE(controller->window()->isVisible());
    // The sign-in is still under way, so a second one cannot be started from the login page.
    EXPECT_FALSE(container->loginViewController()->loginButton()->isEnabled());

    // Only the first report of the page finishes the sign-in.
    record.authComplete();
    record.authComplete();
    // Checked without waiting, so the main window has to be made inside the first callback. The
    // second call must leave both counters at 1.
    EXPECT_EQ(record.mainWindows, 1);
    EXPECT_EQ(record.launches, 1);
    ASSERT_TRUE(home->users.currentAccount());
    EXPECT_EQ(home->users.currentAccount()->email(), email);
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return !container->scrollViewIsScrolling() && pagerX(container) == 0; }));
}

TEST_F(QBLoginContainerTest, FailureStaysOnTheLoginPageAndTheNextTryIsANewSignIn) {
    // With no account in the record, the fake sign-in reports this error.
    record.error = QBError(QStringLiteral("com.quillbox.error.mail"), 5, QStringLiteral("wrong"));
    QBLoginContainerViewController* container = signIn(QStringLiteral("dan@example.com"));
    QBLoginViewController* page = container->loginViewController();
    // The button coming back marks the end of the failed try. It has to be waited for, as click()
    // does nothing on a disabled button.
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->loginButton()->isEnabled(); }));
    EXPECT_FALSE(page->errorView()->isHidden());
    EXPECT_EQ(container->currentPage(), 0);
    EXPECT_EQ(record.mainWindows, 0);
    page->loginButton()->click();
    ASSERT_TRUE(QBTest::waitUntil([&] { return record.logins == 2; }));
}

TEST_F(QBLoginContainerTest, NothingButTheContainerMovesThePager) {
    // A failed sign-in leaves the container on page 0, so any other offset below could come only
    // from the scroll attempts.
    record.error = QBError(QStringLiteral("d"), 1, QStringLiteral("x"));
    QBLoginContainerViewController* container = signIn(QStringLiteral("eve@example.com"));
    QScrollBar* bar = container->scrollView()->horizontalScrollBar();
    bar->setValue(100);
    EXPECT_EQ(bar->value(), 0);
    // One wheel notch, 120 units, to the right and down. It is sent straight to the viewport,
    // where a scroll area normally handles wheel input.
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(-120, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(container->scrollView()->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 0);
    // The pages follow the window's size.
    controller->window()->resize(500, 600);
    ASSERT_TRUE(QBTest::waitUntil([&] { return container->view()->width() == 500; }));
    EXPECT_EQ(container->loginViewController()->view()->geometry(),
              QRect(0, 0, 500, container->view()->height()));
    // Three pages lie side by side, each as wide as the view: 3 * 500 = 1500.
    EXPECT_EQ(container->containerView()->width(), 1500);
}
