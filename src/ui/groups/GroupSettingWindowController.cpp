/*
 * Builds the dialog around the settings content and wires the content's signals to the window.
 * open() creates the dialog, passes the group, conversation and members down through loadGourp,
 * and shows it with QBModalWindow. After that control comes back from the content: a changed group
 * is sent on as the window's own signal, while hide and close requests act on the dialog itself.
 */
#include "ui/groups/GroupSettingWindowController.h"

#include <QVBoxLayout>

#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/kit/QBViewExtension.h"

GroupSettingWindowController::GroupSettingWindowController(Environment environment, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GroupSettingWindowController"));
    setMinimumSize(kMinimumSize);
    resize(mainWindowsDefaultSize());
    QBViewExtension::setBackgroundColor(this, Qt::white);
    m_content = new GroupSettingViewController(std::move(environment), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content->view());
    connect(m_content, &GroupSettingViewController::groupChanged, this,
            &GroupSettingWindowController::groupChanged);
    // Hiding does not trigger WA_DeleteOnClose, so the dialog and its content live on until the
    // close request arrives.
    connect(m_content, &GroupSettingViewController::hideWindow, this, [this] { hide(); });
    // Deferred: the content may be inside one of its own handlers.
    connect(
        m_content, &GroupSettingViewController::closeWindow, this, [this] { close(); },
        Qt::QueuedConnection);
}

GroupSettingWindowController::~GroupSettingWindowController() = default;

void GroupSettingWindowController::loadGourp(const GroupPtr& group,
                                             const ConversationPtr& conversation,
                                             const QList<QBIMGroupMember>& members,
                                             bool isGroupOwner) {
    m_content->loadGourp(group, conversation, members, isGroupOwner);
}

GroupSettingWindowController* GroupSettingWindowController::open(
    const GroupPtr& group, const ConversationPtr& conversation,
    const QList<QBIMGroupMember>& members, bool isGroupOwner, Environment environment,
    QWidget* over) {
    // The group's name is read for the title below, so a null group must stop here.
    if (!group) {
        return nullptr;
    }
    QWidget* parent = over != nullptr ? over->window() : nullptr;
    auto* window = new GroupSettingWindowController(std::move(environment), parent);
    // Closing deletes the window, so a caller that keeps the returned pointer has to track its
    // destruction.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(group->groupName());
    window->loadGourp(group, conversation, members, isGroupOwner);
    window->resize(mainWindowsDefaultSize());
    QBModalWindow::open(window, over);
    return window;
}
