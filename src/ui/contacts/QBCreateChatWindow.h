#pragma once

#include <QDialog>
#include <QPointer>

#include "ui/contacts/QBCreateChatEnvironment.h"
#include "ui/shell/QBCreateChatRequest.h"

class QBContactCreateChatContainerViewController;

// The create-chat window: a dialog around its content, made new for every opening and gone
// when it closes (nothing of it outlives it). Openers reach it through QBCreateChatOpener.
class QBCreateChatWindow : public QDialog {
    Q_OBJECT

public:
    // Until the window is told its job.
    static inline const QString kTitleKey = QBCreateChatRequest::kNewChatTitleKey;

    // The current account's.
    explicit QBCreateChatWindow(QWidget* parent = nullptr);
    explicit QBCreateChatWindow(QBCreateChatEnvironment environment, QWidget* parent = nullptr);
    ~QBCreateChatWindow() override;

    // Hands the opener's job to the content.
    void setupWithRequest(const QBCreateChatRequest& request);
    void setupContacts(const QList<std::shared_ptr<QBContactModel>>& contacts,
                       const std::shared_ptr<QBIMGroupModel>& group, quint32 createType,
                       const QList<std::shared_ptr<QBIMMessageModel>>& messages,
                       const QString& peerId, qint64 sourceFrom);

    QBContactCreateChatContainerViewController* contentViewController() const;

protected:
    // Escape and the close button ask like the cancel button.
    void reject() override;

private:
    // The window says what the chosen people are for: a new chat, a forward or an invitation.
    void showTitleOf(quint32 createType);

    QPointer<QBContactCreateChatContainerViewController> m_content;
    bool m_closing = false;
};
