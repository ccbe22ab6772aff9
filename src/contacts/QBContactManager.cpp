/*
 * Reads and changes one account's contacts in three places: the contact table, the shared cache of
 * instances in use, and the search index. Lookups go through the cache to the table and cache the
 * row they read. updateContact shows the usual write: table, then cache, then the search rows made
 * from the contact's texts. Server replies arrive in callbacks that hold a copy of the manager,
 * while directory imports store contacts in bulk and index them in a separate step.
 */
#include "contacts/QBContactManager.h"

#include <QMultiHash>

#include <algorithm>

#include "contacts/QBContactCache.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactJob.h"
#include "contacts/QBSearchContact.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "server/QBContactDetailInfoConfig.h"
#include "server/QBContactEndpoints.h"
#include "server/QBContactsResponse.h"

namespace {

QBError noServerError() {
    return QBError(QBContactManager::kErrorDomain, QBContactManager::kNoServerCode,
                   QStringLiteral("No app-server client for contacts"));
}

// Failure callbacks always run on the main thread, as server callbacks do.
void failLater(const QBContactManager::Failure& failure, const QBError& error) {
    // Logged here so that a failure leaves a trace even when the caller passed no failure block.
    QB_LOG_WARN("net", "contacts: {}", error.text());
    QBCallbackUtils::reportErrorOnMainThread(failure, error);
}

// The last chunk holds the rest: 5 entries at size 2 give chunks of 2, 2 and 1. An empty list
// makes no call, so work never sees an empty chunk. The size must be above 0 or the loop would not
// advance.
template <typename Work>
void forEachChunk(const QStringList& list, qsizetype size, Work work) {
    for (qsizetype start = 0; start < list.size(); start += size) {
        work(list.mid(start, std::min(size, list.size() - start)));
    }
}

}  // namespace

// The account is copied, not moved, into the first argument: the order in which arguments are
// evaluated is not fixed, and a move could empty it before the second one reads it. A null account
// gets an empty context, without database or server client.
QBContactManager::QBContactManager(std::shared_ptr<QBAccount> account)
    : QBContactManager(account,
                       account ? QBContactContext::forAccount(*account) : QBContactContext()) {}

// The later initialisers read m_account and m_context, and members are initialised in the order of
// their declaration, so those two must stay declared ahead of the others.
QBContactManager::QBContactManager(std::shared_ptr<QBAccount> account, QBContactContext context)
    : m_account(std::move(account)),
      m_context(std::move(context)),
      m_contactTable(m_context.database),
      m_departmentTable(m_context.database),
      m_searchTable(m_context.database),
      m_cache(m_context.cacheManager().cacheWithAccount(m_account)),
      m_search(std::make_shared<QBSearchContact>(
          m_account, std::make_shared<QBSearchContactTable>(m_context.database))) {}

QBContactManager::Contact QBContactManager::getContactWithEmail(const QString& email) const {
    if (Contact cached = m_cache->contactWithEmail(email)) {
        return cached;
    }
    const QString stored = m_context.domains.storedAddress(email);
    if (stored != email) {
        if (Contact cached = m_cache->contactWithEmail(stored)) {
            return cached;
        }
    }
    if (Contact row = m_contactTable.getContactModelWithEmail(stored)) {
        // Another thread may have cached this address since the lookups above. Its instance is
        // then returned and this row dropped, so that callers go on sharing one.
        return m_cache->addContactIfAbsent(row);
    }
    if (m_context.domains.isAnonymous(email)) {
        // Made afresh by each call and neither cached nor stored, so two calls give different
        // instances.
        return QBContactModel::contactWithEmail(stored, kAnonymousNickName);
    }
    return nullptr;
}

QBContactManager::Contact QBContactManager::getOrCreateContactWithEmail(const QString& email,
                                                                        const QString& name) {
    if (Contact known = getContactWithEmail(email)) {
        return known;
    }
    Contact contact = QBContactModel::contactWithEmail(email, name);
    // Must precede the caching: it may move the contact's account to the operator's domain, and
    // the cache takes its key from that account.
    insertContact(*contact);
    m_cache->addContact(contact);
    // Does not wait for the server. The reply looks the contact up in the cache, which is why it
    // is cached first, and fills in the details after this method has returned.
    updatePersonalContacts({contact}, nullptr, nullptr);
    return contact;
}

