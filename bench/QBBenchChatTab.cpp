/*
 * Fills some of a benchmark world's conversations with texts, hosts the list page and the chat
 * pane in one split view, and opens conversations in the pane one after another. Each opening
 * hands the conversation to the pane, pumps events until the chat's sync ends, forces a paint and
 * lets queued work run. All of this happens on the calling thread, so the waits keep the event
 * loop alive instead of sleeping.
 */
#include "QBBenchChatTab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "QBBenchChatWorld.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "model/im/QBIMConversationModel.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBMasterViewController.h"
#include "ui/shell/QBSplitViewController.h"

namespace {

constexpr int kSyncWaitMs = 5000;
constexpr int kSyncPollMs = 5;

// Returns at once for a null chat. A chat still syncing at the deadline is left as it is, and the
// caller goes on with no sign of it.
void waitForSync(QBIMChatViewController* chat) {
    QElapsedTimer deadline;
    deadline.start();
    while (chat != nullptr && chat->isSyncing() && deadline.elapsed() < kSyncWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kSyncPollMs);
    }
}

}  // namespace

QList<QBBenchChatTab::ConversationPtr> QBBenchChatTab::storeChats(QBBenchChatWorld& world,
                                                                  int count, int texts) {
    const auto all = world.data->conversationMgr()->getAllConversations();
    QList<ConversationPtr> chats;
    // 2,000 conversations and a count of 30 give a step of 66, so indices 0, 66 and so on up to
    // 1,914 are taken. The inner max prevents a division by zero, the outer one a step of zero
    // when the world holds fewer than count.
    const qsizetype step = std::max<qsizetype>(1, all.size() / std::max(1, count));
    for (qsizetype i = 0; i < all.size() && chats.size() < count; i += step) {
        // The salt runs 1, 2, 3 with the chats taken so far, which keeps message ids apart between
        // conversations.
        if (!world.storeTexts(all[i], static_cast<int>(chats.size()) + 1, texts)) {
            std::fprintf(stderr, "messages of %s not stored\n", qPrintable(all[i]->peerId()));
            return {};
        }
        chats.append(all[i]);
    }
    settle();
    return chats;
}

QBBenchChatTab::QBBenchChatTab(QBBenchChatWorld& world, bool show)
    : m_list(std::make_unique<QBIMConversationListViewController>(
          world.environment(), QBIMConversationViewModel::Mode::ListOnly)),
      m_pane(std::make_unique<QBIMConversationContainerViewController>(world.chatEnvironment())),
      m_split(std::make_unique<QBSplitViewController>()) {
    m_split->setDefaultPosition(kListWidth);
    m_split->masterViewController()->setCurrentViewController(m_list.get());
    m_split->detailViewController()->setCurrentViewController(m_pane.get());
    window()->resize(kWidth, kHeight);
    if (show) {
        window()->show();
        repaintNow(window());
        settle();
    }
}

// Defined here because the header only forward-declares the page types, and unique_ptr needs them
// complete to delete them.
QBBenchChatTab::~QBBenchChatTab() {
    // The split's view holds the pages' views.
    m_split.reset();
    m_pane.reset();
    m_list.reset();
}

QWidget* QBBenchChatTab::window() const {
    return m_split->view();
}

void QBBenchChatTab::open(const QList<ConversationPtr>& conversations,
                          const std::function<void()>& afterEach) {
    for (const ConversationPtr& conversation : conversations) {
        m_pane->setupConversation(conversation);
        waitForSync(m_pane->currentChatViewController());
        repaintNow(window());
        settle();
        if (afterEach) {
            afterEach();
        }
    }
}

void QBBenchChatTab::settle() {
    // An event handled in one round may post further ones; the later rounds pick those up.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

void QBBenchChatTab::repaintNow(QWidget* window) {
    // Pending layout requests of all widgets are delivered first, since repaint() paints
    // synchronously and would otherwise show the old geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->repaint();
}
