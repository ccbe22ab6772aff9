// Group of 2,000 members benchmark, on an account database of its own (half of the members
// are stored contacts, the others only addresses), offscreen:
//  - the group sidebar made, pointed at the group and painted (stored group and members, the
//    members' contacts in one batch lookup);
//  - the members picker (remove mode) made for all members and painted;
//  - a mark toggled in the picker until painted (only the row's view is bound again);
// against, in the same run, the plain way of finding the members' contacts: one lookup per
// member. Each figure is the median and the worst of kRuns runs, in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <vector>

#include "QBBenchStats.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBAccountDatabase.h"
#include "ui/groups/GroupMembersViewController.h"
#include "ui/groups/QBIMGroupEnvironment.h"
#include "ui/groups/QBIMGroupSidebarViewController.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

constexpr int kMembers = 2000;
constexpr int kRuns = 15;
constexpr int kToggles = 200;
constexpr double kOpenAimMs = 100;
const QString kAccount = QStringLiteral("bench.owner@corp.example.com");

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void paintNow(QWidget* widget) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    widget->repaint();
}

QString memberAddress(int i) {
    return QStringLiteral("member%1@corp.example.com").arg(i, 5, 10, QLatin1Char('0'));
}

// The account's IM data on a fresh database with an app server nobody answers at: the
// sidebar's refresh fails and it keeps what is stored.
struct GroupWorld {
    QTemporaryDir folder;
    QBServerAPI api{QUrl(QStringLiteral("http://127.0.0.1:9"))};
    QBNotificationCenter center;
    std::shared_ptr<QBDatabaseQueue> queue;
    std::shared_ptr<QBIMAccountData> data;
    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBIMGroupModel> group;
    std::shared_ptr<QBIMConversationModel> conversation;
    QList<QBIMGroupMember> members;

    GroupWorld() {
        queue = QBAccountDatabase(QString(), folder.path()).dbQueue();
        account = std::make_shared<QBAccount>();
        account->setEmail(kAccount);
        QBIMAccountServices services;
        const auto database = queue;
        services.databaseQueue = [database](const QBAccount&) { return database; };
        services.groupApi = &api;
        services.chatApi = &api;
        services.contactApi = &api;
        services.notifications = &center;
        data = QBIMAccountData::initWithAccount(account, services);

        QBContactManager contacts(account, data->contactContext());
        QBIMGroupMember owner(kAccount);
        owner.setIsOwner(true);
        owner.setJoinState(1);
        members << owner;
        for (int i = 1; i < kMembers; ++i) {
            QBIMGroupMember member(memberAddress(i));
            member.setIsAdmin(i % 100 == 0);
            member.setJoinState(i % 50 == 0 ? 0 : 1);
            members << member;
            if (i % 2 == 0) {
                auto contact = QBContactModel::contactWithEmail(memberAddress(i),
                                                                QStringLiteral("成员 %1").arg(i));
                contacts.insertContact(*contact);
            }
        }
        auto described = std::make_shared<QBIMGroupModel>();
        described->setGroupId(QStringLiteral("bench-group"));
        described->setGroupName(QStringLiteral("全公司 All hands"));
        described->setCreator(kAccount);
        described->setMembers(members);
        group = data->groupMgr()->insertOrUpdateGroup(described);
        conversation = data->conversationMgr()->conversationForGroup(group);
    }

    QBIMGroupEnvironment environment() const {
        QBIMGroupEnvironment environment;
        environment.data = data;
        return environment;
    }
};

struct Figure {
    const char* measure;
    QBBenchStats::Percentiles ours;
    QBBenchStats::Percentiles baseline;
    double aim = -1;
};

// The sidebar made, pointed at the group and painted.
QBBenchStats::Percentiles openSidebar(const GroupWorld& world) {
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto sidebar = std::make_unique<QBIMGroupSidebarViewController>(world.environment());
        sidebar->view()->resize(200, 700);
        sidebar->setConversationModel(world.conversation);
        sidebar->setupWithModel(world.group);
        sidebar->view()->show();
        paintNow(sidebar->view());
        ms.push_back(msSince(timer));
        if (sidebar->rows().size() != kMembers) {
            std::fprintf(stderr, "sidebar lists %lld members\n",
                         static_cast<long long>(sidebar->rows().size()));
        }
        QCoreApplication::processEvents();
    }
    return QBBenchStats::percentiles(ms);
}

