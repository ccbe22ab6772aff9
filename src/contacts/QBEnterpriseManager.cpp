/*
 * Downloads the enterprise directory of an account, merges it into the stored contacts and branch
 * tables, and answers questions about branches, employees, the leader and single contacts. A sync
 * passes from the server reply to a merge on a pool thread, and its outcome is reported on the
 * main thread. It moves the stored sync time only when everything was written, so an incomplete
 * merge is asked for again. Managers of one database share a mutex that keeps their merges apart.
 * The map of handed-out contacts has its own lock, and a merge updates it so that later lookups
 * return current instances.
 */
#include "contacts/QBEnterpriseManager.h"

#include <QSet>

#include <algorithm>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactCache.h"
#include "contacts/QBContactJob.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"
#include "foundation/QBBackground.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "server/QBContactEndpoints.h"
#include "storage/QBAccountConfigTable.h"
#include "storage/QBDatabaseQueue.h"

namespace {

// One lock per account database, shared by every manager of that account.
std::shared_ptr<std::mutex> directoryMutexFor(const QString& key) {
    // Entries are never removed, so a manager created later for the same key gets the same mutex
    // even when the earlier managers are gone.
    static std::mutex registryMutex;
    static QHash<QString, std::shared_ptr<std::mutex>> registry;
    std::lock_guard lock(registryMutex);
    // A new key gets a null pointer here, which is filled in below. The reference is used only
    // while the registry lock is held, because another insert could move the entry.
    std::shared_ptr<std::mutex>& mutex = registry[key];
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
    }
    return mutex;
}

// The database path comes first because the file is what merges must not write at the same time.
// The address stands in only when there is no database.
QString directoryKey(const QBContactContext& context, const std::shared_ptr<QBAccount>& account) {
    if (context.database) {
        return context.database->path();
    }
    return account ? account->email() : QString();
}

// What a directory merge may change in a stored contact.
struct DirectoryFields {
    QString headChecksum;
    QString company;
    QString userName;
    QString nickName;
    QString mobile;
    QString work;
    QString home;
    QString pinyin;
    QString firstChar;
    qint64 sortId = 0;
    qint64 topId = 0;
    bool companyUser = false;
    bool usesProduct = false;
    bool deleted = false;

    static DirectoryFields of(const QBContactModel& contact) {
        // The values are positional and must follow the order of the members above. A field added
        // to the struct but not here would keep its default on both sides of a comparison, so a
        // change to it alone would not be written.
        return {contact.headChecksum(),
                contact.enterpriseCompany(),
                contact.enterpriseUserName(),
                contact.quillaNickName(),
                contact.enterpriseMobile_phone(),
                contact.enterpriseWork_phone(),
                contact.enterpriseHome_phone(),
                contact.pinyin(),
                contact.pinyinFirstChar(),
                contact.enterpriseSortId(),
                contact.enterpriseTopId(),
                contact.isCompanyUser(),
                contact.quillaFlag(),
                contact.deleteFlag()};
    }
    // Also provides the != that mergeEmployees uses to decide whether a row needs writing.
    // Whatever updateContact can change has to be a member here.
    bool operator==(const DirectoryFields& other) const = default;
};

// The allocator keeps freed memory for reuse by the thread that freed it; after a directory
// merge that is a few hundred megabytes spread over pool threads.
void returnFreedMemory() {
#ifdef __GLIBC__
    // A glibc extension that hands free heap pages back to the system. With other C libraries this
    // function does nothing.
    malloc_trim(0);
#endif
}

// Sync times round-trip exactly: the server compares the one it gets back with its own.
QString timestampText(double seconds) {
    // Seventeen significant digits are enough to read any double back unchanged: 0.1 becomes
    // 0.10000000000000001, which parses to the same value.
    return QString::number(seconds, 'g', 17);
}

