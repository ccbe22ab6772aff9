/*
 * Maps addresses to shared contact instances under one mutex. The writers differ in who wins when
 * an address is taken: addContact and setContacts favour the new instance, the IfAbsent calls the
 * old one, and updateContact replaces but does not add. Lookups, adds and updates renew the active
 * time, while removing, clearing and replacing the whole map leave it alone.
 */
#include "contacts/QBContactCache.h"

#include <algorithm>

#include "model/contacts/QBContactModel.h"

QBContactCache::QBContactCache(std::shared_ptr<QBAccount> account)
    : m_account(std::move(account)) {}

bool QBContactCache::hasCache() const {
    std::lock_guard lock(m_mutex);
    return !m_contacts.isEmpty();
}

// The caller must already hold m_mutex; std::mutex is not recursive, so it must not be locked
// again here.
void QBContactCache::touchLocked() {
    m_activeTime = QDateTime::currentDateTimeUtc();
}

QBContactCache::Contact QBContactCache::contactWithEmail(const QString& email) {
    std::lock_guard lock(m_mutex);
    touchLocked();
    // value() returns null for an unknown address and, unlike operator[], leaves no empty entry
    // behind.
    return m_contacts.value(email);
}

void QBContactCache::addContact(const Contact& contact) {
    if (!contact) {
        return;
    }
    std::lock_guard lock(m_mutex);
    touchLocked();
    // The key is the contact's account at this moment; changing the account later does not move
    // the entry.
    Contact& entry = m_contacts[contact->account()];
    // Instances are compared by pointer, so adding the cached one again does not mark it dirty.
    if (entry && entry != contact) {
        entry->setIsDirty(true);
    }
    entry = contact;
}

QBContactCache::Contact QBContactCache::addContactIfAbsent(const Contact& contact) {
    if (!contact) {
        return contact;
    }
    std::lock_guard lock(m_mutex);
    touchLocked();
    Contact& entry = m_contacts[contact->account()];
    if (!entry) {
        entry = contact;
    }
    return entry;
}

QList<QBContactCache::Contact> QBContactCache::addContactsIfAbsent(const QList<Contact>& contacts) {
    QList<Contact> cached;
    cached.reserve(contacts.size());
    std::lock_guard lock(m_mutex);
    touchLocked();
    // Room for the batch at once, growing geometrically: reserving just enough for each batch
    // would rehash the whole map once per batch.
    const qsizetype needed = m_contacts.size() + contacts.size();
    if (needed > m_contacts.capacity()) {
        // With a capacity of 100, 90 entries and a batch of 20, needed is 110 and 200 are
        // reserved.
        m_contacts.reserve(std::max(needed, 2 * m_contacts.capacity()));
    }
    for (const Contact& contact : contacts) {
        if (!contact) {
            // Nulls keep their place, so result i belongs to input i.
            cached.append(contact);
            continue;
        }
        // If a batch holds two instances of a new address, the first is cached and returned for
        // both.
        Contact& entry = m_contacts[contact->account()];
        if (!entry) {
            entry = contact;
        }
        cached.append(entry);
    }
    return cached;
}

void QBContactCache::updateContact(const Contact& contact) {
    if (!contact) {
        return;
    }
    std::lock_guard lock(m_mutex);
    touchLocked();
    const auto it = m_contacts.find(contact->account());
    if (it != m_contacts.end() && *it != contact) {
        (*it)->setIsDirty(true);
        *it = contact;
    }
}

void QBContactCache::removeContactWithEmail(const QString& email) {
    std::lock_guard lock(m_mutex);
    const auto it = m_contacts.find(email);
    if (it != m_contacts.end()) {
        (*it)->setIsDirty(true);
        // Erasing invalidates the iterator, so it follows the marking.
        m_contacts.erase(it);
    }
}

void QBContactCache::clearCaches() {
    std::lock_guard lock(m_mutex);
    // The const view keeps the loop from detaching the hash when a copy given out by contacts()
    // still shares its data.
    for (const Contact& contact : std::as_const(m_contacts)) {
        contact->setIsDirty(true);
    }
    m_contacts.clear();
}

QDateTime QBContactCache::activeTime() const {
    std::lock_guard lock(m_mutex);
    return m_activeTime;
}

void QBContactCache::setActiveTime(const QDateTime& time) {
    std::lock_guard lock(m_mutex);
    m_activeTime = time;
}

QHash<QString, QBContactCache::Contact> QBContactCache::contacts() const {
    std::lock_guard lock(m_mutex);
    return m_contacts;
}

void QBContactCache::setContacts(const QHash<QString, Contact>& contacts) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_contacts.cbegin(); it != m_contacts.cend(); ++it) {
        // An address missing from the new map yields null here, which differs from the old
        // instance and so marks it; an instance kept under its address stays as it is.
        if (contacts.value(it.key()) != it.value()) {
            it.value()->setIsDirty(true);
        }
    }
    m_contacts = contacts;
}