// May change the caller's contact: an account on the corporate domain, in whatever letter case, is
// rewritten before the row is stored. The cache is left to the caller.
void QBContactManager::insertContact(QBContactModel& contact) {
    const QString stored = m_context.domains.storedAddress(contact.account(), true);
    if (stored != contact.account()) {
        contact.setAccount(stored);
    }
    m_contactTable.insertOrReplaceContact(contact);
    replaceSearchItems(contact);
}

void QBContactManager::updateContact(const Contact& contact) {
    if (!contact) {
        return;
    }
    m_contactTable.updateModel(*contact);
    // Replaces an instance already cached but adds none, so updating a contact nobody has looked
    // up does not bring it into the cache.
    m_cache->updateContact(contact);
    replaceSearchItems(*contact);
}

bool QBContactManager::deleteContacts(const Contacts& contacts) {
    for (const Contact& contact : contacts) {
        if (!contact) {
            continue;
        }
        // Set on the caller's own instances, so whoever holds them sees the deletion without
        // reading again.
        contact->setDeleteFlag(true);
        contact->setImportantFlag(false);
        contact->setWeights(0);
        m_cache->removeContactWithEmail(contact->account());
    }
    // The result tells of the table only; the flags and the cache have changed by then, even if
    // this fails.
    return m_contactTable.deleteContacts(contacts);
}

void QBContactManager::addWeight(qint64 weight, const Contact& contact) {
    if (!contact) {
        return;
    }
    // The argument is an increment: a contact at 5 given 2 ends at 7. The search rows need no
    // rewrite because the weight is not among the searchable texts.
    contact->setWeights(contact->weights() + weight);
    m_contactTable.updateWeight(*contact);
}

void QBContactManager::updateImportFlagWithEmail(const QString& email, bool importFlag) {
    if (Contact cached = m_cache->contactWithEmail(email)) {
        cached->setImportantFlag(importFlag);
        // Setting the important flag either way, even to false, also takes back a deletion.
        cached->setDeleteFlag(false);
    }
    m_contactTable.updateImportFlagWithEmail(email, importFlag);
}

void QBContactManager::updateContactWithNoteInfo(const Contact& contact) {
    if (!contact) {
        return;
    }
    m_contactTable.updateContactWithNoteInfo(*contact);
    m_cache->updateContact(contact);
    replaceSearchItems(*contact);
}

void QBContactManager::updateEnterpriseContacts(const Contacts& contacts) {
    // Marking comes first and the given contacts are stored over it, so staff missing from the
    // list stay marked. In the other order the contacts just stored would be marked as well.
    m_contactTable.markEnterpriseStaffAsDeleted(true);
    storeEnterpriseContacts(contacts);
    QStringList emails;
    emails.reserve(contacts.size());
    for (const Contact& contact : contacts) {
        if (contact && !contact->account().isEmpty()) {
            emails.append(contact->account());
        }
    }
    // Has to follow the storing, because the search rows are built from the rows in the table and
    // not from the contacts passed in.
    replaceSearchItemsWithEmails(emails);
}

QBContactManager::Contacts QBContactManager::getImportantAndWeightedContacts() const {
    return m_contactTable.getImportantAndWeightedContactsWithWeight(
        QBContactModel::kFrequentWeight);
}

QBContactManager::Contacts QBContactManager::getPersonalContacts() const {
    return m_contactTable.getPersonalContacts();
}

QBContactManager::Contacts QBContactManager::getContactsWithDomain(const QString& domain) const {
    return m_contactTable.getSameDominContactInfoByDomin(domain);
}

