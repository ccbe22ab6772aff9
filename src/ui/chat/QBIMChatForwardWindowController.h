#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

#include "ui/chat/QBIMChatForwardViewController.h"

class QBIMMessageModel;

// The forward window: a dialog around the forward picker, made for every opening and deleted
// when it closes (the picker closes it once the forward has started or gone to the create-chat
// window; the close button closes it too).
class QBIMChatForwardWindowController : public QDialog {
    Q_OBJECT

public:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<Message>;
    using Environment = QBIMChatForwardViewController::Environment;

    static constexpr QSize mainWindowsDefaultSize() { return {294, 360}; }
    static constexpr QSize kMinimumSize{245, 360};

    explicit QBIMChatForwardWindowController(Environment environment, QWidget* parent = nullptr);
    ~QBIMChatForwardWindowController() override;

    // Hands the chosen messages (in the order chosen), the source (1 one by one, 2 merged) and
    // the peer id of their chat to the content.
    void initWithObject(const Messages& messages, qint64 source, const QString& peerId);

    QBIMChatForwardViewController* contentViewController() const { return m_content; }

    // Opens the picker for the messages chosen in the chat of peerId, application-modal and
    // centred over the window of over (also its parent); it is deleted when it closes. Returns
    // the window, or null without a message. The chat's environment gives the account.
    static QBIMChatForwardWindowController* open(const Messages& messages, qint64 source,
                                                 const QString& peerId,
                                                 const QBIMChatEnvironment& environment,
                                                 QWidget* over);
    static QBIMChatForwardWindowController* open(const Messages& messages, qint64 source,
                                                 const QString& peerId, Environment environment,
                                                 QWidget* over);

private:
    QPointer<QBIMChatForwardViewController> m_content;
};