// The pinyin and section letter follow the display name; missing ones are filled in.
void refreshPinyin(QBContactModel& contact, const QString& oldName) {
    // Call this after the names are changed, with the display name taken before the change. New
    // contacts pass a null old name, so a non-empty name counts as changed.
    const QString newName = contact.displayName();
    if (newName != oldName || contact.pinyin().isEmpty() || contact.pinyinFirstChar().isEmpty()) {
        contact.setPinyin(QBContactModel::getPinyin(newName));
        contact.setPinyinFirstChar(QBContactModel::getPinYinFirstCharWith(newName));
    }
}

}  // namespace

std::shared_ptr<QBEnterpriseManager> QBEnterpriseManager::create(
    std::shared_ptr<QBAccount> account) {
    // The context is built in its own statement because the next one moves the account away.
    // Within a single call the order of the two arguments would not be fixed.
    QBContactContext context =
        account ? QBContactContext::forAccount(*account) : QBContactContext();
    return create(std::move(account), std::move(context));
}

std::shared_ptr<QBEnterpriseManager> QBEnterpriseManager::create(std::shared_ptr<QBAccount> account,
                                                                 QBContactContext context) {
    // Shared ownership is required: the sync methods call shared_from_this, which throws for an
    // object that no shared_ptr owns.
    return std::make_shared<QBEnterpriseManager>(std::move(account), std::move(context));
}

// The contact manager and the mutex are made from m_account and m_context, so those two must be
// declared before them in the class. Declaration order decides the initialisation, not this list.
QBEnterpriseManager::QBEnterpriseManager(std::shared_ptr<QBAccount> account,
                                         QBContactContext context)
    : m_account(std::move(account)),
      m_context(std::move(context)),
      m_contactMgr(m_account, m_context),
      m_directoryMutex(directoryMutexFor(directoryKey(m_context, m_account))) {
    const QString email = m_account ? m_account->email() : QString();
    if (email.isEmpty()) {
        return;
    }
    // The leader is known before any sync, from the links stored earlier. Looking the contact up
    // can also insert it, so constructing a manager may write to the database.
    if (const auto link = m_contactMgr.departmentTable().getLeaderWithEmail(email)) {
        setLeader(getOrCreateContactWithEmail(link->email(), QString()));
    }
}

QBEnterpriseManager::Contact QBEnterpriseManager::leader() const {
    std::lock_guard lock(m_leaderMutex);
    return m_leader;
}

void QBEnterpriseManager::setLeader(Contact leader) {
    std::lock_guard lock(m_leaderMutex);
    m_leader = std::move(leader);
}

// Where a contact of the same address was already handed out, that instance replaces the one from
// the list. Callers of this method and of getOrCreateContactWithEmail then share one object, and
// the order of the list stays the same.
QBEnterpriseManager::Contacts QBEnterpriseManager::getContacts() const {
    Contacts live = m_contactMgr.getContacts();
    std::lock_guard lock(m_allContactsMutex);
    for (Contact& contact : live) {
        if (const Contact known = m_allContacts.value(contact->account())) {
            contact = known;
        }
    }
    return live;
}

void QBEnterpriseManager::syncEnterpriseContactsWithEmail(const QString& email, double lastUpdated,
                                                          SyncSuccess success, Failure failure) {
    if (!m_context.api) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure),
            QBError(QBContactManager::kErrorDomain, QBContactManager::kNoServerCode,
                    QStringLiteral("No app-server client for the directory")));
        return;
    }
    // Keeps the manager alive until the reply arrives, even if the caller drops it meanwhile.
    std::shared_ptr<QBEnterpriseManager> self = shared_from_this();
    // The failure callback is copied into the reply handler, not moved, because it is also passed
    // on as the last argument. The handler moves its callbacks out, so it serves one reply.
    m_context.api->getEnterpriseContactsWithEmail(
        email, lastUpdated, m_account,
        [self, success = std::move(success), failure](Response response) mutable {
            self->mergeSyncResponse(std::move(response), std::move(success), std::move(failure));
        },
        failure);
}

