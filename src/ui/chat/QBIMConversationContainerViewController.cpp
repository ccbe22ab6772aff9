#include "ui/chat/QBIMConversationContainerViewController.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "im/QBIMAccountData.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// A conversation marked deleted shows nothing.
constexpr quint64 kDeletedState = 1;

}  // namespace

QBIMConversationContainerViewController::QBIMConversationContainerViewController(QObject* parent)
    : QBBaseViewController(parent), m_environment(QBIMChatEnvironment::forCurrentAccount()) {}

QBIMConversationContainerViewController::QBIMConversationContainerViewController(
    QBIMChatEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

QBIMConversationContainerViewController::~QBIMConversationContainerViewController() = default;

QWidget* QBIMConversationContainerViewController::loadView() {
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("QBIMConversationContainerViewController"));
    const auto style = QBThemeManager::sharedManager().currentTheme()->imConversationStyle();
    QBViewExtension::setBackgroundColor(view, style->conversationBackground);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBIMConversationTopView(view);
    m_topView->backBtn()->hide();
    m_topView->hide();
    layout->addWidget(m_topView);
    m_stack = new QStackedWidget(view);
    m_blank = new QWidget(m_stack);
    m_stack->addWidget(m_blank);
    layout->addWidget(m_stack, 1);
    // The input under the chat; in multi-select mode its bar of forward buttons covers it.
    m_input = new QBIMConversationInputViewController(m_environment, this);
    QWidget* input = m_input->view();
    input->hide();
    layout->addWidget(input);
    QPointer<QBIMConversationContainerViewController> weakSelf(this);
    m_input->setOneForwardBlock([weakSelf] {
        if (weakSelf && weakSelf->m_current) {
            weakSelf->m_current->inputViewOneForward();
        }
    });
    m_input->setMergeForwardBlock([weakSelf] {
        if (weakSelf && weakSelf->m_current) {
            weakSelf->m_current->inputViewMergeForward();
        }
    });
    m_input->setDismissViewBlock([weakSelf] {
        if (weakSelf && weakSelf->m_current && weakSelf->m_current->isSelectMsg()) {
            weakSelf->m_current->setIsSelectMsg(false);
        }
    });
    return view;
}

void QBIMConversationContainerViewController::setupConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    view();
    if (!conversation || conversation->state() == kDeletedState) {
        m_input->setupConversation(nullptr);
        m_input->view()->hide();
        m_current = nullptr;
        m_topView->setTitle({});
        m_topView->hide();
        m_stack->setCurrentWidget(m_blank);
        return;
    }
    const auto& peer = conversation->peer();
    m_topView->setTitle(peer ? peer->peerName() : conversation->peerId());
    m_topView->show();
    m_input->setupConversation(conversation);
    m_current = chatViewControllerFor(conversation);
    m_stack->setCurrentWidget(m_current->view());
    m_input->view()->show();
}

QBIMChatViewController* QBIMConversationContainerViewController::chatViewControllerFor(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    const QString id = QString::number(conversation->uid());
    for (QBIMChatViewController* kept : std::as_const(m_kept)) {
        if (kept->fetchConversationId() == id) {
            return kept;
        }
    }
    auto* chat = new QBIMChatViewController(m_environment, this);
    m_stack->addWidget(chat->view());
    QPointer<QBIMChatViewController> weakChat(chat);
    chat->setChatVCSelectBlock([this, weakChat] {
        if (weakChat && weakChat == m_current) {
            weakChat->setIsSelectMsg(true);
            m_input->showMergeView();
        }
    });
    chat->setChatVCQuoteBlock([this, weakChat](const std::shared_ptr<QBIMMessageModel>& message) {
        if (weakChat && weakChat == m_current) {
            m_input->showQuoteMessageView(message);
        }
    });
    chat->setupConversation(conversation);
    m_kept.append(chat);
    if (m_kept.size() > kKeptChatViews) {
        // The oldest made goes, with its model and observers.
        QBIMChatViewController* oldest = m_kept.takeFirst();
        m_stack->removeWidget(oldest->view());
        delete oldest->view();
        delete oldest;
    }
    return chat;
}

IMMessageMergeView* QBIMConversationContainerViewController::mergeView() const {
    return m_input != nullptr ? m_input->mergeView() : nullptr;
}
