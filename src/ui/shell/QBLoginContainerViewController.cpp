/*
 * Runs a sign-in from the login page to the main window. The login hook's answer, brought to the
 * main thread, shows an error on the login page, slides to the verification page, or syncs and
 * launches; a finished verification ends in the same two steps. The pager's position lives in
 * m_currentPage, m_scrollViewPoint and m_scrollViewIsScrolling, which layout, the slide and the
 * scroll guard share, so a change to one must keep the others in step. Layout and sliding need the
 * views that viewDidLoad makes.
 */
#include "ui/shell/QBLoginContainerViewController.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "accounts/QBLoginManager.h"
#include "accounts/QBUserManager.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMManager.h"
#include "mail/QBMailProviderLoginCheck.h"
#include "ui/kit/QBBaseScrollView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"

QBLoginContainerViewController::QBLoginContainerViewController(Dependencies dependencies,
                                                               QObject* parent)
    : QBBaseViewController(parent), m_deps(std::move(dependencies)) {
    // Fills the hooks that later code calls without a check: login, the login page's defaults and
    // launchIM. The container's other hooks may stay empty and are tested where they are used.
    if (!m_deps.login) {
        m_deps.login = [](const QString& account, const QString& password, AccountSuccess success,
                          Failure failure) {
            // The manager keeps itself alive until it has reported.
            QBLoginManager::create(std::make_shared<QBMailProviderLoginCheck>(), nullptr)
                ->loginWithUserName(account, password, std::move(success), std::move(failure));
        };
    }
    if (!m_deps.loginPage.defaults) {
        m_deps.loginPage.defaults = QBUserDefaults::standard();
    }
    if (!m_deps.launchIM) {
        m_deps.launchIM = [] { QBIMManager::sharedManager().launchIM(); };
    }
}

QBLoginContainerViewController::~QBLoginContainerViewController() {
    // A slide still running must not go on moving the scroll bar during teardown.
    if (m_scrollAnimation) {
        m_scrollAnimation->stop();
    }
}

QWidget* QBLoginContainerViewController::loadView() {
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("QBLoginContainerViewController"));
    QBViewExtension::setBackgroundColor(root, Qt::white);
    return root;
}

void QBLoginContainerViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    m_scrollViewIsScrolling = false;
    m_scrollView = new QBBaseScrollView(root);
    m_scrollView->setDisableScroll(true);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setGeometry(root->rect());
    // Keys that would scroll (arrows, Page Down) go to the pages, never to the pager.
    m_scrollView->setFocusPolicy(Qt::NoFocus);

    m_containerView = new QWidget();
    m_scrollView->setWidget(m_containerView);
    m_scrollView->setWidgetResizable(false);

    // The login page is the one page made up front; the other two are added when a sign-in first
    // needs them.
    addPage(loginViewController(), 0);

    connect(m_scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &QBLoginContainerViewController::scrollViewBoundsDidChagne);

    m_titleLabel = new QBLabel(root);
    m_titleLabel->setText(QBLocalized(QStringLiteral("QuillBox")));
    m_titleLabel->setFontSize(kTitleFontSize);
    m_titleLabel->setTextColor(Qt::black);
    m_titleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_titleLabel->raise();

    // Installed once the scroll view, container and title exist, because viewWillLayout uses all
    // three without a null check.
    root->installEventFilter(this);
    // Covers the size the root already has, for which the filter saw no resize event.
    viewWillLayout();
}

bool QBLoginContainerViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        if (event->type() == QEvent::Show) {
            // By the time it is shown the view sits in its window, which may differ from the one
            // at the last show.
            watchWindowButtons();
        }
        viewWillLayout();
    }
    return QBBaseViewController::eventFilter(watched, event);
}