void QBEnterpriseManager::mergeSyncResponse(Response response, SyncSuccess success,
                                            Failure failure) {
    // A null reply has to be ruled out first, since the next check dereferences it.
    if (!response) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), QBError(QBContactManager::kErrorDomain, kNoReplyCode,
                                        QStringLiteral("The directory download gave no reply")));
        return;
    }
    if (!response->problem().isEmpty()) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure), QBContactEndpoints::malformedDirectoryError(response->problem()));
        return;
    }
    // The merge may take long, so it leaves the calling thread. The response and both callbacks
    // move along with it, and the captured pointer keeps the manager alive until the merge ends.
    QBBackground::startOnPool([self = shared_from_this(), response = std::move(response),
                               success = std::move(success),
                               failure = std::move(failure)]() mutable {
        const bool stored = self->storeSyncResponse(*response);
        QBMainThread::runOnMain([response = std::move(response), success = std::move(success),
                                 failure = std::move(failure), stored,
                                 database = self->m_context.database]() mutable {
            // Either callback may be empty, and calling an empty std::function throws, so each is
            // tested first.
            if (!stored) {
                if (failure) {
                    failure(QBError(QBContactManager::kErrorDomain, kNotStoredCode,
                                    QStringLiteral("The directory could not be stored whole; "
                                                   "the next sync asks for it again")));
                }
            } else if (success) {
                success(response);
            }
            // A count of one means that the success callback kept no copy. If it did, the last
            // holder frees the response and no trim is done here.
            if (response.use_count() == 1) {
                // A whole directory was just parsed and stored: free it off this thread (a
                // hundred thousand models take a noticeable time) and give the memory back.
                QBBackground::startOnPool([response = std::move(response)]() mutable {
                    // The models must be freed before the trim, or there would be nothing to give
                    // back.
                    response.reset();
                    returnFreedMemory();
                });
            }
            // And copy what it wrote into the file now, rather than in whatever write
            // comes next.
            if (database) {
                QBBackground::startOnPool([database] { database->checkpoint(); });
            }
        });
    });
}

bool QBEnterpriseManager::storeSyncResponse(const QBEnterpriseSyncResponse& response) {
    if (!response.problem().isEmpty()) {
        QB_LOG_ERROR("db", "directory sync: an unusable reply is not stored ({})",
                     response.problem());
        return false;
    }
    // Held until the sync time is written, so another manager of this database cannot mix its
    // branches, contacts or time with these. Being declared first, it is released after the
    // bulk-write scope has ended.
    std::lock_guard directory(*m_directoryMutex);
    const QBDatabaseQueue::BulkWrites bulk(m_context.database);
    bool stored = true;
    // A reply without new values skips the merge, and stored stays true, so the sync time still
    // moves on.
    if (response.hasNewValue()) {
        if (response.emplyoeeInfo().isPresent()) {
            stored = mergeEmployees(response);
        }
        // Links the reply does not carry are unchanged: keep the stored ones.
        const QList<QBBranchEmplyoeeInfo> links =
            response.branchEmplyoeeInfo().isPresent()
                ? response.branchEmplyoeeInfo().models()
                : deptTable().getAllEnterpriseBranchEmplyoeeInfo();
        const QList<QBBranchInfo>& branches = response.branchInfo().models();
        // The call stands to the left of && so that branches and links are replaced even after a
        // failed employee merge. The failure still holds back the sync time.
        stored = deptTable().replaceEnterpriseData(branches, links) && stored;
        // This follows the employee merge, so that a leader who is new in this reply can be found
        // among the stored contacts.
        findoutLeaderWithBranchEmployeeInfo(links);
    }
    if (stored) {
        setLastSyncTimestamp(response.syncTimestamp());
    } else {
        QB_LOG_ERROR("db", "directory sync: the reply was not stored whole; the sync time stays");
    }
    return stored;
}

