/*
 * Builds the login window around the login container and tells the application which window is its
 * main one. standardDependencies supplies the factories for the verification and sync pages, the
 * constructor passes the hooks on to the container, and loadWindow puts the container's view into
 * a new window, which windowDidLoad then reports through the main-window hook.
 */
#include "ui/shell/QBLoginWindowController.h"

#include "foundation/QBLocalization.h"
#include "ui/shell/QBLoginSyncViewController.h"
#include "ui/shell/QBLoginVerifyViewController.h"
#include "ui/shell/QBLoginWindow.h"

QBLoginContainerViewController::Dependencies QBLoginWindowController::standardDependencies(
    std::function<void(QWidget*)> setMainWindow, std::function<QWidget*()> makeMainWindow) {
    QBLoginContainerViewController::Dependencies deps;
    deps.setMainWindow = std::move(setMainWindow);
    deps.makeMainWindow = std::move(makeMainWindow);
    // The hooks made here and for the sync page hold their page as a plain pointer, so they may
    // run only while that page lives.
    deps.makeVerifyPage = [](QObject* owner) {
        auto* page = new QBLoginVerifyViewController(owner);
        QBLoginContainerVerifyPage verify;
        verify.controller = page;
        verify.start = [page](const QString& mail, std::function<void()> authComplete) {
            page->setMail(mail);
            page->setAuthCompleteBlock(std::move(authComplete));
        };
        return verify;
    };
    deps.makeSyncPage = [](QObject* owner) {
        auto* page = new QBLoginSyncViewController(owner);
        QBLoginContainerSyncPage sync;
        sync.controller = page;
        sync.willSync = [page] { page->willSync(); };
        sync.syncData = [page] { page->syncData(); };
        return sync;
    };
    return deps;
}

QBLoginWindowController::QBLoginWindowController(
    QBLoginContainerViewController::Dependencies dependencies, QObject* parent)
    : QBBaseWindowController(parent), m_setMainWindow(dependencies.setMainWindow) {
    // The main-window hook was copied into m_setMainWindow before this move hands the dependencies
    // to the container, so both have it.
    m_container = new QBLoginContainerViewController(std::move(dependencies), this);
}

QWidget* QBLoginWindowController::loadWindow() {
    auto* window = new QBLoginWindow();
    window->setObjectName(windowNibName());
    window->setWindowTitle(QBLocalized(QStringLiteral("QuillBox")));
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->resize(kDefaultWidth, kDefaultHeight);
    window->setContentView(m_container->view());
    return window;
}

void QBLoginWindowController::windowDidLoad() {
    QBBaseWindowController::windowDidLoad();
    // With default dependencies the hook is empty, and calling an empty std::function would throw.
    if (m_setMainWindow) {
        m_setMainWindow(window());
    }
}