void QBContactManager::updatePersonalContacts(const Contacts& contacts, Success success,
                                              Failure failure) {
    if (!m_context.api) {
        failLater(failure, noServerError());
        return;
    }
    // The callback holds a copy, so the reply can be handled after this manager is gone. The copy
    // points to the same cache.
    QBContactManager self = *this;
    m_context.api->syncContacts(
        contacts, m_account ? m_account->email() : QString(),
        [self, success = std::move(success)](const QBContactsResponse& response) mutable {
            if (response.infos()) {
                for (const QBContactDetailInfo& info : *response.infos()) {
                    // Only contacts in use take the details; those for an address that is not
                    // cached are passed over.
                    if (Contact cached = self.m_cache->contactWithEmail(info.email())) {
                        self.updateQuillboxContactInfo(cached, info);
                    }
                }
            }
            // Runs for every successful reply, also one without details or without a match in the
            // cache.
            if (success) {
                success();
            }
        },
        std::move(failure));
}

void QBContactManager::updateQuillboxContactInfo(const Contact& contact,
                                                 const QBContactDetailInfo& detail) {
    if (!contact) {
        return;
    }
    // Here and in the checks below, null means that no value was given and the old one stays; an
    // empty text that is not null overwrites it.
    if (!detail.company().isNull()) {
        contact->setEnterpriseCompany(detail.company());
    }
    if (!detail.position().isNull()) {
        contact->setPosition(detail.position());
    }
    if (!detail.department().isNull()) {
        contact->setEnterpriseDepartMent(detail.department());
    }
    contact->setQuillaFlag(true);
    if (!detail.checksum().isNull()) {
        contact->setHeadChecksum(detail.checksum());
    }
    contact->setAddress(detail.address());
    // Read after the fields above are set, so that the pinyin is made from the name the contact
    // shows after the change.
    const QString name = contact->displayName();
    contact->setPinyin(QBString::qb_pinyin(name));
    contact->setPinyinFirstChar(QBString::qb_pinyinFirstChar(name));
    updateContact(contact);
}

// The display name must stay last: searchItemsWithModel takes it off the end and treats it
// differently from the others.
QStringList QBContactManager::searchableTexts(const QBContactModel& contact) {
    return {contact.emailNickName(),      contact.quillaNickName(),       contact.noteDisplayName(),
            contact.phoneNumbers(),       contact.notePhoneNumbers(),     contact.note(),
            contact.enterpriseCompany(),  contact.enterpriseDepartMent(), contact.position(),
            contact.enterpriseUserName(), contact.enterpriseWork_phone(), contact.displayName()};
}

// Makes one item for each non-empty text and two for the display name, its full and its short
// pinyin. A contact with a nickname, a phone number and a display name gives four items.
QList<QBSearchContactItem> QBContactManager::searchItemsWithModel(const QBContactModel& contact) {
    const QString cid = contact.account();
    QStringList texts = searchableTexts(contact);
    const QString displayName = texts.takeLast();
    QList<QBSearchContactItem> items;
    // Room for the 11 texts left after the display name is taken off, plus its two pinyin forms.
    items.reserve(texts.size() + 2);
    for (const QString& text : std::as_const(texts)) {
        if (!text.isEmpty()) {
            items.append(QBSearchContactItem(cid, QBSearchContactItem::kContactType, text));
        }
    }
    if (!displayName.isEmpty()) {
        items.append(QBSearchContactItem(cid, QBSearchContactItem::kContactType,
                                         QBString::qb_pinyin(displayName)));
        items.append(QBSearchContactItem(cid, QBSearchContactItem::kContactType,
                                         QBString::qb_pinyinShort(displayName)));
    }
    return items;
}

