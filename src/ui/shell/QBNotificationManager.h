#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/QBBaseManager.h"
#include "ui/shell/QBNotificationTransport.h"

class QBNotificationItemProtocol;

// The one object that talks to the desktop's notification service: it shows notifications,
// withdraws them, and passes clicks and inline replies to its observers
// (QBNotificationManagerObserver). Where the server has no inline reply a click on the
// notification is its only action. Without a notification service nothing is shown (logged
// once) and nothing else changes. Main thread only.
class QBNotificationManager : public QBBaseManager {
public:
    // The item's identifier as every delivered notification carries it.
    static inline const QString kIdentifierKey = QStringLiteral("NotificationIdentifier");
    // The reply handed to observers.
    static inline const QString kReplyContentKey = QStringLiteral("content");
    static inline const QString kReplyIdentifierKey = QStringLiteral("identifier");
    // Action keys of the freedesktop protocol and of KDE's inline reply.
    static inline const QString kDefaultAction = QStringLiteral("default");
    static inline const QString kInlineReplyAction = QStringLiteral("inline-reply");
    static inline const QString kBodyMarkupCapability = QStringLiteral("body-markup");
    static inline const QString kInlineReplyCapability = QStringLiteral("inline-reply");
    // Labels (string-table keys).
    static inline const QString kOpenLabelKey = QStringLiteral("NotificationOpen");
    static inline const QString kReplyLabelKey = QStringLiteral("NotificationReply");

    // Over the session bus; made on first use.
    static QBNotificationManager& sharedManager();

    explicit QBNotificationManager(std::unique_ptr<QBNotificationTransport> transport);
    ~QBNotificationManager() override;
    QBNotificationManager(const QBNotificationManager&) = delete;
    QBNotificationManager& operator=(const QBNotificationManager&) = delete;

    // Brings the main window to the front when a notification is clicked; by default the
    // application delegate's main window.
    void setShowMainWindowHandler(std::function<void()> handler) {
        m_showMainWindow = std::move(handler);
    }

    // Shows the item's title, body (plain text) and image. The previous notification stays.
    void sendNotificationWithItem(const QBNotificationItemProtocol& item);
    // Withdraws the first delivered notification that carries this identifier.
    void recallNotificationWithIdentifier(const QString& identifier);
    // Withdraws the last delivered notification (none yet, or withdrawn: nothing).
    void removeLastDeliveredNotification();

    // The server's id of the last delivered notification; 0 before the first.
    uint notification() const { return m_lastId; }
    // Identifiers of the notifications still shown, in delivery order.
    QStringList deliveredIdentifiers() const;

private:
    struct Delivered {
        uint id = 0;
        QString identifier;
    };

    std::optional<QStringList> serverCapabilities();
    void actionInvoked(uint id, const QString& actionKey);
    void replied(uint id, const QString& text);
    void closed(uint id);
    // The delivered notification of that id; null when it is not one of ours.
    const Delivered* find(uint id) const;
    void removeAllDelivered();

    std::unique_ptr<QBNotificationTransport> m_transport;
    std::optional<QStringList> m_capabilities;
    bool m_reportedMissing = false;
    QList<Delivered> m_delivered;
    uint m_lastId = 0;
    std::function<void()> m_showMainWindow;
};
