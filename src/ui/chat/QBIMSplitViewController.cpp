/*
 * Keeps a stack of chat views, one for each conversation opened lately, above a single shared
 * input, and swaps which one is on top. setupConversation() is the way in: it picks or makes the
 * chat view, trims the kept ones, rewires the callbacks between chat and input, then points the
 * input at the conversation. m_chatsDict finds a chat view by conversation id and m_chatVCs holds
 * the same ones in order of making, so both change together. A deletion reported by the
 * conversation manager ends in dropChatVC(), which puts off removing the chat view on show until
 * the next switch.
 */
#include "ui/chat/QBIMSplitViewController.h"

#include <QStackedLayout>
#include <QWidget>

#include <utility>

#include "foundation/QBMainThread.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "model/im/QBIMConversationModel.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"

// Hears the conversation manager on whatever thread it reports from; the kept chat view of a
// deleted conversation is dropped on the main thread.
class QBIMSplitViewController::Listener : public QBIMConversationProtocol,
                                          public std::enable_shared_from_this<Listener> {
public:
    explicit Listener(QBIMSplitViewController* split) : m_split(split) {}

    void conversationDidDeleted(
        const std::shared_ptr<QBIMConversationModel>& conversation) override {
        if (!conversation) {
            return;
        }
        // The id is copied out here, so the queued call carries a string and a weak pointer and
        // keeps neither the model nor the listener alive.
        const QString key = QString::number(conversation->uid());
        const std::weak_ptr<Listener> weak = weak_from_this();
        QBMainThread::runOnMain([weak, key] {
            const auto self = weak.lock();
            if (self && self->m_split) {
                self->m_split->dropChatVC(key);
            }
        });
    }

private:
    // Read on the main thread only, where the pane dies.
    const QPointer<QBIMSplitViewController> m_split;
};

// The base is initialised before the members, so the input controller gets the environment while
// it is still full; the move into m_environment comes after.
QBIMSplitViewController::QBIMSplitViewController(QBIMChatEnvironment environment, QObject* parent)
    : QBSplitViewController(Qt::Vertical, new QBBaseViewController,
                            new QBIMConversationInputViewController(environment), parent),
      m_environment(std::move(environment)) {
    m_chatContainerVC = firstViewController();
    m_inputVC = static_cast<QBIMConversationInputViewController*>(lastViewController());
    if (m_environment.data) {
        if (const auto conversations = m_environment.data->conversationMgr()) {
            // It has to be made by make_shared: weak_from_this() in the listener gives an empty
            // pointer without an owning shared_ptr.
            m_listener = std::make_shared<Listener>(this);
            conversations->addObserver(m_listener);
        }
    }
}

QBIMSplitViewController::~QBIMSplitViewController() {
    if (m_listener && m_environment.data) {
        if (const auto conversations = m_environment.data->conversationMgr()) {
            conversations->removeObserver(m_listener.get());
        }
    }
}

QStackedLayout* QBIMSplitViewController::chatStack() {
    if (m_chatStack == nullptr) {
        QWidget* container = m_chatContainerVC->view();
        container->setObjectName(QStringLiteral("qb_chatContainer"));
        m_chatStack = new QStackedLayout(container);
        m_chatStack->setContentsMargins(0, 0, 0, 0);
    }
    return m_chatStack;
}

void QBIMSplitViewController::setupConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    if (!conversation) {
        return;
    }
    // The result is not used; the call makes sure view() has run before the chat view and the
    // input are set up.
    view();
    switchChatVCWithConversation(conversation);
    m_inputVC->setupConversation(conversation);
}

void QBIMSplitViewController::switchChatVCWithConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    const QString key = QString::number(conversation->uid());
    if (!m_droppedWhenLeft.isEmpty()) {
        // A deleted conversation opened again starts anew.
        m_currentChatVC = nullptr;
        // The set is emptied first, and with m_currentChatVC null dropChatVC() deletes instead of
        // putting the id back into the set.
        for (const QString& dropped : std::exchange(m_droppedWhenLeft, {})) {
            dropChatVC(dropped);
        }
    }
    if (m_currentChatVC && m_currentChatVC->fetchConversationId() != key &&
        m_currentChatVC->isSelectMsg()) {
        // The multi-select bar goes with the chat left; so does its mode, or the chat would
        // come back with marks and no bar to act on them.
        m_currentChatVC->setIsSelectMsg(false);
    }
    QBIMChatViewController* chat = m_chatsDict.value(key);
    if (chat == nullptr) {
        chat = makeChatVC(conversation);
        m_chatsDict.insert(key, chat);
        m_chatVCs.append(chat);
        // m_currentChatVC still names the chat being left. When that is also the first made,
        // dropChatVC() only marks it, so 21 stay kept until the next switch.
        if (m_chatVCs.size() > kKeptChatViews) {
            // The first made goes (showing one again does not move it back), with its model
            // and the observers it holds.
            dropChatVC(m_chatVCs.first()->fetchConversationId());
        }
    }
    chatStack()->setCurrentWidget(chat->view());
    m_currentChatVC = chat;
    wireCallbacks(chat);
}

void QBIMSplitViewController::dropChatVC(const QString& conversationId) {
    QBIMChatViewController* chat = m_chatsDict.value(conversationId);
    if (chat == nullptr) {
        return;
    }
    if (chat == m_currentChatVC) {
        // Shown now: it goes when the pane shows a conversation next.
        m_droppedWhenLeft.insert(conversationId);
        return;
    }
    m_chatsDict.remove(conversationId);
    m_chatVCs.removeOne(chat);
    // The view leaves the stack and dies before its controller, which is still needed to reach it.
    chatStack()->removeWidget(chat->view());
    delete chat->view();
    delete chat;
}

QBIMChatViewController* QBIMSplitViewController::makeChatVC(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    auto* chat = new QBIMChatViewController(m_environment, m_chatContainerVC);
    chatStack()->addWidget(chat->view());
    chat->setupConversation(conversation);
    return chat;
}

// The input holds one set of callbacks for all chats, so setting them again at each switch
// replaces equal ones. Selecting in the chat opens the input's merge view, and dismissing that
// view ends the chat's select mode.
void QBIMSplitViewController::wireCallbacks(QBIMChatViewController* chat) {
    // Each acts on the chat view shown when it runs.
    QPointer<QBIMSplitViewController> weakSelf(this);
    chat->setChatVCSelectBlock([weakSelf] {
        if (weakSelf && weakSelf->m_currentChatVC) {
            weakSelf->m_currentChatVC->setIsSelectMsg(true);
            weakSelf->m_inputVC->showMergeView();
        }
    });
    chat->setChatVCQuoteBlock([weakSelf](const std::shared_ptr<QBIMMessageModel>& message) {
        if (weakSelf) {
            weakSelf->m_inputVC->showQuoteMessageView(message);
        }
    });
    m_inputVC->setDismissViewBlock([weakSelf] {
        if (weakSelf && weakSelf->m_currentChatVC && weakSelf->m_currentChatVC->isSelectMsg()) {
            weakSelf->m_currentChatVC->setIsSelectMsg(false);
        }
    });
    m_inputVC->setOneForwardBlock([weakSelf] {
        if (weakSelf && weakSelf->m_currentChatVC) {
            weakSelf->m_currentChatVC->inputViewOneForward();
        }
    });
    m_inputVC->setMergeForwardBlock([weakSelf] {
        if (weakSelf && weakSelf->m_currentChatVC) {
            weakSelf->m_currentChatVC->inputViewMergeForward();
        }
    });
}