// Merges in slices and returns false if any write failed, but carries on with the rest after a
// failure. The caller must hold the directory mutex.
bool QBEnterpriseManager::mergeEmployees(const QBEnterpriseSyncResponse& response) {
    const QString company = response.companyName();
    const QList<Contact>& employees = response.emplyoeeInfo().models();

    // Each address once: a repeated one keeps its first entry.
    std::vector<bool> repeated(static_cast<size_t>(employees.size()), false);
    // Used twice: to recognise repeated addresses across all slices, and at the end to tell which
    // stored employees are missing from the reply.
    QSet<QString> inReply;
    inReply.reserve(employees.size());
    bool stored = true;
    // Directory contacts the reply does not list are removed at the end (and looked for only
    // if there were any: after the merge, every employee of the reply is one).
    const bool hadEmployees = m_contactMgr.hasLiveEnterpriseContacts();

    // Only addresses with a row are looked up: a read waits for the job's write to end, and
    // on a first sync there is nothing to read.
    QSet<size_t> storedEmails = m_contactMgr.getStoredEmailHashes();

    // New and changed employees, a slice at a time against their stored rows. Each slice is
    // written (its contacts, and the search rows of its new employees) by a job on a pool
    // thread while the next slice is compared, so the database is kept busy.
    QStringList reindex;
    // Holds at most one running job, so one slice is being written while the next is prepared.
    std::unique_ptr<QBContactJob<bool>> writing;
    // The last slice may be shorter. If the batch size were 1000, 2500 employees would give the
    // index ranges 0 to 999, 1000 to 1999 and 2000 to 2499.
    for (qsizetype start = 0; start < employees.size(); start += QBContactManager::kBatchSize) {
        const qsizetype end = std::min(start + QBContactManager::kBatchSize, employees.size());
        QStringList emails;
        for (qsizetype i = start; i < end; ++i) {
            const QString& email = employees.at(i)->account();
            // For the addresses A, B, A the third entry is marked here and skipped by the second
            // loop below, so the first A is the one that counts.
            if (inReply.contains(email)) {
                repeated[static_cast<size_t>(i)] = true;
                continue;
            }
            inReply.insert(email);
            // Two addresses with the same hash only cost a lookup that finds no row. Both sides
            // must hash in the same way, or stored employees would be taken for new ones.
            if (storedEmails.contains(qHash(email))) {
                emails.append(email);
            }
        }
        QHash<QString, Contact> rows;
        // When no address of the slice has a row, the query is skipped, and with it the wait for
        // the write in progress.
        for (Contact& row :
             emails.isEmpty() ? Contacts() : m_contactMgr.getStoredContactsWithEmails(emails)) {
            const QString email = row->account();
            rows.insert(email, std::move(row));
        }
        Contacts toStore;
        Contacts unindexed;
        toStore.reserve(end - start);
        for (qsizetype i = start; i < end; ++i) {
            if (repeated[static_cast<size_t>(i)]) {
                continue;
            }
            const Contact& employee = employees.at(i);
            // Set before the comparison, because updateContact copies the company from the
            // employee to the stored row.
            employee->setEnterpriseCompany(company);
            if (Contact known = rows.value(employee->account())) {
                // A known row (also a soft-deleted one: a returning employee) is updated in
                // place, so the user's own fields and the personal detail stay.
                const QStringList textsBefore = QBContactManager::searchableTexts(*known);
                // Taken before updateContact, which changes the row in place; afterwards the old
                // values are gone.
                const DirectoryFields fieldsBefore = DirectoryFields::of(*known);
                updateContact(*known, *employee);
                // The delete flag is among the compared fields, so a returning employee is written
                // even if nothing else changed.
                known->setDeleteFlag(false);
                if (QBContactManager::searchableTexts(*known) != textsBefore) {
                    // Known contacts already have search rows that need replacing. Their addresses
                    // are collected for one pass at the end, while new employees get their rows
                    // with their slice.
                    reindex.append(known->account());
                }
                // An unchanged row needs no write, and its cached instance stays current.
                if (DirectoryFields::of(*known) != fieldsBefore) {
                    // Moved last, since the account is still needed for the re-index list above.
                    toStore.append(std::move(known));
                }
            } else {
                refreshPinyin(*employee, QString());
                toStore.append(employee);
                unindexed.append(employee);
            }
        }
        // Lets go of the stored models that turned out unchanged before memory is needed for the
        // prepared rows.
        rows.clear();
        // The database is the bottleneck: the rows are made ready here, while the job of the
        // last slice writes, and the next job only binds and writes them.
        QBContactTable::PreparedContacts prepared =
            QBContactTable::prepareEnterpriseContacts(toStore);
        QBBulkRows searchRows = QBContactManager::searchRowsOfContacts(unindexed);
        // Collects the result of the previous slice before the next job starts. take() stands to
        // the left of && so that it is called even after an earlier failure.
        if (writing) {
            stored = writing->take() && stored;
        }
        writing =
            QBContactJob<bool>::start([contacts = m_contactMgr, prepared = std::move(prepared),
                                       searchRows = std::move(searchRows)]() mutable {
                // The result is kept in a variable so that the contacts are written even when the
                // search rows fail. The job works on its own copy of the contact manager, not on
                // this object.
                const bool searchable = contacts.addSearchRows(searchRows);
                return contacts.storePreparedContacts(prepared) && searchable;
            });
        // Only addresses already handed out are replaced. Adding the others would make the map
        // grow to the size of the whole directory.
        std::lock_guard lock(m_allContactsMutex);
        for (const Contact& contact : std::as_const(toStore)) {
            const auto it = m_allContacts.find(contact->account());
            if (it != m_allContacts.end()) {
                *it = contact;
            }
        }
    }
    storedEmails.clear();
    if (hadEmployees) {
        stored = softDeleteEmployeesNotIn(inReply) && stored;
    }
    // The re-index below is the merge's largest moment; these are no longer needed.
    inReply.clear();
    // Null when the reply listed no employees, because the loop then never started a job.
    if (writing) {
        stored = writing->take() && stored;
    }
    return m_contactMgr.replaceSearchItemsWithEmails(reindex) && stored;
}