void QBLoginContainerViewController::viewWillLayout() {
    QWidget* root = view();
    const int width = root->width();
    const int height = root->height();
    m_scrollView->setGeometry(root->rect());
    // With a 400 px wide window the container is 1200 px wide and the pages start at 0, 400 and
    // 800.
    m_containerView->resize(kPageCount * width, height);
    // Every page follows the window's size, and the pager stays on its page.
    for (int index = 0; index < kPageCount; ++index) {
        QBBaseViewController* page = index == 0   ? m_loginViewController
                                     : index == 1 ? m_verifyPage.controller
                                                  : m_syncPage.controller;
        // Pages not made yet, or whose view is not loaded, are skipped; addPage places them when
        // they arrive.
        if (page && page->isViewLoaded()) {
            page->view()->setGeometry(index * width, 0, width, height);
        }
    }
    if (!m_scrollViewIsScrolling) {
        // Stored before the bar moves, or scrollViewBoundsDidChagne would push the bar back to the
        // old point. A running slide is left alone, since it owns the bar until it finishes.
        m_scrollViewPoint = m_currentPage * width;
        m_scrollView->horizontalScrollBar()->setValue(m_scrollViewPoint);
    }
    m_titleLabel->setGeometry(titleGeometry());
    m_titleLabel->raise();
}

void QBLoginContainerViewController::watchWindowButtons() {
    auto* window = qobject_cast<QBBaseWindow*>(view()->window());
    if (window == nullptr || window == m_watchedWindow) {
        return;
    }
    if (m_watchedWindow) {
        // Drops the old window's connection, so that its button moves no longer lay out this view.
        disconnect(m_watchedWindow, &QBBaseWindow::buttonsMoved, this, nullptr);
    }
    m_watchedWindow = window;
    connect(window, &QBBaseWindow::buttonsMoved, this,
            &QBLoginContainerViewController::viewWillLayout);
}

QRect QBLoginContainerViewController::titleGeometry() {
    const QWidget* root = view();
    const QSize title = m_titleLabel->sizeHint();
    // Centred on the row of the window's buttons, whatever the font's line height.
    const int top = std::max(0, (QBBaseWindow::kTitleAreaHeight - title.height()) / 2);
    const QRect right(root->width() - kTitleInset - title.width(), top, title.width(),
                      title.height());
    const auto* window = qobject_cast<const QBBaseWindow*>(root->window());
    if (window == nullptr) {
        // In any other kind of window there are no button areas to avoid.
        return right;
    }
    // The title keeps to the top right corner unless the window's own buttons take it; then it
    // moves to the top left corner, or beside the buttons there, or below them all.
    const QRect leftButtons(root->mapFrom(window, window->buttonArea(Qt::LeftEdge).topLeft()),
                            window->buttonArea(Qt::LeftEdge).size());
    const QRect rightButtons(root->mapFrom(window, window->buttonArea(Qt::RightEdge).topLeft()),
                             window->buttonArea(Qt::RightEdge).size());
    // QRect::intersects is false for a null rectangle, so an edge whose button area has zero size
    // counts as free.
    const auto isFree = [&](const QRect& place) {
        return !place.intersects(leftButtons) && !place.intersects(rightButtons);
    };
    const QRect left(kTitleInset, top, title.width(), title.height());
    // Puts the title's left edge just past the buttons: if they end at x = 69, the shift is 69 + 1
    // - 10 = 60 and the title starts at 70.
    const QRect besideLeftButtons = left.translated(leftButtons.right() + 1 - kTitleInset, 0);
    // The order is the preference; the first free place wins.
    for (const QRect& place : {right, left, besideLeftButtons}) {
        if (isFree(place)) {
            return place;
        }
    }
    // QRect::bottom() is the last row inside the rectangle, so one more pixel clears the lower of
    // the two areas.
    return right.translated(0, std::max(leftButtons.bottom(), rightButtons.bottom()) + 1);
}

void QBLoginContainerViewController::addPage(QBBaseViewController* page, int index) {
    QWidget* pageView = page->view();
    // Needs m_containerView, so the container's own view must be loaded before a page is added.
    pageView->setParent(m_containerView);
    const int width = view()->width();
    pageView->setGeometry(index * width, 0, width, view()->height());
    // Changing a widget's parent hides it, so it has to be shown again.
    pageView->show();
}

QBLoginViewController* QBLoginContainerViewController::loginViewController() {
    // Makes the controller without touching the pager, so it can be called before the view is
    // loaded; viewDidLoad adds the page.
    if (!m_loginViewController) {
        m_loginViewController = new QBLoginViewController(m_deps.loginPage, this);
        QPointer<QBLoginContainerViewController> weakSelf(this);
        m_loginViewController->setLoginBlock(
            [weakSelf](const QString& account, const QString& password) {
                if (weakSelf) {
                    weakSelf->loginWithAccount(account, password);
                }
            });
    }
    return m_loginViewController;
}

