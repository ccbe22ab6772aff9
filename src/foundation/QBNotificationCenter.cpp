/*
 * Delivers named notifications to registered observers on the main thread. Posting queues a copy
 * of the notification; the later delivery picks the matching observers and calls them in the order
 * they were added. The mutex guards the observer list and the removed marks but is never held
 * while a handler runs, so handlers may add or remove observers.
 */
#include "foundation/QBNotificationCenter.h"

#include <algorithm>

#include "foundation/QBMainThread.h"

QBNotificationCenter& QBNotificationCenter::shared() {
    static QBNotificationCenter* instance = new QBNotificationCenter();  // lives for the process
    return *instance;
}

void QBNotificationCenter::postNotification(const QString& name, const QVariant& object,
                                            const QVariantMap& userInfo) {
    shared().post(name, object, userInfo);
}

QBNotificationCenter::QBNotificationCenter(QObject* parent) : QObject(parent) {}

QBNotificationCenter::~QBNotificationCenter() = default;

QBNotificationCenter::Token QBNotificationCenter::addObserver(const QString& name, QObject* context,
                                                              Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    // Remembered separately because a null QPointer alone cannot tell "no context given" from
    // "context destroyed".
    entry->hasContext = context != nullptr;
    entry->context = context;
    entry->handler = std::move(handler);
    {
        std::lock_guard lock(m_mutex);
        entry->token = m_nextToken++;
        m_entries.push_back(entry);
    }
    if (context) {
        // Removes by token, since the QPointer is already cleared when destroyed is emitted and a
        // search by context would find nothing. The direct connection does it at once, in the
        // destroying thread.
        connect(
            context, &QObject::destroyed, this,
            [this, token = entry->token] { removeObserver(token); }, Qt::DirectConnection);
    }
    return entry->token;
}

void QBNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [token](const auto& entry) { return entry->token == token; });
    if (it != m_entries.end()) {
        (*it)->removed = true;
        m_entries.erase(it);
    }
}

void QBNotificationCenter::removeObserver(QObject* context) {
    // A null context would otherwise match every observer registered without one.
    if (!context) {
        return;
    }
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [context](const auto& entry) {
        if (entry->context.data() == context) {
            entry->removed = true;
            return true;
        }
        return false;
    });
}

void QBNotificationCenter::post(const QString& name, const QVariant& object,
                                const QVariantMap& userInfo) {
    // A center destroyed before the delivery turn drops its pending notifications.
    QBMainThread::runOnMain([center = QPointer<QBNotificationCenter>(this),
                             notification = QBNotification{name, object, userInfo}] {
        if (center) {
            center->deliver(notification);
        }
    });
}

void QBNotificationCenter::deliver(const QBNotification& notification) {
    // Shared pointers keep the entries alive after the lock is released, even if they are removed
    // meanwhile. Observers added by a handler do not get this notification.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries) {
            if (entry->name.isEmpty() || entry->name == notification.name) {
                matching.push_back(entry);
            }
        }
    }
    for (const auto& entry : matching) {
        // An observer removed by an earlier handler of this same delivery is skipped.
        bool skip = false;
        {
            std::lock_guard lock(m_mutex);
            skip = entry->removed || (entry->hasContext && entry->context.isNull());
        }
        if (!skip && entry->handler) {
            entry->handler(notification);
        }
    }
}
