#include "ui/chat/QBIMConversationContainerViewController.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBCreateChatRequest.h"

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
    m_mergeView = new IMMessageMergeView(view);
    m_mergeView->setFixedHeight(kMergeBarHeight);
    // The bar's buttons, passed on to the chat shown.
    QPointer<QBIMConversationContainerViewController> weakSelf(this);
    IMMessageMergeViewDelegate delegate;
    delegate.oneForward = [weakSelf] {
        if (weakSelf && weakSelf->m_current) {
            weakSelf->m_current->inputViewOneForward();
        }
    };
    delegate.mergeForward = [weakSelf] {
        if (weakSelf && weakSelf->m_current) {
            weakSelf->m_current->inputViewMergeForward();
        }
    };
    delegate.dismissView = [weakSelf] {
        if (weakSelf) {
            weakSelf->dismissMergeView();
        }
    };
    m_mergeView->setDelegate(std::move(delegate));
    m_mergeView->hide();
    layout->addWidget(m_mergeView);
    // A forward that has started ends multi-select mode.
    QBNotificationCenter& center =
        m_environment.data ? m_environment.data->notifications() : QBNotificationCenter::shared();
    center.addObserver(QBCreateChatRequest::kForwardStartedNotification, this,
                       [this](const QBNotification&) { dismissMergeView(); });
    return view;
}

void QBIMConversationContainerViewController::setupConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    view();
    dismissMergeView();
    if (!conversation || conversation->state() == kDeletedState) {
        m_current = nullptr;
        m_topView->setTitle({});
        m_topView->hide();
        m_stack->setCurrentWidget(m_blank);
        return;
    }
    const auto& peer = conversation->peer();
    m_topView->setTitle(peer ? peer->peerName() : conversation->peerId());
    m_topView->show();
    m_current = chatViewControllerFor(conversation);
    m_stack->setCurrentWidget(m_current->view());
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
            showMergeView();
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

void QBIMConversationContainerViewController::showMergeView() {
    if (m_mergeView != nullptr) {
        m_mergeView->show();
    }
}

void QBIMConversationContainerViewController::dismissMergeView() {
    if (m_mergeView != nullptr) {
        m_mergeView->hide();
    }
    if (m_current && m_current->isSelectMsg()) {
        m_current->setIsSelectMsg(false);
    }
}
