/*
 * Shows one conversation in a pane: a title on top, below it either the blank page or the chat
 * with its input, and a sidebar at the right for groups and single persons. setupConversation
 * drives it: it sets the title, picks the sidebar by conversation type, folds or spreads it by the
 * stored setting, then hands the conversation to the split. Group notifications, name changes and
 * server replies may come later, so they are checked against m_conversation before they touch the
 * title or sidebar. The split, the sidebars and the spread button are made on first need and then
 * reused.
 */
#include "ui/chat/QBIMConversationContainerViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMNotifications.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/chat/QBIMBaseSidebarViewController.h"
#include "ui/chat/QBIMBlankPageViewController.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMSplitViewController.h"
#include "ui/chat/QBInputTextView.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// A conversation marked deleted shows nothing.
constexpr quint64 kDeletedState = 1;

}  // namespace

QBIMConversationContainerViewController::QBIMConversationContainerViewController(QObject* parent)
    : QBBaseViewController(parent),
      m_environment(QBIMChatEnvironment::forCurrentAccount()),
      m_titleFollower(this) {
    observeGroupChanges();
}

QBIMConversationContainerViewController::QBIMConversationContainerViewController(
    QBIMChatEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)), m_titleFollower(this) {
    // The parameter has been moved from by now, so the observers are set up from m_environment.
    observeGroupChanges();
}

QBIMConversationContainerViewController::~QBIMConversationContainerViewController() = default;

// Builds the title, the body and the blank page only. The split joins the stack in splitVC(), the
// sidebar joins m_body in spreadSideBar().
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
    layout->addWidget(m_topView);
    // Under the title: the chat and its input, and at their right the sidebar when placed.
    auto* body = new QWidget(view);
    m_body = new QHBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    layout->addWidget(body, 1);
    // The blank page while no chat is open, else the chat split (the chat above its input).
    m_stack = new QStackedWidget(body);
    // The stretch gives the stack all the width a placed sidebar leaves; once the sidebar is taken
    // out, the chat reaches the right edge.
    m_body->addWidget(m_stack, 1);
    m_blankPageVC = new QBIMBlankPageViewController(this);
    QBViewExtension::setBackgroundColor(m_blankPageVC->view(), style->topViewBackground);
    // The first widget added to a QStackedWidget becomes its current one, so the pane starts on
    // the blank page.
    m_stack->addWidget(m_blankPageVC->view());
    return view;
}

// Only stores the makers and the settings store. A sidebar made earlier stays in use, because
// sidebarFor calls a maker only while it has none kept.
void QBIMConversationContainerViewController::setSidebars(Sidebars sidebars) {
    m_sidebars = std::move(sidebars);
}

