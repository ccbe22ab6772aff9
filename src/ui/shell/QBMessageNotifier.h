#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "ui/shell/QBNotificationManagerObserver.h"

class QBIMAccountData;
class QBIMConversationModel;
class QBIMMessageModel;
struct QBNotification;
class QBNotificationCenter;
class QBNotificationManager;

// Announces the current account's received chat messages as desktop notifications and answers
// them: a message the user did not send, of a conversation that is not muted and not open in
// the active window, is shown with the conversation's name as title and the message's short
// text; its recall withdraws it; a click opens the conversation, an inline reply is sent into
// it. Main thread only.
class QBMessageNotifier : public QObject, public QBNotificationManagerObserver {
    Q_OBJECT

public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    // The current account's IM data; null while no account is signed in.
    using AccountDataSource = std::function<std::shared_ptr<QBIMAccountData>()>;

    // %1: the conversation's row id, %2: the message id.
    static inline const QString kIdentifierFormat = QStringLiteral("%1_%2");

    // Over the shared notification manager, notification centre and IM facade, for the
    // signed-in account; made on first use.
    static QBMessageNotifier& shared();

    QBMessageNotifier(QBNotificationManager& manager, QBNotificationCenter& center,
                      AccountDataSource currentAccountData, QObject* parent = nullptr);
    ~QBMessageNotifier() override;

    // Opens a conversation picked in a notification; by default it is announced with
    // QBIMNotifications::kCreateConversation, as every page opens one.
    void setOpenConversationHandler(std::function<void(const ConversationPtr&)> handler) {
        m_openConversation = std::move(handler);
    }
    // Whether the user is looking at the conversation; by default: its chat is open and one of
    // the application's windows is active.
    void setConversationVisibleHandler(std::function<bool(const ConversationPtr&)> handler) {
        m_conversationVisible = std::move(handler);
    }
    // The picture shown with a message; by default the sender's cached avatar.
    void setImageProvider(std::function<QImage(const MessagePtr&)> provider) {
        m_image = std::move(provider);
    }

    static QString identifierFor(qint64 conversationId, const QString& messageId);

    void didActivateNotificationWithIdentifier(const QString& identifier) override;
    void didActivateNotificationActivationTypeReplied(const QVariantMap& reply) override;

private:
    void receiveMessage(const QBNotification& notification);
    // The current account's conversation named by an identifier; null when there is none.
    ConversationPtr conversationForIdentifier(const QString& identifier) const;
    static QImage cachedAvatar(const MessagePtr& message);

    QBNotificationManager& m_manager;
    QBNotificationCenter& m_center;
    AccountDataSource m_currentAccountData;
    std::function<void(const ConversationPtr&)> m_openConversation;
    std::function<bool(const ConversationPtr&)> m_conversationVisible;
    std::function<QImage(const MessagePtr&)> m_image;
};
