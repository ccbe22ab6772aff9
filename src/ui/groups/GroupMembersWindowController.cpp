/*
 * Wraps the member picker in a dialog and turns its signals into a dialog result. The static
 * open() builds the window, marks it for deletion on close, fills the content and shows it through
 * QBModalWindow. From then on the content drives: a changed group is noted in m_changed and passed
 * on, and a close request ends the dialog according to that flag. Both reject() and closeEvent()
 * first ask the content whether it is busy.
 */
#include "ui/groups/GroupMembersWindowController.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/kit/QBViewExtension.h"

GroupMembersWindowController::GroupMembersWindowController(Environment environment, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GroupMembersWindowController"));
    setMinimumSize(kMinimumSize);
    resize(mainWindowsDefaultSize());
    QBViewExtension::setBackgroundColor(this, Qt::white);
    m_content = new GroupMembersViewController(std::move(environment), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content->view());
    connect(m_content, &GroupMembersViewController::groupChanged, this,
            [this](const GroupPtr& group) {
                // Set before the signal goes out, so a listener that leads straight to closeWindow
                // already finds the accepted outcome.
                m_changed = true;
                Q_EMIT groupChanged(group);
            });
    connect(m_content, &GroupMembersViewController::closeWindow, this, [this] {
        if (m_changed) {
            accept();
        } else {
            reject();
        }
    });
}

GroupMembersWindowController::~GroupMembersWindowController() = default;

// QDialog sends Escape here without a close event, so this needs its own busy check beside the one
// in closeEvent().
void GroupMembersWindowController::reject() {
    if (m_content && m_content->isBusy()) {
        return;
    }
    QDialog::reject();
}

void GroupMembersWindowController::closeEvent(QCloseEvent* event) {
    if (m_content && m_content->isBusy()) {
        // Close events start out accepted: returning without ignore() would let Qt hide the window
        // and, with WA_DeleteOnClose, delete it under the running request.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void GroupMembersWindowController::setupConversation(const ConversationPtr& conversation,
                                                     const GroupPtr& group, quint64 operationType,
                                                     const QList<QBIMGroupMember>& members) {
    m_content->setupConversation(conversation, group, operationType, members);
    // Ban, hand-over and removal share the list: the title says which one this is.
    setWindowTitle(QBLocalized(GroupMembersViewController::titleKeyOf(operationType)));
}

GroupMembersWindowController* GroupMembersWindowController::open(
    const ConversationPtr& conversation, const GroupPtr& group, quint64 operationType,
    const QList<QBIMGroupMember>& members, Environment environment, QWidget* over) {
    if (!group) {
        return nullptr;
    }
    QWidget* parent = over != nullptr ? over->window() : nullptr;
    auto* window = new GroupMembersWindowController(std::move(environment), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setupConversation(conversation, group, operationType, members);
    window->resize(mainWindowsDefaultSize());
    QBModalWindow::open(window, over);
    return window;
}