// Opens a conversation, or the blank page when it is null or marked deleted. Can be called again
// at any time to switch.
void QBIMConversationContainerViewController::setupConversation(
    const std::shared_ptr<QBIMConversationModel>& conversation) {
    // Loads the view first: the title, the stack and the blank page used below are made in
    // loadView.
    view();
    m_conversation =
        conversation && conversation->state() != kDeletedState ? conversation : nullptr;
    if (!conversation || conversation->state() == kDeletedState) {
        // Tested directly instead of through splitVC(), which would build a whole split just to
        // empty its input.
        if (m_splitVC != nullptr) {
            m_splitVC->inputVC()->setupConversation(nullptr);
        }
        m_titleFollower.stop();
        m_topView->setTitle({});
        m_stack->setCurrentWidget(m_blankPageVC->view());
        // The blank page has no sidebar, not even one folded away to bring back.
        chooseSidebar(nullptr);
        if (m_sidebarSplitBtn != nullptr) {
            m_sidebarSplitBtn->hide();
        }
        return;
    }
    const auto& peer = conversation->peer();
    // Only the single branch starts following again, so without this stop the person shown before
    // could still retitle a group chat.
    m_titleFollower.stop();
    if (conversation->type() == QBIMConversationType::Group) {
        const auto group = std::dynamic_pointer_cast<QBIMGroupModel>(peer);
        m_topView->setTitle(group ? group->groupName() : conversation->peerId());
        chooseSidebar(sidebarFor(m_sidebars.makeGroupSidebar, m_groupSidebarVC));
    } else if (conversation->type() == QBIMConversationType::Single) {
        const auto contact = std::dynamic_pointer_cast<QBContactModel>(peer);
        m_topView->setTitle(contact ? personTitle(*contact) : conversation->peerId());
        // A better name for the person (the directory, their details) retitles the chat.
        const std::weak_ptr<QBContactModel> weakContact = contact;
        // Weak pointers, so that following a name keeps neither the contact nor the conversation
        // alive.
        const std::weak_ptr<QBIMConversationModel> weakConversation = conversation;
        m_titleFollower.follow(contact, [this, weakContact, weakConversation] {
            const auto named = weakContact.lock();
            // The test of m_conversation itself matters: with the blank page open it is null, and
            // an expired weak pointer locks to null too, so the comparison alone would match.
            if (named && m_conversation && m_conversation == weakConversation.lock()) {
                m_topView->setTitle(personTitle(*named));
            }
        });
        chooseSidebar(sidebarFor(m_sidebars.makePersonSidebar, m_personSidebarVC));
    } else {
        m_topView->setTitle(peer ? peer->peerName() : conversation->peerId());
        chooseSidebar(nullptr);
    }
    if (m_sidebarVC != nullptr) {
        m_sidebarVC->setConversationModel(conversation);
    }
    // One setting serves all conversations, so a sidebar folded in one chat stays folded in the
    // next. Without a sidebar both calls just hide the spread button and leave the setting alone.
    if (isFolded()) {
        foldSideBar();
    } else {
        spreadSideBar();
    }
    // The split gets its conversation before it becomes the current page, so coming from the blank
    // page it does not appear with the previous chat.
    splitVC()->setupConversation(conversation);
    m_stack->setCurrentWidget(splitVC()->view());
    if (m_sidebarVC != nullptr) {
        m_sidebarVC->setupWithModel(peer);
    }
}

QString QBIMConversationContainerViewController::personTitle(const QBContactModel& contact) {
    // The person's name and, in brackets of the language in use, the address.
    return QBLocalized(kPersonTitleKey).arg(contact.displayName(), contact.account());
}

// ---- group changes ----

void QBIMConversationContainerViewController::observeGroupChanges() {
    // Without account data there is nothing to observe; the pane still works, but its title does
    // not follow group changes.
    if (!m_environment.data) {
        return;
    }
    // The observer ends with the container (its context).
    m_environment.data->notifications().addObserver(
        QBIMNotifications::kReceiveMessage, this,
        [this](const QBNotification& notification) { receiveMessage(notification); });
    // The title follows the kept group: a rename seen only as its command retitles the chat.
    m_environment.data->notifications().addObserver(
        QBIMNotifications::kGroupUpdated, this, [this](const QBNotification& notification) {
            const auto group = notification.object.value<std::shared_ptr<QBIMGroupModel>>();
            // Compared by group id, as the announced group may be another object than the
            // conversation's peer.
            if (group && m_conversation &&
                m_conversation->type() == QBIMConversationType::Group &&
                m_conversation->peerId() == group->groupId()) {
                m_topView->setTitle(group->groupName());
            }
        });
}

// A tips message in the open group is taken as a sign that the group may have changed, and has it
// fetched again. Other messages and other conversations are ignored.
void QBIMConversationContainerViewController::receiveMessage(const QBNotification& notification) {
    // The variant holds a pointer to the base type and has to be read as that; the cast then drops
    // whatever is not a message.
    const auto message = std::dynamic_pointer_cast<QBIMMessageModel>(
        notification.object.value<std::shared_ptr<QBIMDataModel>>());
    if (!message || !m_conversation || m_conversation->type() != QBIMConversationType::Group ||
        message->type() != QBIMMessageType::Tips || message->peerId() != m_conversation->peerId()) {
        return;
    }
    refreshGroup();
}

