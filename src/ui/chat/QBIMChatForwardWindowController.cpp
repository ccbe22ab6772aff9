/*
 * Wraps the forward picker in a dialog. The shorter open puts the chat's environment into the
 * picker's own and calls the longer one, which builds the dialog, marks it for deletion on close,
 * hands over the messages and shows it through QBModalWindow. The dialog takes no part in the
 * forwarding: it waits for the picker's closeWindow signal and then closes.
 */
#include "ui/chat/QBIMChatForwardWindowController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/kit/QBViewExtension.h"

QBIMChatForwardWindowController::QBIMChatForwardWindowController(Environment environment,
                                                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("QBIMChatForwardWindowController"));
    const QString title = QBLocalized(QBIMChatForwardViewController::kTitleKey);
    setWindowTitle(title);
    setAccessibleName(title);
    setMinimumSize(kMinimumSize);
    resize(mainWindowsDefaultSize());
    QBViewExtension::setBackgroundColor(this, Qt::white);
    // The dialog is the picker's parent, so both go together.
    m_content = new QBIMChatForwardViewController(std::move(environment), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content->view());
    // With the delete-on-close attribute that open sets, this signal also frees the dialog and the
    // picker in it.
    connect(m_content, &QBIMChatForwardViewController::closeWindow, this, &QWidget::close);
}

QBIMChatForwardWindowController::~QBIMChatForwardWindowController() = default;

void QBIMChatForwardWindowController::initWithObject(const Messages& messages, qint64 source,
                                                     const QString& peerId) {
    m_content->initWithObject(messages, source, peerId);
}

QBIMChatForwardWindowController* QBIMChatForwardWindowController::open(
    const Messages& messages, qint64 source, const QString& peerId,
    const QBIMChatEnvironment& environment, QWidget* over) {
    Environment forward;
    forward.chat = environment;
    return open(messages, source, peerId, std::move(forward), over);
}

QBIMChatForwardWindowController* QBIMChatForwardWindowController::open(const Messages& messages,
                                                                       qint64 source,
                                                                       const QString& peerId,
                                                                       Environment environment,
                                                                       QWidget* over) {
    // Checked before anything is built, so an empty choice leaves no window to clean up.
    if (messages.isEmpty()) {
        return nullptr;
    }
    // The parent is the top-level window, so callers may pass a widget nested inside it.
    QWidget* parent = over != nullptr ? over->window() : nullptr;
    auto* window = new QBIMChatForwardWindowController(std::move(environment), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->initWithObject(messages, source, peerId);
    window->resize(mainWindowsDefaultSize());
    QBModalWindow::open(window, over);
    return window;
}