// Removes the live enterprise contacts whose address is missing from the reply. With an empty set
// that is all of them.
bool QBEnterpriseManager::softDeleteEmployeesNotIn(const QSet<QString>& inReply) {
    QStringList removed;
    for (const QString& email : m_contactMgr.getLiveEnterpriseEmails()) {
        if (!inReply.contains(email)) {
            removed.append(email);
        }
    }
    bool stored = true;
    for (qsizetype start = 0; start < removed.size(); start += QBContactManager::kBatchSize) {
        const qsizetype end = std::min(start + QBContactManager::kBatchSize, removed.size());
        Contacts batch;
        batch.reserve(end - start);
        {
            // Locked only while the batch is gathered, so the delete that follows does not keep
            // contact lookups waiting.
            std::lock_guard lock(m_allContactsMutex);
            for (qsizetype i = start; i < end; ++i) {
                const QString& email = removed.at(i);
                // Taken out of the map, not just read, because liveContactLocked returns what the
                // map holds without looking at the delete flag.
                Contact contact = m_allContacts.take(email);
                if (!contact) {
                    contact = cache()->contactWithEmail(email);
                }
                if (!contact) {
                    // A contact that is in neither the map nor the cache is stood for by a model
                    // with only its address, which saves reading its row.
                    contact = std::make_shared<QBContactModel>();
                    contact->setAccount(email);
                }
                batch.append(std::move(contact));
            }
        }
        stored = m_contactMgr.deleteContacts(batch) && stored;
    }
    return stored;
}

// Finds the account's own link, then the first leader link of the same branch. An account linked
// to branch 1 and later in the list to branch 2 gets the leader of branch 2, because the last own
// link wins.
void QBEnterpriseManager::findoutLeaderWithBranchEmployeeInfo(
    const QList<QBBranchEmplyoeeInfo>& links) {
    const QString email = m_account ? m_account->email() : QString();
    const QBBranchEmplyoeeInfo* own = nullptr;
    for (const QBBranchEmplyoeeInfo& link : links) {
        if (link.email() == email) {
            // Points into the caller's list, so it is valid only as long as that list is
            // unchanged.
            own = &link;
        }
    }
    Contact found;
    if (own) {
        for (const QBBranchEmplyoeeInfo& link : links) {
            if (link.isLeader() && link.branch_id() == own->branch_id()) {
                found = getOrCreateContactWithEmail(link.email(), QString());
                break;
            }
        }
    }
    // Also runs when nothing was found, which clears a leader from an earlier sync.
    setLeader(std::move(found));
}

