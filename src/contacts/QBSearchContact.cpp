/*
 * Passes index updates, deletes and searches for one account on to its search table. Each
 * operation copies the table pointer under the mutex and works on the copy with the mutex
 * released, so a long query does not block the setters, and a table replaced meanwhile lives until
 * the operation ends. Writes finish before they return, while the two short searches end in the
 * overload that queues its work on the pool.
 */
#include "contacts/QBSearchContact.h"

#include "model/accounts/QBAccount.h"
#include "foundation/QBBackground.h"
#include "foundation/QBCallbackUtils.h"
#include "storage/QBDatabaseHelper.h"
#include "storage/QBSearchContactTable.h"

namespace {

std::shared_ptr<QBSearchContactTable> tableOfAccount(const std::shared_ptr<QBAccount>& account) {
    std::shared_ptr<QBDatabaseQueue> queue;
    if (account) {
        queue =
            QBDatabaseHelper::shared().queueWithAccount(account->email(), account->dataFolder());
    }
    // Without a database the table answers nothing and stores nothing.
    return std::make_shared<QBSearchContactTable>(queue);
}

}  // namespace

// The account is copied, not moved: m_account is declared before m_searchDb and so initialised
// first, and tableOfAccount still needs the argument after that.
QBSearchContact::QBSearchContact(std::shared_ptr<QBAccount> account)
    : m_account(account), m_searchDb(tableOfAccount(account)) {}

QBSearchContact::QBSearchContact(std::shared_ptr<QBAccount> account,
                                 std::shared_ptr<QBSearchContactTable> table)
    : m_account(std::move(account)), m_searchDb(std::move(table)) {}

void QBSearchContact::updateItem(const QBSearchContactItem& item) {
    // The table is null if the second constructor or setSearchDb was given none; the write is then
    // dropped silently.
    if (const auto table = searchDb()) {
        table->updateSearchItem(item);
    }
}

void QBSearchContact::updateItems(const QList<QBSearchContactItem>& items) {
    if (const auto table = searchDb()) {
        table->updateSearchItems(items);
    }
}

void QBSearchContact::deleteItemsWithId(const QString& cid, quint64 type) {
    if (const auto table = searchDb()) {
        table->deleteItemsById(cid, type);
    }
}

void QBSearchContact::searchWithText(const QString& text, Complete complete) {
    searchWithText(text, false, std::move(complete), {});
}

void QBSearchContact::searchContactsWithText(const QString& text, Complete complete) {
    searchWithText(text, true, std::move(complete), {});
}

void QBSearchContact::searchWithText(const QString& text, bool contactsOnly, Complete complete,
                                     Options options) {
    // The task holds the table, so a facade that goes away meanwhile does not cut it short.
    QBBackground::startOnPool([table = searchDb(), text, contactsOnly,
                               complete = std::move(complete), options = std::move(options)] {
        QList<QBSearchContactItem> items;
        // Without isWanted the query runs whenever there is a table. A null table or an early
        // false skips prepare too, but the empty list is still reported below.
        if (table && (!options.isWanted || options.isWanted())) {
            items = contactsOnly ? table->searchContactsWithText(text, options.isWanted)
                                 : table->searchWithText(text, options.isWanted);
            // Must come before the report, which moves the items away.
            if (options.prepare) {
                options.prepare(items);
            }
        }
        QBCallbackUtils::reportSuccessOnMainThread(complete, std::move(items));
    });
}

std::shared_ptr<QBSearchContactTable> QBSearchContact::searchDb() const {
    std::lock_guard lock(m_mutex);
    return m_searchDb;
}

void QBSearchContact::setSearchDb(std::shared_ptr<QBSearchContactTable> searchDb) {
    std::lock_guard lock(m_mutex);
    m_searchDb = std::move(searchDb);
}

std::shared_ptr<QBAccount> QBSearchContact::account() const {
    std::lock_guard lock(m_mutex);
    return m_account;
}

// Changes the account only; the table in use stays until setSearchDb replaces it.
void QBSearchContact::setAccount(std::shared_ptr<QBAccount> account) {
    std::lock_guard lock(m_mutex);
    m_account = std::move(account);
}