void QBIMConversationContainerViewController::refreshGroup() {
    const std::shared_ptr<QBIMConversationModel> conversation = m_conversation;
    const std::shared_ptr<QBIMAccountData> data = m_environment.data;
    if (!conversation || !data || !data->groupMgr()) {
        return;
    }
    // The server's group, not the kept one: the command that changed it may come after its tips
    // line.
    const QPointer<QBIMConversationContainerViewController> self(this);
    data->groupMgr()->updateGroupInfoWithGroupId(
        conversation->peerId(), true,
        [self, conversation](const std::shared_ptr<QBIMGroupModel>& group) {
            // The reply may come after the container is gone or another chat was opened. If group
            // A was asked for and B is open now, A's reply is dropped. The captured pointer keeps
            // A's conversation alive, so its address cannot be reused by a new one. On an error
            // the title and sidebar stay as they are.
            if (!self || !group || self->m_conversation != conversation) {
                return;
            }
            self->m_topView->setTitle(group->groupName());
            if (self->m_sidebarVC != nullptr) {
                // Fetched just now: the sidebar need not ask again.
                self->m_sidebarVC->setupWithFetchedModel(group);
            }
        },
        [](const QBError&) {});
}

// ---- the sidebar ----

QBIMBaseSidebarViewController* QBIMConversationContainerViewController::sidebarFor(
    const Sidebars::Maker& maker, QBIMBaseSidebarViewController*& kept) {
    // kept refers to the caller's member, so the new sidebar is stored there and its fold block is
    // set just once. If the maker gives null, the next call tries again.
    if (kept == nullptr && maker) {
        kept = maker(this);
        if (kept != nullptr) {
            QPointer<QBIMConversationContainerViewController> weakSelf(this);
            kept->setClickFoldBlock([weakSelf] {
                if (weakSelf) {
                    weakSelf->foldSideBar();
                }
            });
        }
    }
    return kept;
}

void QBIMConversationContainerViewController::chooseSidebar(
    QBIMBaseSidebarViewController* sidebar) {
    // The old sidebar must leave the layout before m_sidebarVC changes, since clearSidebarVC works
    // on that member. Going from one group to another keeps the same sidebar in place.
    if (sidebar != m_sidebarVC) {
        clearSidebarVC();
        m_sidebarVC = sidebar;
    }
}

bool QBIMConversationContainerViewController::isSidebarPlaced() const {
    // Asks isViewLoaded first, because view() would load the view merely to answer the question.
    return m_sidebarVC != nullptr && m_sidebarVC->isViewLoaded() &&
           m_body->indexOf(m_sidebarVC->view()) >= 0;
}

// Takes the sidebar off the screen but keeps it chosen. removeWidget leaves it a visible child of
// the body, hence the hide().
void QBIMConversationContainerViewController::clearSidebarVC() {
    if (m_sidebarVC == nullptr || !m_sidebarVC->isViewLoaded()) {
        return;
    }
    QWidget* sidebar = m_sidebarVC->view();
    m_body->removeWidget(sidebar);
    sidebar->hide();
}

void QBIMConversationContainerViewController::spreadSideBar() {
    if (m_sidebarVC == nullptr) {
        sidebarSplitBtn()->hide();
        return;
    }
    QWidget* sidebar = m_sidebarVC->view();
    // The parent tells a first placing from a later one: folding takes the sidebar out of the
    // layout but not away from the body, so this setup is not repeated.
    if (sidebar->parentWidget() != m_body->parentWidget()) {
        // Placed for the first time.
        sidebar->setParent(m_body->parentWidget());
        m_sidebarVC->setupFrame(QRect(0, kFoldButtonTop, kFoldButtonWidth, kFoldButtonHeight));
        m_sidebarVC->setupBackgrounColor(
            QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor);
    }
    // Guards against adding it twice when it is already placed. It is appended after the stack,
    // which puts it at the right.
    if (m_body->indexOf(sidebar) < 0) {
        sidebar->setFixedWidth(kSidebarWidth);
        m_body->addWidget(sidebar);
    }
    sidebar->show();
    sidebarSplitBtn()->hide();
    setFolded(false);
}