// The picker made for every member and painted; toggles timed on the last one.
QBBenchStats::Percentiles openPicker(const GroupWorld& world, QBBenchStats::Percentiles* toggle) {
    std::vector<double> ms;
    std::vector<double> toggles;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto picker = std::make_unique<GroupMembersViewController>(world.environment());
        picker->view()->resize(294, 360);
        picker->setupConversation(world.conversation, world.group,
                                  GroupMembersViewController::Remove, world.members);
        picker->view()->show();
        paintNow(picker->view());
        ms.push_back(msSince(timer));
        if (run == kRuns - 1) {
            for (int i = 0; i < kToggles; ++i) {
                QElapsedTimer one;
                one.start();
                picker->clickRow(i % 8);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::sendPostedEvents(picker->view(), QEvent::UpdateRequest);
                picker->view()->repaint();
                toggles.push_back(msSince(one));
            }
            // Pooled rows: only those on screen have views, and a toggle binds one again.
            std::printf("picker: %d row views for %d members; %lld marked after %d toggles\n",
                        picker->membersTable()->rowViewCount(), kMembers,
                        static_cast<long long>(picker->selectedAddresses().size()), kToggles);
        }
        QCoreApplication::processEvents();
    }
    *toggle = QBBenchStats::percentiles(toggles);
    return QBBenchStats::percentiles(ms);
}

// The plain way: each member's contact looked up on its own.
QBBenchStats::Percentiles lookupOneByOne(const GroupWorld& world) {
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QBContactManager contacts(world.account, world.data->contactContext());
        int found = 0;
        for (const QBIMGroupMember& member : world.members) {
            found += contacts.getContactWithEmail(member.userId()) ? 1 : 0;
        }
        ms.push_back(msSince(timer));
        if (found == 0) {
            std::fprintf(stderr, "no contact found\n");
        }
    }
    return QBBenchStats::percentiles(ms);
}

// The batch lookup the pages use.
QBBenchStats::Percentiles lookupInOneBatch(const GroupWorld& world) {
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto contacts = world.environment().contactsOfMembers(world.members);
        ms.push_back(msSince(timer));
        if (contacts.size() != kMembers) {
            std::fprintf(stderr, "batch found %lld\n", static_cast<long long>(contacts.size()));
        }
    }
    return QBBenchStats::percentiles(ms);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::err);
    QBContactsSetup::installAvatarProvider();
    QElapsedTimer timer;
    timer.start();
    const auto world = std::make_unique<GroupWorld>();
    std::printf(
        "platform %s; a group of %d members (%d stored contacts) made in %.0f ms; %d runs\n",
        qPrintable(QGuiApplication::platformName()), kMembers, kMembers / 2 - 1, msSince(timer),
        kRuns);

    const QBBenchStats::Percentiles oneByOne = lookupOneByOne(*world);
    const QBBenchStats::Percentiles batch = lookupInOneBatch(*world);
    const QBBenchStats::Percentiles sidebar = openSidebar(*world);
    QBBenchStats::Percentiles toggle;
    const QBBenchStats::Percentiles picker = openPicker(*world, &toggle);

    const std::vector<Figure> figures = {
        {"members' contacts: batch vs one by one", batch, oneByOne},
        {"sidebar opened and painted", sidebar, oneByOne, kOpenAimMs},
        {"members picker opened and painted", picker, oneByOne, kOpenAimMs},
        {"picker mark toggled and painted", toggle, {}},
    };
    std::printf("\n%-42s %10s %10s %12s %12s %8s\n", "measure (ms)", "p50", "max", "baseline p50",
                "baseline max", "aim");
    for (const Figure& f : figures) {
        std::printf("%-42s %10.2f %10.2f %12s %12s %8s %s\n", f.measure, f.ours.p50, f.ours.max,
                    f.baseline.count ? QByteArray::number(f.baseline.p50, 'f', 2).constData() : "-",
                    f.baseline.count ? QByteArray::number(f.baseline.max, 'f', 2).constData() : "-",
                    f.aim > 0 ? QByteArray::number(f.aim, 'f', 0).constData() : "",
                    f.aim > 0 ? (f.ours.max < f.aim ? "met" : "MISSED") : "");
    }
    return 0;
}
