#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/shell/QBSplitViewController.h"

class QBIMChatViewController;
class QBIMConversationInputViewController;
class QBIMConversationModel;
class QStackedLayout;

// The chat area of the chat pane: the open conversation's chat view above the one input that
// serves every conversation, with a divider the user can drag. The chat views of the last
// conversations opened are kept, so switching back shows one as it was left (its place, its
// loaded pages, its live updates); the oldest made goes first once more than kKeptChatViews
// are kept, with its model and observers. A conversation deleted (from the list, or for good
// when its group is dismissed) takes its kept chat view with it: opened again, it starts anew.
// The input's multi-select bar, quote strip and forward buttons always act on the chat view
// shown.
class QBIMSplitViewController : public QBSplitViewController {
    Q_OBJECT

public:
    static constexpr int kKeptChatViews = 20;

    explicit QBIMSplitViewController(QBIMChatEnvironment environment, QObject* parent = nullptr);
    ~QBIMSplitViewController() override;

    // Shows the conversation's chat view and points the input at it. Never null, never a
    // removed conversation: the pane shows its blank page for those.
    void setupConversation(const std::shared_ptr<QBIMConversationModel>& conversation);
    void switchChatVCWithConversation(const std::shared_ptr<QBIMConversationModel>& conversation);

    QBIMConversationInputViewController* inputVC() const { return m_inputVC; }
    // Holds the chat view shown.
    QBBaseViewController* chatContainerVC() const { return m_chatContainerVC; }
    // In the order they were made.
    const QList<QBIMChatViewController*>& chatVCs() const { return m_chatVCs; }
    QBIMChatViewController* currentChatVC() const { return m_currentChatVC; }

    // Drops the kept chat view of the conversation (its row id in decimal), if one is kept; the
    // one shown goes when the pane shows a conversation next.
    void dropChatVC(const QString& conversationId);

private:
    class Listener;

    QBIMChatViewController* makeChatVC(const std::shared_ptr<QBIMConversationModel>& conversation);
    void wireCallbacks(QBIMChatViewController* chat);
    QStackedLayout* chatStack();

    QBIMChatEnvironment m_environment;
    QBBaseViewController* m_chatContainerVC = nullptr;
    QBIMConversationInputViewController* m_inputVC = nullptr;
    QList<QBIMChatViewController*> m_chatVCs;
    // Key: the conversation's row id in decimal.
    QHash<QString, QBIMChatViewController*> m_chatsDict;
    QPointer<QBIMChatViewController> m_currentChatVC;
    QStackedLayout* m_chatStack = nullptr;
    std::shared_ptr<Listener> m_listener;
    // Deleted conversations whose chat view was shown then.
    QSet<QString> m_droppedWhenLeft;
};
