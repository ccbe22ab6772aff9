/*
 * Shows notifications through a transport and keeps a list that ties each server id to the
 * caller's identifier. Sending adds an entry; recalling, closing or clicking takes entries out,
 * and what the server reports is matched against the list before observers hear of it. Callers and
 * observers deal only in identifiers, while the transport deals only in ids. Entries are removed
 * before the transport is asked to close them, so a close report that comes back finds nothing
 * left to do.
 */
#include "ui/shell/QBNotificationManager.h"

#include <QVariantMap>

#include <utility>

#include "foundation/QBBoundedName.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationItemProtocol.h"
#include "foundation/QBString.h"
#include "foundation/QBVisibleText.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBDBusNotificationTransport.h"
#include "ui/shell/QBNotificationManagerObserver.h"

QBNotificationManager& QBNotificationManager::sharedManager() {
    // Never destroyed: it holds a bus connection that must not outlive the application object
    // in a destructor run at exit.
    static QBNotificationManager* const manager =
        new QBNotificationManager(std::make_unique<QBDBusNotificationTransport>());
    return *manager;
}

QBNotificationManager::QBNotificationManager(std::unique_ptr<QBNotificationTransport> transport)
    : m_transport(std::move(transport)), m_showMainWindow([] {
          if (AppDelegate* delegate = AppDelegate::shared()) {
              delegate->showMainWindow();
          }
      }) {
    m_transport->setHandlers({
        .actionInvoked = [this](uint id, const QString& key) { actionInvoked(id, key); },
        .replied = [this](uint id, const QString& text) { replied(id, text); },
        .closed = [this](uint id) { closed(id); },
    });
}

QBNotificationManager::~QBNotificationManager() {
    // The handlers capture this object, so they are replaced by empty ones before its members are
    // destroyed.
    m_transport->setHandlers({});
}

std::optional<QStringList> QBNotificationManager::serverCapabilities() {
    // Only an answer is kept. While no service answers, each call asks again, so one that starts
    // later is picked up, but the warning is logged once.
    if (!m_capabilities) {
        m_capabilities = m_transport->capabilities();
        if (!m_capabilities && !m_reportedMissing) {
            m_reportedMissing = true;
            QB_LOG_WARN("notify", "no desktop notification service: notifications are not shown");
        }
    }
    return m_capabilities;
}

void QBNotificationManager::sendNotificationWithItem(const QBNotificationItemProtocol& item) {
    const std::optional<QStringList> capabilities = serverCapabilities();
    if (!capabilities) {
        return;
    }
    QBNotificationTransport::Request request;
    // A peer's name and text: only as much as a row would lay out goes to the server, the
    // name as every name is shown, the text's direction controls closed within it.
    request.title = QBBoundedName::shown(item.title());
    // The text is cut first, then its direction controls are closed, then it is escaped: cutting
    // later could drop a closing control or split an entity. With markup support "a<b" is sent as
    // "a&lt;b".
    const QString body = QBVisibleText::withDirectionClosed(QBBoundedText::prefix(item.subTitle()));
    // Peer text is plain text: a server that reads markup must show it literally.
    request.body = capabilities->contains(kBodyMarkupCapability) ? body.toHtmlEscaped() : body;
    request.image = item.image();
    // The list alternates action key and label, so an action must add both.
    request.actions = QStringList{kDefaultAction, QBLocalized(kOpenLabelKey)};
    if (capabilities->contains(kInlineReplyCapability)) {
        request.actions << kInlineReplyAction << QBLocalized(kReplyLabelKey);
    }
    const uint id = m_transport->notify(request);
    // Zero means that nothing was shown; it is not recorded, and the last id stays with the
    // previous notification.
    if (id == 0) {
        QB_LOG_WARN("notify", "the notification service did not show a notification");
        return;
    }
    m_lastId = id;
    m_delivered.append({id, item.identifier()});
}

void QBNotificationManager::recallNotificationWithIdentifier(const QString& identifier) {
    for (qsizetype i = 0; i < m_delivered.size(); ++i) {
        if (m_delivered[i].identifier == identifier) {
            // Takes the entry out and keeps its id, as the entry is gone by the time the transport
            // is called.
            const uint id = m_delivered.takeAt(i).id;
            m_transport->closeNotification(id);
            return;
        }
    }
}

void QBNotificationManager::removeLastDeliveredNotification() {
    // If the last one was already closed or recalled nothing happens; an earlier notification is
    // not taken in its place.
    if (find(m_lastId)) {
        closed(m_lastId);
        m_transport->closeNotification(m_lastId);
    }
}

QStringList QBNotificationManager::deliveredIdentifiers() const {
    QStringList identifiers;
    for (const Delivered& delivered : m_delivered) {
        identifiers << delivered.identifier;
    }
    return identifiers;
}

const QBNotificationManager::Delivered* QBNotificationManager::find(uint id) const {
    for (const Delivered& delivered : m_delivered) {
        if (delivered.id == id) {
            return &delivered;
        }
    }
    return nullptr;
}

void QBNotificationManager::removeAllDelivered() {
    // The list is emptied before the loop, so a close report arriving during it cannot change what
    // is being walked.
    const QList<Delivered> delivered = std::exchange(m_delivered, {});
    for (const Delivered& entry : delivered) {
        m_transport->closeNotification(entry.id);
    }
}

void QBNotificationManager::actionInvoked(uint id, const QString& actionKey) {
    // The server tells every client of every application's notifications.
    const Delivered* delivered = find(id);
    // Drops ids that are not in the list, keys other than the default action, and entries without
    // an identifier to pass on.
    if (!delivered || actionKey != kDefaultAction || QBString::isBlank(delivered->identifier)) {
        return;
    }
    // Must be a copy: removeAllDelivered destroys the entry that delivered points to.
    const QString identifier = delivered->identifier;
    // One click clears every notification still listed, not just the clicked one.
    removeAllDelivered();
    if (m_showMainWindow) {
        m_showMainWindow();
    }
    notifyObservers<QBNotificationManagerObserver>(
        [&identifier](QBNotificationManagerObserver* observer) {
            observer->didActivateNotificationWithIdentifier(identifier);
        });
}

void QBNotificationManager::replied(uint id, const QString& text) {
    const Delivered* delivered = find(id);
    if (!delivered || QBString::isBlank(delivered->identifier)) {
        return;
    }
    // The map holds its own copy of the identifier, so observers may change the list. A reply
    // leaves the entry in place until it is closed or recalled.
    const QVariantMap reply{{kReplyContentKey, text}, {kReplyIdentifierKey, delivered->identifier}};
    notifyObservers<QBNotificationManagerObserver>(
        [&reply](QBNotificationManagerObserver* observer) {
            observer->didActivateNotificationActivationTypeReplied(reply);
        });
}

void QBNotificationManager::closed(uint id) {
    // Only forgets the entry and does not call the transport; an unknown id, such as another
    // application's, changes nothing.
    for (qsizetype i = 0; i < m_delivered.size(); ++i) {
        if (m_delivered[i].id == id) {
            m_delivered.removeAt(i);
            return;
        }
    }
}
