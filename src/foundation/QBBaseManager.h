#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// Base of managers that report to several observers. Observers are held weakly: one that is
// destroyed drops out by itself. Every callback is optional: an observer receives a callback
// only when it implements the observer interface that declares it. Used on the main thread.
class QBBaseManager {
public:
    virtual ~QBBaseManager() = default;

    // Adding an object twice keeps one entry.
    void addObserver(QObject* observer);
    void removeObserver(QObject* observer);
    void setObservers(const QList<QObject*>& observers);
    // The observers still alive, in the order they were added.
    QList<QObject*> observers() const;

protected:
    // Calls fn on every live observer that implements Interface.
    template <typename Interface>
    void notifyObservers(const std::function<void(Interface*)>& fn) const {
        for (QObject* observer : observers()) {
            if (auto* target = dynamic_cast<Interface*>(observer)) {
                fn(target);
            }
        }
    }

private:
    QList<QPointer<QObject>> m_observers;
};
