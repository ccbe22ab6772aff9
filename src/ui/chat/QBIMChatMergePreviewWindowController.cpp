/*
 * Shows one merged record in a dialog that takes its title from the record. openWithMergeMsg
 * builds the window, fills it and shows it through QBModalWindow. When the content reports a
 * nested record through openMergeMsg, openNested closes this window and goes through
 * openWithMergeMsg again, with the environment and conversation kept here for that purpose.
 */
#include "ui/chat/QBIMChatMergePreviewWindowController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"

#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMMergePreviewController.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// What the window is called while its record gives no title.
const QString kWindowNameKey = QStringLiteral("ChatHistory");

}  // namespace

QBIMChatMergePreviewWindowController::QBIMChatMergePreviewWindowController(Environment environment,
                                                                           QWidget* parent)
    : QDialog(parent), m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("QBIMChatMergePreviewWindowController"));
    setAccessibleName(QBLocalized(kWindowNameKey));
    // The default size is also the smallest one: the window can grow but not shrink below it.
    setMinimumSize(mainWindowsDefaultSize());
    resize(mainWindowsDefaultSize());
    QBViewExtension::setBackgroundColor(this, Qt::white);
    m_content = new QBIMMergePreviewController(m_environment, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content->view());
    connect(m_content, &QBIMMergePreviewController::openMergeMsg, this,
            &QBIMChatMergePreviewWindowController::openNested);
}

QBIMChatMergePreviewWindowController::~QBIMChatMergePreviewWindowController() = default;

void QBIMChatMergePreviewWindowController::initWithMergeMsg(const Message& mergeMsg,
                                                            const Conversation& conversation) {
    // Kept because a nested record is opened with the same conversation as its outer one.
    m_conversation = conversation;
    m_content->initWithMergeMsg(mergeMsg, conversation);
    // Read after the content has taken the record, since the title comes from the content's top
    // view.
    const QString title = m_content->topView()->title();
    setWindowTitle(title);
    // An untitled record leaves the window title empty, while the accessible name falls back to
    // the general one.
    setAccessibleName(title.isEmpty() ? QBLocalized(kWindowNameKey) : title);
}

QBIMChatMergePreviewWindowController* QBIMChatMergePreviewWindowController::openWithMergeMsg(
    const Message& mergeMsg, const Conversation& conversation, Environment environment,
    QWidget* over) {
    if (!mergeMsg) {
        return nullptr;
    }
    QWidget* parent = over != nullptr ? over->window() : nullptr;
    auto* window = new QBIMChatMergePreviewWindowController(std::move(environment), parent);
    window->initWithMergeMsg(mergeMsg, conversation);
    window->resize(mainWindowsDefaultSize());
    QBModalWindow::open(window, over);
    return window;
}

void QBIMChatMergePreviewWindowController::openNested(const Message& record) {
    // One preview at a time: this one goes (deleted once it has closed) and the nested record
    // takes its place over the same window.
    QWidget* over = parentWidget();
    // Copied before close(), so that opening the next window reads nothing from the one going
    // away.
    const Environment environment = m_environment;
    const Conversation conversation = m_conversation;
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    openWithMergeMsg(record, conversation, environment, over);
}
