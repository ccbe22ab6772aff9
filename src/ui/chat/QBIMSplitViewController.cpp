#include "ui/chat/QBIMSplitViewController.h"

#include <QStackedLayout>
#include <QWidget>

#include "model/im/QBIMConversationModel.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"

QBIMSplitViewController::QBIMSplitViewController(QBIMChatEnvironment environment, QObject* parent)
    : QBSplitViewController(Qt::Vertical, new QBBaseViewController,
                            new QBIMConversationInputViewController(environment), parent),
      m_environment(std::move(environment)) {
    m_chatContainerVC = firstViewController();
    m_inputVC = static_cast<QBIMConversationInputViewController*>(lastViewController());
}

QBIMSplitViewController::~QBIMSplitViewController() = default;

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
    view();
    switchChatVCWithConversation(conversation);
    m_inputVC->setupConversation(conversation);
}

void QBIMSplitViewController::switchChatVCWithConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    const QString key = QString::number(conversation->uid());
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
        if (m_chatVCs.size() > kKeptChatViews) {
            // The first made goes (showing one again does not move it back), with its model
            // and the observers it holds.
            QBIMChatViewController* oldest = m_chatVCs.takeFirst();
            m_chatsDict.remove(oldest->fetchConversationId());
            chatStack()->removeWidget(oldest->view());
            delete oldest->view();
            delete oldest;
        }
    }
    chatStack()->setCurrentWidget(chat->view());
    m_currentChatVC = chat;
    wireCallbacks(chat);
}

QBIMChatViewController* QBIMSplitViewController::makeChatVC(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    auto* chat = new QBIMChatViewController(m_environment, m_chatContainerVC);
    chatStack()->addWidget(chat->view());
    chat->setupConversation(conversation);
    return chat;
}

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