QBEnterpriseManager::Contacts QBEnterpriseManager::getSameDominContactInfoByDomin(
    const QString& domain) const {
    // These come straight from the contact manager, without the swap for handed-out instances that
    // getContacts makes.
    return m_contactMgr.getContactsWithDomain(domain);
}

// Like the four queries after it, this reads the stored tables on each call and takes none of this
// class's locks.
QList<QBBranchInfo> QBEnterpriseManager::getAllEnterpriseBranchs() const {
    return m_contactMgr.departmentTable().getAllEnterpriseBranch();
}

QList<QBBranchEmplyoeeInfo> QBEnterpriseManager::getAllEnterpriseBranchEmplyoees() const {
    return m_contactMgr.departmentTable().getAllEnterpriseBranchEmplyoeeInfo();
}

int QBEnterpriseManager::getBranchEmplyoeesCountWithBranchId(const QString& branchId) const {
    return m_contactMgr.departmentTable().getBranchEmplyoeesCountWithBranchId(branchId);
}

QList<QBBranchEmplyoeeInfo> QBEnterpriseManager::getEnterpriseBranchEmployeeInfosByBranchId(
    const QString& branchId) const {
    return m_contactMgr.departmentTable().getEnterpriseBranchEmployeeInfosByBranchId(branchId);
}

std::optional<QBBranchInfo> QBEnterpriseManager::getEnterpriseBranchInfoWithBranchId(
    const QString& branchId) const {
    return m_contactMgr.departmentTable().getEnterpriseBranchInfoWithBranchId(branchId);
}

// Copies the directory's fields into a known contact and leaves the others alone. A field added
// here also belongs in DirectoryFields, or a change to it alone would not be saved.
void QBEnterpriseManager::updateContact(QBContactModel& contact, const QBContactModel& other) {
    const QString oldName = contact.displayName();
    // Copied even when null, unlike the texts below.
    contact.setHeadChecksum(other.headChecksum());
    // A text the newer copy does not carry keeps the known value.
    using Getter = QString (QBContactModel::*)() const;
    using Setter = void (QBContactModel::*)(const QString&);
    const std::pair<Getter, Setter> texts[] = {
        {&QBContactModel::enterpriseCompany, &QBContactModel::setEnterpriseCompany},
        {&QBContactModel::enterpriseUserName, &QBContactModel::setEnterpriseUserName},
        {&QBContactModel::quillaNickName, &QBContactModel::setQuillaNickName},
        {&QBContactModel::enterpriseMobile_phone, &QBContactModel::setEnterpriseMobile_phone},
        {&QBContactModel::enterpriseWork_phone, &QBContactModel::setEnterpriseWork_phone},
        {&QBContactModel::enterpriseHome_phone, &QBContactModel::setEnterpriseHome_phone},
    };
    for (const auto& [get, set] : texts) {
        const QString value = (other.*get)();
        // Null means not carried, while an empty text is a real value. A stored mobile number
        // "123" survives a null but is cleared by "".
        if (!value.isNull()) {
            (contact.*set)(value);
        }
    }
    contact.setQuillaFlag(other.quillaFlag());
    contact.setEnterpriseSortId(other.enterpriseSortId());
    contact.setEnterpriseTopId(other.enterpriseTopId());
    // Has to follow the name setters, since it compares the new display name with the one taken at
    // the top.
    refreshPinyin(contact, oldName);
    contact.setIsCompanyUser(true);
}

// The caller must hold m_allContactsMutex. Looks in the map, then the cache, then the table, and
// remembers what it finds, so later calls return the same instance.
QBEnterpriseManager::Contact QBEnterpriseManager::liveContactLocked(const QString& email) {
    if (const Contact known = m_allContacts.value(email)) {
        return known;
    }
    if (email.isEmpty()) {
        return nullptr;
    }
    Contact contact = cache()->contactWithEmail(email);
    if (!contact) {
        contact = m_contactMgr.contactTable().getContactModelWithEmail(email);
    }
    // A soft-deleted contact counts as not found, so it never enters the map from here.
    if (!contact || contact->deleteFlag()) {
        return nullptr;
    }
    m_allContacts.insert(email, contact);
    return contact;
}

