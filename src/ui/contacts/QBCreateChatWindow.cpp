/*
 * Wraps the create-chat content in a dialog and passes the opener's job on to it. Closing runs
 * through the content: a dismissal asks it to cancel, and its closeWindow signal then ends the
 * dialog as accepted or rejected. The closing flag tells these two stages apart.
 */
#include "ui/contacts/QBCreateChatWindow.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/contacts/QBContactCreateChatContainerViewController.h"

QBCreateChatWindow::QBCreateChatWindow(QWidget* parent)
    : QBCreateChatWindow(QBCreateChatEnvironment::forCurrentAccount(), parent) {}

QBCreateChatWindow::QBCreateChatWindow(QBCreateChatEnvironment environment, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QBLocalized(kTitleKey));
    setAccessibleName(QBLocalized(kTitleKey));
    // The dialog is the content's parent, so the content is destroyed with it.
    m_content = new QBContactCreateChatContainerViewController(std::move(environment), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content->view());
    connect(m_content, &QBContactCreateChatContainerViewController::closeWindow, this,
            [this](bool accepted) {
                // Set before the dialog ends, so a reject() arriving during the close goes
                // straight to QDialog and does not ask the content again.
                m_closing = true;
                if (accepted) {
                    accept();
                } else {
                    QDialog::reject();
                }
            });
}

QBCreateChatWindow::~QBCreateChatWindow() = default;

QBContactCreateChatContainerViewController* QBCreateChatWindow::contentViewController() const {
    return m_content;
}

void QBCreateChatWindow::setupWithRequest(const QBCreateChatRequest& request) {
    // The content gets the job first; the title depends only on the type of creation.
    m_content->setupWithRequest(request);
    showTitleOf(request.createType);
}

void QBCreateChatWindow::showTitleOf(quint32 createType) {
    const QString title = QBLocalized(QBCreateChatRequest::titleKeyOf(createType));
    setWindowTitle(title);
    setAccessibleName(title);
}

void QBCreateChatWindow::setupContacts(const QList<std::shared_ptr<QBContactModel>>& contacts,
                                       const std::shared_ptr<QBIMGroupModel>& group,
                                       quint32 createType,
                                       const QList<std::shared_ptr<QBIMMessageModel>>& messages,
                                       const QString& peerId, qint64 sourceFrom) {
    m_content->setupContacts(contacts, group, createType, messages, peerId, sourceFrom);
    showTitleOf(createType);
}

void QBCreateChatWindow::reject() {
    // The content pointer turns null once the content is destroyed; with nobody left to ask, the
    // dialog simply closes.
    if (m_closing || !m_content) {
        QDialog::reject();
        return;
    }
    // The dialog stays open here until the content emits closeWindow, so the content has the last
    // word on a dismissal.
    m_content->cancel();
}
