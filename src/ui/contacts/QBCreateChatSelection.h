#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QBContactModel;

// The people picked in the create-chat window: one entry per address (any case), in the order
// they were picked. It also knows two kinds of people who are never picked: the user (a click on
// their own row or a branch tick passes them by) and, when inviting, the group's members (shown
// ticked in the picker, never unticked, never invited). At most kMaxSelectCount people are
// picked by clicks and branch ticks; a branch is counted by the people it would add.
class QBCreateChatSelection {
public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    using SelectedContacts = QHash<QString, Contact>;

    static constexpr qsizetype kMaxSelectCount = 499;

    enum class Outcome {
        // Nothing changed (the user's own row, a member of the group, an empty list).
        Unchanged,
        Changed,
        // Refused whole: it would pass the limit.
        OverLimit,
    };

    static QString keyOf(const QString& address);

    void setOwnAddress(const QString& address);
    const QString& ownAddress() const { return m_ownAddress; }
    // The group's members (inviting): ticked in the picker, never picked.
    void setLockedAddresses(const QStringList& addresses);
    bool isLocked(const QString& address) const;
    bool isOwn(const QString& address) const;

    // Chosen by the opener: kept in order, not counted against the limit.
    void preselect(const Contacts& contacts);
    // A click on a person: picks or unpicks them.
    Outcome toggle(const Contact& contact);
    // Whether a branch that would add this many people not picked yet may be ticked.
    bool canAdd(qsizetype newPeople) const;
    // A branch ticked: everybody not picked yet, or nobody when that passes the limit.
    Outcome selectMany(const Contacts& contacts);
    // A branch unticked: everybody of it that is picked.
    Outcome unselectMany(const Contacts& contacts);
    // Removed in the panel; false when the address was not picked.
    bool remove(const QString& address);

    bool contains(const QString& address) const;
    qsizetype count() const { return m_contacts.size(); }
    bool isEmpty() const { return m_contacts.isEmpty(); }
    // In the order picked.
    const Contacts& contacts() const { return m_contacts; }
    const SelectedContacts& selectedContactDict() const { return m_selected; }
    const SelectedContacts& lockedContactDict() const { return m_locked; }
    // What the picker marks: the picked people and the locked ones.
    SelectedContacts pickerDict() const;
    // Who a confirm reaches: the picked people without the user.
    Contacts recipients() const;

private:
    void add(const Contact& contact, const QString& key);
    void removeKey(const QString& key);

    QString m_ownKey;
    QString m_ownAddress;
    QSet<QString> m_lockedKeys;
    SelectedContacts m_locked;
    SelectedContacts m_selected;
    Contacts m_contacts;
};