QBEnterpriseManager::Contact QBEnterpriseManager::getOrCreateContactWithEmail(const QString& email,
                                                                              const QString& name) {
    // Held from the first lookup to the insert, so two threads asking for the same new address
    // cannot both create it.
    std::lock_guard lock(m_allContactsMutex);
    Contact contact = liveContactLocked(email);
    QString address = email;
    if (!contact) {
        // The address is tried as given first. Only if that fails and its stored form differs is
        // there a second lookup, and a new contact is created under the stored form.
        address = m_context.domains.storedAddress(email);
        if (address != email) {
            contact = liveContactLocked(address);
        }
    }
    // Anonymous addresses get a fresh model with a localised name on each call; it is neither
    // stored nor put in the map.
    if (!contact && email.endsWith(kAnonymousSuffix)) {
        return QBContactModel::contactWithEmail(address, QBLocalized(kAnonymousNameKey));
    }
    if (!contact) {
        contact = QBContactModel::contactWithEmail(address, name);
        // With neither address nor name there is nothing worth storing, so the caller gets a
        // contact that only it knows.
        if (QBString::isBlank(email) && QBString::isBlank(name)) {
            return contact;
        }
        // The user's own contact takes its picture from the account, and a random default colour
        // if the avatar provider offers one.
        if (m_account && address == m_account->email()) {
            if (const auto randomColor = QBContactModel::avatarProvider().randomColor) {
                contact->setHeadDefaultColorStr(randomColor());
            }
            contact->setHeadChecksum(m_account->avatar());
        }
        m_contactMgr.insertContact(*contact);
        // Keyed by the contact's own address. A request in another spelling finds it through the
        // stored form above.
        m_allContacts.insert(contact->account(), contact);
        m_contactMgr.updatePersonalContacts({contact}, nullptr, nullptr);
        return contact;
    }
    // A null name means that the caller knows none, as in the leader lookups, and leaves the
    // nickname alone.
    if (!name.isNull() && name != contact->emailNickName()) {
        // Taken before the nickname changes, so that refreshPinyin can tell whether the displayed
        // name is now different.
        const QString oldName = contact->displayName();
        contact->setEmailNickName(QBString::qb_trim(name));
        refreshPinyin(*contact, oldName);
        m_contactMgr.updateContactEmailNickName(contact->emailNickName(), contact->account());
    }
    return contact;
}

double QBEnterpriseManager::lastSyncTimestamp() const {
    const QString own =
        QBAccountConfigTable(m_context.database).getConfigWithKey(kSyncTimestampKey);
    if (!own.isNull()) {
        bool ok = false;
        const double seconds = own.toDouble(&ok);
        // A stored value that is not a number gives 0 and does not fall back to the
        // installation-wide time.
        return ok ? seconds : 0;
    }
    // The installation-wide time of earlier versions belongs to whichever account synced last;
    // it is only worth sending with a directory that it could describe.
    const double installation =
        m_context.installationSyncTime ? m_context.installationSyncTime() : 0;
    if (installation > 0 && !getAllEnterpriseBranchs().isEmpty()) {
        return installation;
    }
    return 0;
}

void QBEnterpriseManager::setLastSyncTimestamp(double seconds) {
    QBAccountConfigTable(m_context.database)
        .updateConfig(timestampText(seconds), kSyncTimestampKey);
}

// Returns a copy of the map, so the caller can walk it without the lock. The contacts in it are
// still the shared instances.
QHash<QString, QBEnterpriseManager::Contact> QBEnterpriseManager::allContacts() const {
    std::lock_guard lock(m_allContactsMutex);
    return m_allContacts;
}

void QBEnterpriseManager::setAllContacts(const QHash<QString, Contact>& contacts) {
    std::lock_guard lock(m_allContactsMutex);
    m_allContacts = contacts;
}