QBLoginContainerViewController::VerifyPage& QBLoginContainerViewController::verifyPage() {
    // Only a page with a controller counts as made: if the maker returns none, the next call asks
    // again, and callers must check the controller themselves.
    if (!m_verifyPage.controller && m_deps.makeVerifyPage) {
        m_verifyPage = m_deps.makeVerifyPage(this);
        if (m_verifyPage.controller) {
            m_verifyPage.controller->setParent(this);
            addPage(m_verifyPage.controller, 1);
        }
    }
    return m_verifyPage;
}

QBLoginContainerViewController::SyncPage& QBLoginContainerViewController::syncPage() {
    // Same rule as verifyPage, at pager index 2.
    if (!m_syncPage.controller && m_deps.makeSyncPage) {
        m_syncPage = m_deps.makeSyncPage(this);
        if (m_syncPage.controller) {
            m_syncPage.controller->setParent(this);
            addPage(m_syncPage.controller, 2);
        }
    }
    return m_syncPage;
}

void QBLoginContainerViewController::scrollToXPosition(double x) {
    // Called for its effect: the scroll view used below exists only after viewDidLoad.
    view();
    // At least 1, so that a view without width cannot cause a division by zero.
    const int width = std::max(1, view()->width());
    // Rounds to the nearest page: x = 400 in a 400 px wide view gives 1.5, cut to page 1. Results
    // outside 0 to 2 are clamped.
    m_currentPage = std::clamp(static_cast<int>(x / width + 0.5), 0, kPageCount - 1);
    if (m_scrollAnimation) {
        // Stopping a slide midway does not emit finished, so its handler cannot lower the
        // scrolling flag under the new slide.
        m_scrollAnimation->stop();
    }
    // Raised before the slide starts, otherwise the guard on valueChanged would undo every step of
    // it.
    m_scrollViewIsScrolling = true;
    QScrollBar* bar = m_scrollView->horizontalScrollBar();
    m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation->setDuration(kScrollDurationMs);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(static_cast<int>(x));
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, [this, bar] {
        // The resting point is recorded before the flag drops, so the guard compares against the
        // new position from then on.
        m_scrollViewPoint = bar->value();
        m_scrollViewIsScrolling = false;
    });
    m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QBLoginContainerViewController::scrollViewBoundsDidChagne() {
    if (m_scrollViewIsScrolling) {
        return;
    }
    QScrollBar* bar = m_scrollView->horizontalScrollBar();
    // Undoes any move not made by the pager itself, for example when a child widget asks to be
    // scrolled into view. Setting the value emits valueChanged again, but by then both are equal
    // and the recursion ends.
    if (bar->value() != m_scrollViewPoint) {
        bar->setValue(m_scrollViewPoint);
    }
}

bool QBLoginContainerViewController::accountNeedAuthWithAccount(const QBAccount& account) {
    // Every status other than verified leads to the verification page.
    return account.status() != QBAccount::kStatusVerified;
}

void QBLoginContainerViewController::loginWithAccount(const QString& account,
                                                      const QString& password) {
    QPointer<QBLoginContainerViewController> weakSelf(this);
    // The chain may report from a mail provider's queue: act on the main thread only.
    m_deps.login(
        account, password,
        [weakSelf](const AccountPtr& signedIn) {
            // The pointer is tested inside the main-thread call, as the container may be gone by
            // the time that runs.
            QBMainThread::runOnMain([weakSelf, signedIn] {
                if (weakSelf) {
                    weakSelf->loginSucceeded(signedIn);
                }
            });
        },
        [weakSelf](const QBError& error) {
            QBMainThread::runOnMain([weakSelf, error] {
                if (weakSelf) {
                    weakSelf->loginViewController()->loginFailWithError(error);
                }
            });
        });
}

