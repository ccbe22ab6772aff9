#include <QApplication>

#include <cstdio>

#include "contacts/QBContactsSetup.h"
#include "foundation/QBLog.h"
#include "foundation/QBOpenSSLLifetime.h"
#include "foundation/QBProfile.h"
#include "server/QBServerSetup.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMNoticeDetailViewController.h"
#include "ui/chat/QBIMNoticeViewController.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactMediator.h"
#include "ui/disk/QBDiskDetailViewController.h"
#include "ui/disk/QBDiskLogDetailViewController.h"
#include "ui/disk/QBDiskViewController.h"
#include "ui/groups/QBIMGroupEnvironment.h"
#include "ui/groups/QBIMGroupSidebarViewController.h"
#include "ui/groups/QBIMPersonSidebarViewController.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBFirstExposeProbe.h"
#include "ui/shell/QBIMMediator.h"
#include "ui/shell/QBMainWindowController.h"
#include "ui/shell/QBSingleInstance.h"

int main(int argc, char** argv) {
    QBOpenSSLLifetime::startWithoutExitCleanup();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    QBFirstExposeProbe::installIfRequested();

    // The profile decides every folder, so it comes before anything reads one.
    QString error;
    const QString profile = QBProfile::nameFromArguments(QApplication::arguments(), &error);
    if (!error.isEmpty() || !QBProfile::setName(profile, &error)) {
        std::fprintf(stderr, "quillbox: %s\n", qPrintable(error));
        return 2;
    }

    // One client per user and profile: a later start wakes the running one and leaves.
    QBSingleInstance instance(QBSingleInstance::serverNameForProfile(profile));
    switch (instance.start(QApplication::arguments())) {
        case QBSingleInstance::Role::Secondary:
            return 0;
        case QBSingleInstance::Role::Failed:
            std::fprintf(stderr,
                         "quillbox: cannot tell whether another instance runs; starting anyway\n");
            break;
        case QBSingleInstance::Role::Primary:
            break;
    }

    // The deployment file's servers and account values, before any account is read.
    QBServerSetup::installSharedClient();
    QBContactsSetup::setup();
    QBIMMediator::Makers makers;
    // The chat tab's list; its model also owns the desktop notifications of received messages.
    makers.listPage = [](QObject* owner) -> QBIMConversationListPage* {
        return new QBIMConversationListViewController(owner);
    };
    // The chat tab's right-hand pane: the open conversation's chat.
    makers.containerPage = [](QObject* owner) -> QBIMConversationContainerPage* {
        auto* container = new QBIMConversationContainerViewController(owner);
        // The group sidebar and its windows, and the person sidebar, of the current account.
        QBIMConversationContainerViewController::Sidebars sidebars;
        sidebars.makeGroupSidebar = [](QObject* sidebarOwner) -> QBIMBaseSidebarViewController* {
            return new QBIMGroupSidebarViewController(QBIMGroupEnvironment::forCurrentAccount(),
                                                      sidebarOwner);
        };
        sidebars.makePersonSidebar = [](QObject* sidebarOwner) -> QBIMBaseSidebarViewController* {
            return new QBIMPersonSidebarViewController(QBIMChatEnvironment::forCurrentAccount(),
                                                       sidebarOwner);
        };
        container->setSidebars(std::move(sidebars));
        return container;
    };
    // The public-notice module's pages (no tab button leads to them).
    makers.noticePage = [](QObject* owner) -> QBIMNoticeListPage* {
        return new QBIMNoticeViewController(owner);
    };
    makers.noticeDetailPage = [](QObject* owner) -> QBIMNoticeDetailPage* {
        return new QBIMNoticeDetailViewController(owner);
    };
    // The disk module's pages (no tab button leads to them).
    makers.diskPage = [](QObject* owner) { return new QBDiskViewController(owner); };
    makers.diskDetailPage = [](QObject* owner) { return new QBDiskDetailViewController(owner); };
    makers.diskLogDetailPage = [](QObject* owner) {
        return new QBDiskLogDetailViewController(owner);
    };
    QBIMMediator::sharedInstance().setMakers(makers);
    // Every page's new-chat, create-group, forward and invite opens the contacts' window.
    QBContactMediator::sharedInstance().installCreateChatWindow();
    AppDelegate delegate(AppDelegate::defaultDependencies());
    // Each sign-in gets a new main window; its controller goes after the sign-out.
    delegate.setMainWindowFactory([&delegate] {
        // The contacts tab's two halves.
        QBTabBarViewController::Dependencies deps;
        deps.makeContactListPage = [](QObject* owner) -> QBContactListPage* {
            return QBContactMediator::sharedInstance().fetchContactListContainerVC(owner);
        };
        deps.makeContactDetailPage = [](QObject* owner) {
            return QBContactMediator::sharedInstance().fetchContactDetailContainerVC(owner);
        };
        auto* controller = new QBMainWindowController(std::move(deps), &delegate);
        return controller->window();
    });
    delegate.reopenOnSecondStart(&instance);
    // A desktop ends its session with SIGTERM: end as the Quit command does, offline report
    // included. Signals that arrive before the event loop runs wait for it.
    if (!delegate.terminateOnSignals(&error)) {
        QB_LOG_WARN("app", "signals end the client without its offline report: {}", error);
    }
    delegate.applicationDidFinishLaunching();
    QB_LOG_INFO("app", "Quillbox {} started (profile \"{}\")", QApplication::applicationVersion(),
                profile);
    return QApplication::exec();
}
