#pragma once

#include <QList>

#include <functional>
#include <memory>

class QBBenchChatWorld;
class QBIMConversationContainerViewController;
class QBIMConversationListViewController;
class QBIMConversationModel;
class QBSplitViewController;
class QWidget;

// The chat tab as the main window holds it, for the benchmarks: the conversation list page
// (list-only) and the chat pane in the window's split (1,000x700), the divider where the window
// puts it; and the chats some of the world's conversations hold, opened in turn so that the pane
// keeps a chat view of each.
class QBBenchChatTab {
public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    static constexpr int kListWidth = 300;
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 700;

    // Stores `texts` texts in each of `count` conversations spread over the world's list; the
    // conversations, or an empty list (and a line on stderr) when a store failed.
    static QList<ConversationPtr> storeChats(QBBenchChatWorld& world, int count, int texts);

    // The page and the pane made, in the split; shown when `show` is set (painted, settled).
    QBBenchChatTab(QBBenchChatWorld& world, bool show);
    ~QBBenchChatTab();
    QBBenchChatTab(const QBBenchChatTab&) = delete;
    QBBenchChatTab& operator=(const QBBenchChatTab&) = delete;

    QWidget* window() const;
    QBIMConversationListViewController* list() const { return m_list.get(); }
    QBIMConversationContainerViewController* pane() const { return m_pane.get(); }

    // Opens the pane on each conversation in turn, each until its newest-sync ended and it is
    // painted; then runs `afterEach` (may be empty).
    void open(const QList<ConversationPtr>& conversations, const std::function<void()>& afterEach);

    // Runs the event loop a few turns.
    static void settle();
    // Lays out what waits to be laid out and paints the window now.
    static void repaintNow(QWidget* window);

private:
    std::unique_ptr<QBIMConversationListViewController> m_list;
    std::unique_ptr<QBIMConversationContainerViewController> m_pane;
    std::unique_ptr<QBSplitViewController> m_split;
};