void QBContactManager::synNewPersonalContactWithEmail(const QString& email, DetailSuccess success,
                                                      Failure failure) {
    if (!m_context.api) {
        failLater(failure, noServerError());
        return;
    }
    QBContactManager self = *this;
    m_context.api->getNewContactInfoWithEmail(
        email, m_account ? m_account->email() : QString(),
        [self](const QString& address) { return self.getContactWithEmail(address); },
        [self, email,
         success = std::move(success)](const QBContactDetailInfoConfig& config) mutable {
            // Looked up when the reply arrives rather than before the request, since the cached
            // instance may have been replaced meanwhile.
            if (Contact contact = self.getContactWithEmail(email)) {
                // The department name comes from the local contact table, not from the reply.
                contact->setEnterpriseDepartMent(
                    self.m_contactTable.fetchEnterpriseBranchNameWithEmail(email));
                self.m_contactTable.updateModel(*contact);
            }
            // Called whether or not a contact was found for the address.
            if (success) {
                success(config);
            }
        },
        std::move(failure));
}

QBContactManager::Contacts QBContactManager::getContacts() const {
    Contacts live;
    // The list is a temporary that lives until the loop ends, so its pointers can be moved out
    // instead of copied.
    for (Contact& contact : m_contactTable.getContacts()) {
        if (!contact->deleteFlag()) {
            live.append(std::move(contact));
        }
    }
    return live;
}

void QBContactManager::updateContactEmailNickName(const QString& name, const QString& email) {
    m_contactTable.updateContactEmailNickName(name, email);
}

QBContactManager::Contacts QBContactManager::getStoredContactsWithEmails(
    const QStringList& emails) const {
    return m_contactTable.getContactsWithEmails(emails);
}

QStringList QBContactManager::getLiveEnterpriseEmails() const {
    return m_contactTable.getLiveEnterpriseEmails();
}

bool QBContactManager::hasLiveEnterpriseContacts() const {
    return m_contactTable.hasLiveEnterpriseContacts();
}

QSet<size_t> QBContactManager::getStoredEmailHashes() const {
    return m_contactTable.getStoredEmailHashes();
}

bool QBContactManager::storeEnterpriseContacts(const Contacts& contacts) {
    return storePreparedContacts(QBContactTable::prepareEnterpriseContacts(contacts));
}

// Entries of prepared.contacts must not be null, as they are dereferenced unchecked. Contacts that
// are not cached yet are not added to the cache, and the search rows are not touched:
// updateEnterpriseContacts rebuilds them afterwards.
bool QBContactManager::storePreparedContacts(const QBContactTable::PreparedContacts& prepared) {
    const bool stored = m_contactTable.insertOrReplacePreparedContacts(prepared);
    for (const Contact& contact : prepared.contacts) {
        // The instance in use stays and takes what was stored, so whoever shows it (a
        // conversation row, a chat title, a bubble) follows the directory's name.
        if (const Contact cached = m_cache->contactWithEmail(contact->account());
            cached && cached != contact) {
            cached->takeDirectoryFields(*contact);
        }
    }
    return stored;
}

QList<QBSearchContactItem> QBContactManager::searchItemsOfContacts(const Contacts& contacts) {
    QList<QBSearchContactItem> items;
    for (const Contact& contact : contacts) {
        // Items are keyed by the account, so a contact without one has nothing to be found under.
        if (contact && !contact->account().isEmpty()) {
            items.append(searchItemsWithModel(*contact));
        }
    }
    return items;
}

QBBulkRows QBContactManager::searchRowsOfContacts(const Contacts& contacts) {
    return QBSearchContactTable::rowsOfItems(searchItemsOfContacts(contacts));
}

bool QBContactManager::addSearchRows(const QBBulkRows& rows) {
    return m_searchTable.insertRows(rows);
}