void QBLoginContainerViewController::loginSucceeded(const AccountPtr& account) {
    // A success without an account is treated as a failure, so the steps below can rely on a
    // non-null account.
    if (!account) {
        loginViewController()->loginFailWithError(
            QBError(QBLoginManager::kErrorDomain, QBLoginManager::NotReady, QString()));
        return;
    }
    if (!accountNeedAuthWithAccount(*account)) {
        syncIfNeedWithAccount(account);
        launch();
        return;
    }
    VerifyPage& page = verifyPage();
    // Checked before sliding: without a usable verification page the user stays on the login page
    // and gets the error there.
    if (!page.controller || !page.start) {
        loginViewController()->loginFailWithError(
            QBError(QBLoginManager::kErrorDomain, QBLoginManager::NotReady,
                    QBLocalized(QStringLiteral("MailboxNotVerified"))));
        return;
    }
    scrollToXPosition(view()->width());
    // Marks this attempt. If a first sign-in holds 1 and a second raises the counter to 2, a late
    // report from the first no longer matches and is ignored; accepting the second raises it to 3.
    const quint64 generation = ++m_authGeneration;
    QPointer<QBLoginContainerViewController> weakSelf(this);
    page.start(account->email(), [weakSelf, generation, account] {
        if (!weakSelf || weakSelf->m_authGeneration != generation) {
            return;
        }
        // Later reports of the same verification do nothing.
        ++weakSelf->m_authGeneration;
        weakSelf->syncIfNeedWithAccount(account);
        weakSelf->launch();
    });
}

void QBLoginContainerViewController::syncIfNeedWithAccount(const AccountPtr& account) {
    // Runs for every verified sign-in; the steps after the isEIS check are for accounts with the
    // directory service.
    loginViewController()->loginSuccess();
    m_deps.loginPage.defaults->setValue(QBLoginViewController::kManualQuitKey, false);
    if (!account->isEIS()) {
        return;
    }
    SyncPage& page = syncPage();
    if (!page.controller) {
        return;
    }
    // Lets the page show itself busy before the delayed sync begins.
    if (page.willSync) {
        page.willSync();
    }
    // The delayed call keeps the container alive until it has run.
    QTimer::singleShot(kSyncDelayMs, this, [this] {
        // The container is also the timer's context, so this does not run if the container is
        // destroyed within the delay.
        if (m_syncPage.syncData) {
            m_syncPage.syncData();
        }
    });
}

void QBLoginContainerViewController::launch() {
    QBUserManager& users =
        m_deps.userManager ? *m_deps.userManager : QBUserManager::sharedManager();
    // The engine works for the current account, so it is left alone while there is none.
    if (users.currentAccount()) {
        m_deps.launchIM();
    }
    switchToMainWindow();
    // Puts the pager back on the login page, ready for the next time the login window is shown.
    scrollToXPosition(0);
    // The login window is hidden now: the notice goes over the window that took its place.
    const QString notice = loginViewController()->takePasswordNotRememberedNotice();
    if (!notice.isEmpty()) {
        // Without a main window the login window is still showing and takes the notice itself.
        QWidget* shown = m_mainWindow ? m_mainWindow.data() : view();
        ZRHudAlert::alertWithWindow(shown, ZRHudAlert::kTypeInformation, notice);
    }
}

void QBLoginContainerViewController::switchToMainWindow() {
    QWidget* mainWindow = m_deps.makeMainWindow ? m_deps.makeMainWindow() : nullptr;
    // Nothing has changed yet at this point, so the login window stays visible and m_mainWindow
    // keeps its value.
    if (!mainWindow) {
        return;
    }
    // Held through a QPointer, which reads as null once the window is deleted.
    m_mainWindow = mainWindow;
    const QSize size(kMainWindowWidth, kMainWindowHeight);
    mainWindow->setMinimumSize(size);
    mainWindow->setGeometry(QRect(QPoint(0, 0), size));
    // Registered before it is shown and before the login window hides.
    if (m_deps.setMainWindow) {
        m_deps.setMainWindow(mainWindow);
    }
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    // The login window is hidden, not closed.
    if (QWidget* loginWindow = view()->window(); loginWindow && loginWindow != mainWindow) {
        loginWindow->hide();
    }
    // Replaces the provisional position at the origin given above.
    QBBaseWindow::centerOnScreen(mainWindow);
}