void QBIMConversationContainerViewController::foldSideBar() {
    if (m_sidebarVC == nullptr) {
        // Nothing to fold: the setting stays as the person left it.
        if (m_sidebarSplitBtn != nullptr) {
            m_sidebarSplitBtn->hide();
        }
        return;
    }
    clearSidebarVC();
    // Moves a button that already exists; a new one is positioned when sidebarSplitBtn() makes it.
    layoutFoldButton();
    sidebarSplitBtn()->show();
    // The button is a child of the pane outside its layouts and overlaps the body, so it has to be
    // lifted above it.
    sidebarSplitBtn()->raise();
    setFolded(true);
}

void QBIMConversationContainerViewController::clickSidebarSplitBtn() {
    spreadSideBar();
    sidebarSplitBtn()->hide();
}

QBHoverImageButton* QBIMConversationContainerViewController::sidebarSplitBtn() {
    if (m_sidebarSplitBtn == nullptr) {
        m_sidebarSplitBtn = new QBHoverImageButton(kSpreadImage, kSpreadHighlightedImage,
                                                   kSpreadHighlightedImage, kSpreadKey, view());
        m_sidebarSplitBtn->setObjectName(QStringLiteral("qb_sidebarSpread"));
        m_sidebarSplitBtn->setToolTip(QString());
        m_sidebarSplitBtn->setCursor(Qt::PointingHandCursor);
        m_sidebarSplitBtn->hide();
        connect(m_sidebarSplitBtn, &QAbstractButton::clicked, this,
                &QBIMConversationContainerViewController::clickSidebarSplitBtn);
        layoutFoldButton();
    }
    return m_sidebarSplitBtn;
}

// No layout manages the spread button, so it is moved by hand to follow the right edge at each new
// size.
void QBIMConversationContainerViewController::viewDidLayout() {
    layoutFoldButton();
}

void QBIMConversationContainerViewController::layoutFoldButton() {
    if (m_sidebarSplitBtn == nullptr) {
        return;
    }
    // Shown only while folded, when the chat reaches the pane's right edge.
    m_sidebarSplitBtn->setGeometry(view()->width() - kFoldButtonWidth - kSpreadButtonEdgeInset,
                                   QBIMConversationTopView::kHeight + kFoldButtonTop,
                                   kFoldButtonWidth, kFoldButtonHeight);
}

// A value that holds nothing reads as false, which means spread.
bool QBIMConversationContainerViewController::isFolded() const {
    const auto defaults = m_sidebars.defaults ? m_sidebars.defaults : QBUserDefaults::standard();
    return defaults->value(kSideBarIsFoldKey).toBool();
}

void QBIMConversationContainerViewController::setFolded(bool folded) {
    // Must pick the same store as isFolded, or the setting would be written to one place and read
    // from another.
    const auto defaults = m_sidebars.defaults ? m_sidebars.defaults : QBUserDefaults::standard();
    defaults->setValue(kSideBarIsFoldKey, folded);
}

QBIMSplitViewController* QBIMConversationContainerViewController::splitVC() {
    if (m_splitVC == nullptr) {
        // m_stack exists only once the view is loaded. Adding the split does not switch to it;
        // setupConversation does that.
        view();
        m_splitVC = new QBIMSplitViewController(m_environment, this);
        m_stack->addWidget(m_splitVC->view());
    }
    return m_splitVC;
}

// Null while the blank page shows, even if the split still keeps chats from before.
QBIMChatViewController* QBIMConversationContainerViewController::currentChatViewController() const {
    if (m_splitVC == nullptr || m_stack->currentWidget() != m_splitVC->view()) {
        return nullptr;
    }
    return m_splitVC->currentChatVC();
}

const QList<QBIMChatViewController*>&
QBIMConversationContainerViewController::keptChatViewControllers() const {
    // The function returns a reference, so the empty list has to outlive the call.
    static const QList<QBIMChatViewController*> none;
    return m_splitVC != nullptr ? m_splitVC->chatVCs() : none;
}

// Builds the view and the split if needed, so it works before any conversation was opened;
// mergeView relies on this too.
QBIMConversationInputViewController*
QBIMConversationContainerViewController::inputViewController() {
    return splitVC()->inputVC();
}

IMMessageMergeView* QBIMConversationContainerViewController::mergeView() {
    return inputViewController()->mergeView();
}
