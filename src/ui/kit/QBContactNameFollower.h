#pragma once

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>

class QBContactModel;
class QObject;

// Keeps a shown name in step with a contact: after follow(), the refresh runs on the owner's
// (main) thread whenever the contact's display name changes — the directory sync or the
// person's details reply brought a better one — until follow() is called again (a pooled view
// bound to another item), stop() or the owner goes.
class QBContactNameFollower {
public:
    explicit QBContactNameFollower(QObject* owner);
    ~QBContactNameFollower();
    QBContactNameFollower(const QBContactNameFollower&) = delete;
    QBContactNameFollower& operator=(const QBContactNameFollower&) = delete;

    // A null contact follows nobody.
    void follow(const std::shared_ptr<QBContactModel>& contact, std::function<void()> refresh);
    void stop();
    // The contact followed, while it lives.
    std::shared_ptr<QBContactModel> contact() const { return m_contact.lock(); }

private:
    QPointer<QObject> m_owner;
    std::weak_ptr<QBContactModel> m_contact;
    QMetaObject::Connection m_connection;
};