// Rebuilds the search rows of the given addresses from their stored contacts, one chunk of
// kBatchSize at a time. Table reads and writes stay on the calling thread; only the making of
// items is handed to a job. Returns true when every write succeeded, and also for an empty list.
bool QBContactManager::replaceSearchItemsWithEmails(const QStringList& emails) {
    if (emails.isEmpty()) {
        return true;
    }
    constexpr quint64 kind = QBSearchContactItem::kContactType;
    // Many contacts at once (a directory re-sync): their stored rows are read in one pass and
    // only the rows whose text changed are rewritten. A few: each one's rows are replaced.
    const bool bulk = emails.size() > kBulkReindexThreshold;
    // Read once, before the first write, so that each slice is compared with the rows as they were
    // at the start.
    const QBSearchContactTable::StoredRows stored =
        bulk ? m_searchTable.storedRowsOfIds(QSet<QString>(emails.cbegin(), emails.cend()), kind)
             : QBSearchContactTable::StoredRows();
    struct Slice {
        QStringList ids;
        QList<QBSearchContactItem> items;
    };
    bool ok = true;
    const auto write = [&](const Slice& slice) {
        // The write stands before ok in the condition, so a failed slice does not keep later ones
        // from being written; the result stays false all the same.
        ok = (bulk ? m_searchTable.replaceChangedItems(slice.ids, kind, slice.items, stored)
                   : m_searchTable.updateSearchItems(slice.items)) &&
             ok;
    };
    // Each slice's items are made while the previous slice is written.
    std::unique_ptr<QBContactJob<Slice>> pending;
    forEachChunk(emails, kBatchSize, [&](const QStringList& chunk) {
        Contacts rows = m_contactTable.getContactsWithEmails(chunk);
        // Collects the previous slice before its job is replaced, starts the next job and only
        // then writes. With three chunks, the third pass starts job 3 and writes slice 2, and
        // slice 3 is written after the loop.
        const Slice made = pending ? pending->take() : Slice();
        // The job owns its chunk and rows and uses no member of the manager, so the tables are not
        // used from its thread.
        pending = QBContactJob<Slice>::start([chunk, rows = std::move(rows)] {
            return Slice{chunk, searchItemsOfContacts(rows)};
        });
        // Empty only on the first pass, when there is no earlier slice.
        if (!made.ids.isEmpty()) {
            write(made);
        }
    });
    if (pending) {
        write(pending->take());
    }
    return ok;
}

QHash<QString, QBContactManager::Contact> QBContactManager::lookupContactsWithEmails(
    const QStringList& emails) const {
    // Every address asked for gets an entry; null ones are still to be found.
    QHash<QString, Contact> found;
    found.reserve(emails.size());
    QStringList toRead;
    // Operator-domain address read -> the corporate-domain address it was asked for as.
    QMultiHash<QString, QString> askedAs;
    for (const QString& email : emails) {
        // A repeated address is looked up once.
        if (found.contains(email)) {
            continue;
        }
        Contact contact = m_cache->contactWithEmail(email);
        if (!contact) {
            const QString stored = m_context.domains.storedAddress(email);
            if (stored != email) {
                contact = m_cache->contactWithEmail(stored);
                if (!contact) {
                    askedAs.insert(stored, email);
                    toRead.append(stored);
                }
            } else {
                toRead.append(email);
            }
        }
        found.insert(email, std::move(contact));
    }
    forEachChunk(toRead, kBatchSize, [&](const QStringList& chunk) {
        for (const Contact& cached :
             m_cache->addContactsIfAbsent(m_contactTable.getContactsWithEmails(chunk))) {
            // Rows are matched by their address, not by position, so an address without a row just
            // keeps its null entry.
            const QString email = cached->account();
            const auto asked = found.find(email);
            if (asked != found.end()) {
                *asked = cached;
            }
            // Entries with equal keys are adjacent in the hash, so the loop can stop at the first
            // other key.
            for (auto it = askedAs.constFind(email); it != askedAs.cend() && it.key() == email;
                 ++it) {
                found[it.value()] = cached;
            }
        }
    });
    for (auto it = found.begin(); it != found.end();) {
        if (*it) {
            ++it;
        } else if (m_context.domains.isAnonymous(it.key())) {
            *it = QBContactModel::contactWithEmail(m_context.domains.storedAddress(it.key()),
                                                   kAnonymousNickName);
            ++it;
        } else {
            // erase returns the next entry, so this branch must not advance the iterator again.
            it = found.erase(it);
        }
    }
    return found;
}

void QBContactManager::replaceSearchItems(const QBContactModel& contact) {
    if (contact.account().isEmpty()) {
        return;
    }
    if (m_search) {
        m_search->updateItems(searchItemsWithModel(contact));
    }
}
