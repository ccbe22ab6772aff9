/*
 * Stores observers as weak pointers and hands out fresh lists of the live ones, so adding or
 * removing an observer during a notification changes only later rounds.
 */
#include "foundation/QBBaseManager.h"

void QBBaseManager::addObserver(QObject* observer) {
    if (!observer || observers().contains(observer)) {
        return;
    }
    m_observers.append(QPointer<QObject>(observer));
}

void QBBaseManager::removeObserver(QObject* observer) {
    // Entries of destroyed observers are swept out here too; addObserver leaves them in place.
    m_observers.removeIf([observer](const QPointer<QObject>& entry) {
        return entry.isNull() || entry.data() == observer;
    });
}

void QBBaseManager::setObservers(const QList<QObject*>& observers) {
    m_observers.clear();
    for (QObject* observer : observers) {
        addObserver(observer);
    }
}

QList<QObject*> QBBaseManager::observers() const {
    QList<QObject*> live;
    for (const QPointer<QObject>& entry : m_observers) {
        if (!entry.isNull()) {
            live.append(entry.data());
        }
    }
    return live;
}
