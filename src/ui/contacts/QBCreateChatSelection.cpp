/*
 * Holds the picked people twice: a hash by normalised address for quick lookup and a list for the
 * order of picking. Every change updates both, so they hold the same people and the list's size is
 * the count. Clicks and branch ticks go through checks for the user, the locked members and the
 * limit, while preselection skips the first and the last. The picker reads the hash merged with
 * the locked members; a confirm reads the list without the user.
 */
#include "ui/contacts/QBCreateChatSelection.h"

#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"

QString QBCreateChatSelection::keyOf(const QString& address) {
    return QBString::qb_lowercaseStringAndTrim(address);
}

void QBCreateChatSelection::setOwnAddress(const QString& address) {
    m_ownAddress = address;
    m_ownKey = keyOf(address);
}

void QBCreateChatSelection::setLockedAddresses(const QStringList& addresses) {
    // The new list replaces the old one, so addresses locked before but absent now can be picked
    // again.
    m_lockedKeys.clear();
    m_locked.clear();
    for (const QString& address : addresses) {
        const QString key = keyOf(address);
        // Blank addresses and repeats in another case are dropped, so each member is locked once.
        if (key.isEmpty() || m_lockedKeys.contains(key)) {
            continue;
        }
        m_lockedKeys.insert(key);
        // The picker only looks at the keys; a light contact stands for the member.
        auto member = std::make_shared<QBContactModel>();
        member->setAccount(address);
        m_locked.insert(key, member);
        // A member is never invited, also when the opener chose them.
        removeKey(key);
    }
}

bool QBCreateChatSelection::isLocked(const QString& address) const {
    return m_lockedKeys.contains(keyOf(address));
}

bool QBCreateChatSelection::isOwn(const QString& address) const {
    // Until an own address is set the key is empty; without this test a blank address would count
    // as the user.
    return !m_ownKey.isEmpty() && keyOf(address) == m_ownKey;
}

bool QBCreateChatSelection::contains(const QString& address) const {
    return m_selected.contains(keyOf(address));
}

// Callers must have checked that the key is new: the hash would replace an existing entry while
// the list would gain a second one.
void QBCreateChatSelection::add(const Contact& contact, const QString& key) {
    m_selected.insert(key, contact);
    m_contacts.append(contact);
}

void QBCreateChatSelection::removeKey(const QString& key) {
    // The hash answers first, so a key that is not picked costs no walk through the list.
    if (m_selected.remove(key) == 0) {
        return;
    }
    m_contacts.removeIf(
        [&key](const Contact& contact) { return contact && keyOf(contact->account()) == key; });
}

void QBCreateChatSelection::preselect(const Contacts& contacts) {
    for (const Contact& contact : contacts) {
        if (!contact) {
            continue;
        }
        const QString key = keyOf(contact->account());
        // The user's own key is let through here, unlike in the other ways of picking;
        // recipients() leaves the user out later.
        if (key.isEmpty() || m_selected.contains(key) || m_lockedKeys.contains(key)) {
            continue;
        }
        add(contact, key);
    }
}

QBCreateChatSelection::Outcome QBCreateChatSelection::toggle(const Contact& contact) {
    if (!contact) {
        return Outcome::Unchanged;
    }
    const QString key = keyOf(contact->account());
    // The user's own row does nothing; a preselected self goes in the panel.
    if (key.isEmpty() || key == m_ownKey || m_lockedKeys.contains(key)) {
        return Outcome::Unchanged;
    }
    // Comes before the limit test, so a person can be unpicked even when the selection is full or
    // preselection has taken it past the limit.
    if (m_selected.contains(key)) {
        removeKey(key);
        return Outcome::Changed;
    }
    if (!canAdd(1)) {
        return Outcome::OverLimit;
    }
    add(contact, key);
    return Outcome::Changed;
}

bool QBCreateChatSelection::canAdd(qsizetype newPeople) const {
    // The limit itself is allowed: with 498 picked one more fits, with 499 it does not. A negative
    // number counts as zero.
    return m_contacts.size() + qMax<qsizetype>(newPeople, 0) <= kMaxSelectCount;
}

QBCreateChatSelection::Outcome QBCreateChatSelection::selectMany(const Contacts& contacts) {
    // Who would be added, each once: the test counts only them.
    QList<std::pair<QString, Contact>> fresh;
    // Catches a person who appears twice in the given list, whom the selection cannot know yet
    // because nothing is added until the end.
    QSet<QString> seen;
    for (const Contact& contact : contacts) {
        if (!contact) {
            continue;
        }
        const QString key = keyOf(contact->account());
        if (key.isEmpty() || key == m_ownKey || m_lockedKeys.contains(key) ||
            m_selected.contains(key) || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        fresh.append({key, contact});
    }
    if (fresh.isEmpty()) {
        return Outcome::Unchanged;
    }
    // Tested once for the whole group before the first add, so a refusal leaves the selection as
    // it was. With 490 picked, a branch of 20 people of whom 12 are already picked adds 8 and
    // passes, at 498.
    if (!canAdd(fresh.size())) {
        return Outcome::OverLimit;
    }
    for (const auto& [key, contact] : fresh) {
        add(contact, key);
    }
    return Outcome::Changed;
}

QBCreateChatSelection::Outcome QBCreateChatSelection::unselectMany(const Contacts& contacts) {
    QSet<QString> keys;
    for (const Contact& contact : contacts) {
        if (contact) {
            const QString key = keyOf(contact->account());
            // Only picked keys are gathered, so a branch with nobody picked reports no change.
            if (m_selected.contains(key)) {
                keys.insert(key);
            }
        }
    }
    if (keys.isEmpty()) {
        return Outcome::Unchanged;
    }
    for (const QString& key : keys) {
        m_selected.remove(key);
    }
    // One pass over the order, however big the branch.
    m_contacts.removeIf([&keys](const Contact& contact) {
        return contact && keys.contains(keyOf(contact->account()));
    });
    return Outcome::Changed;
}

bool QBCreateChatSelection::remove(const QString& address) {
    const QString key = keyOf(address);
    if (!m_selected.contains(key)) {
        return false;
    }
    removeKey(key);
    return true;
}

QBCreateChatSelection::SelectedContacts QBCreateChatSelection::pickerDict() const {
    if (m_locked.isEmpty()) {
        return m_selected;
    }
    SelectedContacts marked = m_locked;
    // No key is in both hashes: locking removes the person from the picked ones, and every way of
    // picking skips locked keys. The merge therefore overwrites nothing.
    marked.insert(m_selected);
    return marked;
}

QBCreateChatSelection::Contacts QBCreateChatSelection::recipients() const {
    Contacts out;
    out.reserve(m_contacts.size());
    for (const Contact& contact : m_contacts) {
        if (contact && !isOwn(contact->account())) {
            out.append(contact);
        }
    }
    return out;
}
