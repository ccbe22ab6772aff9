/*
 * Hosts the notice page in a dialog and passes a saved group out to the opener. open() refuses a
 * missing group, creates the window, stores the opener's block, loads the notice and only then
 * shows it. After a save the page first asks the window to close, then calls the block set in
 * loadGroupNotice(), which forwards to m_windowBlock if the window still exists.
 */
#include "ui/groups/GroupNoticeWindowController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/kit/QBViewExtension.h"

GroupNoticeWindowController::GroupNoticeWindowController(Environment environment, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GroupNoticeWindowController"));
    const QString title = QBLocalized(GroupNoticeViewController::kGroupNoticeKey);
    setWindowTitle(title);
    setAccessibleName(title);
    setMinimumSize(kMinimumSize);
    resize(mainWindowsDefaultSize());
    QBViewExtension::setBackgroundColor(this, Qt::white);
    m_content = new GroupNoticeViewController(std::move(environment), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content->view());
    // Cancel, an unchanged text and a finished save all arrive here alike, so the dialog result
    // does not tell them apart; the window block is what reports a save.
    connect(m_content, &GroupNoticeViewController::closeWindow, this, &QWidget::close);
}

GroupNoticeWindowController::~GroupNoticeWindowController() = default;

void GroupNoticeWindowController::loadGroupNotice(const QString& notice, bool isOwner,
                                                  const GroupPtr& group) {
    QPointer<GroupNoticeWindowController> self(this);
    m_content->setVcBlock([self](const GroupPtr& saved) {
        // The window has been asked to close by now, hence the check. m_windowBlock is read at
        // this moment, so setWindowBlock() may come before or after loading.
        if (self && self->m_windowBlock) {
            self->m_windowBlock(saved);
        }
    });
    m_content->loadGroupNotice(notice, isOwner, group);
}

GroupNoticeWindowController* GroupNoticeWindowController::open(const GroupPtr& group, bool isOwner,
                                                               Environment environment,
                                                               QWidget* over,
                                                               GroupBlock windowBlock) {
    if (!group) {
        return nullptr;
    }
    QWidget* parent = over != nullptr ? over->window() : nullptr;
    auto* window = new GroupNoticeWindowController(std::move(environment), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowBlock(std::move(windowBlock));
    window->loadGroupNotice(group->notice(), isOwner, group);
    window->resize(mainWindowsDefaultSize());
    QBModalWindow::open(window, over);
    return window;
}
