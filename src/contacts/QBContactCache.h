#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class QBAccount;
class QBContactModel;

// The contacts of one account that are in use, one instance per address, shared by every
// contact manager of the account (see QBContactCacheManager). Whenever the cache lets an
// instance go (replaced by another or dropped) it marks that instance dirty, so whoever still
// holds it knows a newer one exists. Nothing is evicted by age.
//
// Safe from any thread: one lock guards the map and the active time.
class QBContactCache {
public:
    using Contact = std::shared_ptr<QBContactModel>;

    explicit QBContactCache(std::shared_ptr<QBAccount> account);
    QBContactCache(const QBContactCache&) = delete;
    QBContactCache& operator=(const QBContactCache&) = delete;

    std::shared_ptr<QBAccount> account() const { return m_account; }

    bool hasCache() const;
    // The instance cached for the address, or null. Records the active time.
    Contact contactWithEmail(const QString& email);
    // The contact becomes the entry for its address; a different instance there is marked dirty.
    void addContact(const Contact& contact);
    // Like addContact, unless an instance is cached for the address already: then that one
    // stays and is returned. Two threads reading the same row keep one instance between them.
    Contact addContactIfAbsent(const Contact& contact);
    // addContactIfAbsent for many rows under one lock; the cached instance of each, in order.
    QList<Contact> addContactsIfAbsent(const QList<Contact>& contacts);
    // Replaces a different cached instance of the same address (marking it dirty); a contact
    // whose address is not cached is not added.
    void updateContact(const Contact& contact);
    // Drops the entry of the address, marking it dirty.
    void removeContactWithEmail(const QString& email);
    // Drops every entry, marking each dirty.
    void clearCaches();

    // Time of the last lookup or change; null before the first.
    QDateTime activeTime() const;
    void setActiveTime(const QDateTime& time);
    // A copy of the map.
    QHash<QString, Contact> contacts() const;
    // Replaces the map; entries of the old map that the new one does not hold are marked dirty.
    void setContacts(const QHash<QString, Contact>& contacts);

private:
    void touchLocked();

    const std::shared_ptr<QBAccount> m_account;
    mutable std::mutex m_mutex;
    QHash<QString, Contact> m_contacts;
    QDateTime m_activeTime;
};
