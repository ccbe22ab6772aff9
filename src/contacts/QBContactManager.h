#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "contacts/QBContactContext.h"
#include "foundation/QBError.h"
#include "model/contacts/QBSearchContactItem.h"
#include "storage/QBContactTable.h"
#include "storage/QBDepartmentTable.h"
#include "storage/QBSearchContactTable.h"

class QBAccount;
class QBContactCache;
class QBContactDetailInfo;
class QBContactDetailInfoConfig;
class QBContactModel;
class QBSearchContact;

// The one way the rest of the client reads, creates and changes the contacts of an account: the
// Contact table, the account's shared contact cache, the full-text search rows and the server's
// personal-contact list.
//
// A manager is a light handle: make one where it is needed and drop it when done; copies share
// everything. Callable from any thread (pages on the main thread, receive processing on the
// message queue, the directory merge on the pool); table calls are serialised by the account's
// database queue and server callbacks run on the main thread.
class QBContactManager {
public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    using Success = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;
    using DetailSuccess = std::function<void(const QBContactDetailInfoConfig&)>;

    // Mail nickname of the transient contact of an anonymous-account address.
    static inline const QString kAnonymousNickName = QStringLiteral("Anonymous");
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.contacts");
    // No app-server client in the context.
    static constexpr int kNoServerCode = 1;
    // Beyond this many contacts, their stored search rows are read in one pass over the table
    // and compared, instead of one indexed delete and rewrite per contact.
    static constexpr qsizetype kBulkReindexThreshold = 200;
    // Contacts per batch of the batch operations: bounded memory, one transaction each.
    static constexpr qsizetype kBatchSize = 1000;

    // The process's storage, caches, server and deployment domains.
    explicit QBContactManager(std::shared_ptr<QBAccount> account);
    QBContactManager(std::shared_ptr<QBAccount> account, QBContactContext context);

    // The contact of an address in normal form, compared exactly: the cached one; for an address
    // on the corporate domain the one cached under the operator's own domain; the stored row
    // (then cached); for an anonymous-account address a transient contact named
    // kAnonymousNickName (neither stored nor cached); else null.
    Contact getContactWithEmail(const QString& email) const;
    // The known contact, or a new one that is stored, cached, indexed and pushed to the
    // server's personal list (without waiting for the server).
    Contact getOrCreateContactWithEmail(const QString& email, const QString& name);
    // Writes the contact (an address on the corporate domain moves to the operator's own
    // domain first) and replaces its search rows. The cache is not touched.
    void insertContact(QBContactModel& contact);
    void updateContact(const Contact& contact);
    // Soft delete: flags set on the models, entries dropped from the cache, rows kept. False
    // when the rows could not be written.
    bool deleteContacts(const Contacts& contacts);
    void addWeight(qint64 weight, const Contact& contact);
    void updateImportFlagWithEmail(const QString& email, bool importFlag);
    void updateContactWithNoteInfo(const Contact& contact);
    // Makes exactly these directory contacts the live ones: every other directory contact is
    // soft-deleted; these are stored (keeping the user's own fields), dropped from the cache and
    // re-indexed from their rows.
    void updateEnterpriseContacts(const Contacts& contacts);
    // Important, not deleted contacts weighing more than QBContactModel::kFrequentWeight.
    Contacts getImportantAndWeightedContacts() const;
    Contacts getPersonalContacts() const;
    Contacts getContactsWithDomain(const QString& domain) const;
    // Sends the contacts to the server's personal list; the details that come back update the
    // cached instances (others are left alone). Callbacks on the main thread; both optional.
    void updatePersonalContacts(const Contacts& contacts, Success success, Failure failure);
    // Copies a personal-contact detail into the contact, then updateContact.
    void updateQuillboxContactInfo(const Contact& contact, const QBContactDetailInfo& detail);
    // One search item per non-empty searchable field, then the pinyin and initials of the
    // display name.
    static QList<QBSearchContactItem> searchItemsWithModel(const QBContactModel& contact);
    // The items of every contact with an address, in order.
    static QList<QBSearchContactItem> searchItemsOfContacts(const Contacts& contacts);
    // The texts the search rows are made from (the display name last): contacts with equal
    // texts have equal rows.
    static QStringList searchableTexts(const QBContactModel& contact);
    // Fetches the newer detail card (which updates the cached contact), sets the contact's
    // department from the local directory and stores it.
    void synNewPersonalContactWithEmail(const QString& email, DetailSuccess success,
                                        Failure failure);
    // Every contact that is not deleted, in table order.
    Contacts getContacts() const;
    void updateContactEmailNickName(const QString& name, const QString& email);

    // Batch operations of the directory merge, which handles up to every contact at once.
    // Every stored row of these addresses, deleted ones included.
    Contacts getStoredContactsWithEmails(const QStringList& emails) const;
    // Addresses of the live directory contacts.
    QStringList getLiveEnterpriseEmails() const;
    bool hasLiveEnterpriseContacts() const;
    // See QBContactTable::getStoredEmailHashes.
    QSet<size_t> getStoredEmailHashes() const;
    // Stores directory contacts in one transaction (keeping the user's own fields); their
    // cached instances take the stored directory fields in place. Search rows are left to the
    // calls below. The contacts can be made
    // ready first, off the thread that writes (QBContactTable::prepareEnterpriseContacts).
    bool storeEnterpriseContacts(const Contacts& contacts);
    bool storePreparedContacts(const QBContactTable::PreparedContacts& prepared);
    // The search rows of contacts that have none yet, made ready for addSearchRows.
    static QBBulkRows searchRowsOfContacts(const Contacts& contacts);
    // Adds search rows without removing any.
    bool addSearchRows(const QBBulkRows& rows);
    // Rewrites the search rows of these stored contacts from their rows, in batches.
    bool replaceSearchItemsWithEmails(const QStringList& emails);
    // getContactWithEmail for many addresses, reading the rows that are not cached in batches.
    // Addresses without a contact are absent from the result.
    QHash<QString, Contact> lookupContactsWithEmails(const QStringList& emails) const;

    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    const std::shared_ptr<QBContactCache>& cache() const { return m_cache; }
    void setCache(std::shared_ptr<QBContactCache> cache) { m_cache = std::move(cache); }
    const std::shared_ptr<QBSearchContact>& search() const { return m_search; }
    void setSearch(std::shared_ptr<QBSearchContact> search) { m_search = std::move(search); }
    const QBContactContext& context() const { return m_context; }
    QBContactTable& contactTable() { return m_contactTable; }
    QBDepartmentTable& departmentTable() { return m_departmentTable; }
    const QBDepartmentTable& departmentTable() const { return m_departmentTable; }
    QBSearchContactTable& searchTable() { return m_searchTable; }

private:
    void replaceSearchItems(const QBContactModel& contact);

    std::shared_ptr<QBAccount> m_account;
    QBContactContext m_context;
    QBContactTable m_contactTable;
    QBDepartmentTable m_departmentTable;
    QBSearchContactTable m_searchTable;
    std::shared_ptr<QBContactCache> m_cache;
    std::shared_ptr<QBSearchContact> m_search;
};
