#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "model/contacts/QBSearchContactItem.h"

class QBAccount;
class QBSearchContactTable;

// One account's facade of the full-text index of people and groups. Updates and deletes run
// synchronously on the caller's thread (the table serialises them on the database queue);
// searches run on the global thread pool and report on the main thread, one item per id, in
// no particular order. The contact manager and the group manager decide what goes in.
class QBSearchContact {
public:
    using Complete = std::function<void(const QList<QBSearchContactItem>& items)>;

    // What a caller that searches on every keystroke adds to a search; both run on the pool.
    struct Options {
        // Asked just before the query runs and again while it runs: false skips or stops it
        // (the completion then gets an empty list), for a search whose answer would be
        // dropped anyway. Called on the pool's thread.
        std::function<bool()> isWanted;
        // Given the items before they are reported, to get ready what showing them needs.
        std::function<void(const QList<QBSearchContactItem>& items)> prepare;
    };

    // Opens the account's database (through the process's database registry).
    explicit QBSearchContact(std::shared_ptr<QBAccount> account);
    // On the given table (tests, or a caller that holds the account's database already).
    QBSearchContact(std::shared_ptr<QBAccount> account,
                    std::shared_ptr<QBSearchContactTable> table);

    // Adds one row.
    void updateItem(const QBSearchContactItem& item);
    // Replaces the rows of the one thing the items belong to; an empty list changes nothing.
    void updateItems(const QList<QBSearchContactItem>& items);
    // Removes the rows of exactly that id and type.
    void deleteItemsWithId(const QString& cid, quint64 type);

    // Contacts and groups whose texts (or ids) hold words beginning with every word typed.
    // Without a completion the search still runs; its result is dropped.
    void searchWithText(const QString& text, Complete complete);
    // The same, contacts only.
    void searchContactsWithText(const QString& text, Complete complete);
    // Either search (contactsOnly), with the options.
    void searchWithText(const QString& text, bool contactsOnly, Complete complete, Options options);

    std::shared_ptr<QBSearchContactTable> searchDb() const;
    void setSearchDb(std::shared_ptr<QBSearchContactTable> searchDb);
    std::shared_ptr<QBAccount> account() const;
    void setAccount(std::shared_ptr<QBAccount> account);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<QBAccount> m_account;
    std::shared_ptr<QBSearchContactTable> m_searchDb;
};
