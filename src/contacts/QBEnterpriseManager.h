#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "contacts/QBContactContext.h"
#include "contacts/QBContactManager.h"
#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"
#include "foundation/QBError.h"
#include "storage/QBDepartmentTable.h"

class QBAccount;
class QBContactCache;
class QBContactModel;
class QBEnterpriseSyncResponse;

// The enterprise directory of one account: brings the local copy (directory contacts, branches,
// employee-in-branch links) up to date from the app server and answers questions about it,
// among them the leader of the user's branch.
//
// A merge compares the reply with the stored rows a slice at a time, so it never holds the old
// and the new directory side by side, and writes one transaction per slice. The sync time is
// kept per account and written only once the reply has been stored. A reply without "users" or
// "rels" leaves that part as it is. A directory merge keeps every field the user owns (remark
// name, important mark, notes, phones, weight, mail nickname) and the personal detail fields.
//
// One merge at a time per account: merges (and the directory tree's builds, through
// directoryMutex()) of one account are serialised. The live-contact map is filled on demand and
// guarded by its own lock. Hold managers in a std::shared_ptr (create()): a sync keeps its
// manager alive until its callbacks have run.
class QBEnterpriseManager : public std::enable_shared_from_this<QBEnterpriseManager> {
public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    using Response = std::shared_ptr<const QBEnterpriseSyncResponse>;
    using SyncSuccess = std::function<void(Response)>;
    using Failure = std::function<void(const QBError&)>;

    // AccountConfig key of the account's last directory sync time (seconds, as decimal text).
    static inline const QString kSyncTimestampKey = QStringLiteral("eisSyncTimeStamp");
    // Addresses ending like this are anonymous placeholders, never stored.
    static inline const QString kAnonymousSuffix = QStringLiteral("$@");
    // String-table key of the name of such a placeholder.
    static inline const QString kAnonymousNameKey = QStringLiteral("Anonymous");
    // Sync errors of the manager itself (QBContactManager::kErrorDomain): the download gave no
    // reply, or the reply could not be stored whole (the sync time stays, so the next sync asks
    // for the same changes again).
    static constexpr int kNoReplyCode = 3;
    static constexpr int kNotStoredCode = 4;

    static std::shared_ptr<QBEnterpriseManager> create(std::shared_ptr<QBAccount> account);
    static std::shared_ptr<QBEnterpriseManager> create(std::shared_ptr<QBAccount> account,
                                                       QBContactContext context);
    // Loads the leader of the user's branch from the stored links.
    QBEnterpriseManager(std::shared_ptr<QBAccount> account, QBContactContext context);
    QBEnterpriseManager(const QBEnterpriseManager&) = delete;
    QBEnterpriseManager& operator=(const QBEnterpriseManager&) = delete;

    // The leader of the user's branch, or null.
    Contact leader() const;
    // Every live contact of the account.
    Contacts getContacts() const;
    // Downloads the directory changed since lastUpdated (seconds), stores it on the global pool
    // (storeSyncResponse) and then calls success on the main thread with the reply. A transport
    // or server error reaches failure unchanged; nothing is stored then. Exactly one of the two
    // (both optional) is called.
    void syncEnterpriseContactsWithEmail(const QString& email, double lastUpdated,
                                         SyncSuccess success, Failure failure);
    // Stores a downloaded reply on the global pool, then calls success with it on the main
    // thread, or failure when there was no usable reply (kNoReplyCode, or the malformed-reply
    // error) or it could not be stored whole (kNotStoredCode). Exactly one of the two (both
    // optional) is called. Once nothing holds the reply any more its memory goes back to the
    // system.
    void mergeSyncResponse(Response response, SyncSuccess success, Failure failure);
    // Stores a directory reply on the calling thread: removed employees are soft-deleted, new
    // and changed ones stored and indexed, branches and links replaced, the leader worked out;
    // then the reply's sync time is stored. False (and the sync time kept) when a write failed,
    // or when the reply is unusable (nothing is written then).
    bool storeSyncResponse(const QBEnterpriseSyncResponse& response);
    // Sets the leader: the first leader link in the branch of the user's last link.
    void findoutLeaderWithBranchEmployeeInfo(const QList<QBBranchEmplyoeeInfo>& links);
    Contacts getSameDominContactInfoByDomin(const QString& domain) const;
    QList<QBBranchInfo> getAllEnterpriseBranchs() const;
    QList<QBBranchEmplyoeeInfo> getAllEnterpriseBranchEmplyoees() const;
    int getBranchEmplyoeesCountWithBranchId(const QString& branchId) const;
    QList<QBBranchEmplyoeeInfo> getEnterpriseBranchEmployeeInfosByBranchId(
        const QString& branchId) const;
    std::optional<QBBranchInfo> getEnterpriseBranchInfoWithBranchId(const QString& branchId) const;
    // Copies the directory data of a newer copy of a contact into the known one; the user's own
    // fields are not touched.
    static void updateContact(QBContactModel& contact, const QBContactModel& other);
    // The live contact of the address (or of its operator-domain form), else a transient
    // anonymous placeholder, else a new contact that is stored, indexed and pushed to the
    // server. A given name that differs from a known contact's mail nickname replaces it.
    Contact getOrCreateContactWithEmail(const QString& email, const QString& name);

    // The account's last directory sync time: its own, else (for an account that already holds
    // a directory) the installation-wide one of earlier versions, else 0.
    double lastSyncTimestamp() const;
    void setLastSyncTimestamp(double seconds);
    // Held while a directory of this account is being stored; the directory tree holds it while
    // it builds, so it never reads a half-stored directory.
    std::shared_ptr<std::mutex> directoryMutex() const { return m_directoryMutex; }

    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    QBDepartmentTable& deptTable() { return m_contactMgr.departmentTable(); }
    const std::shared_ptr<QBContactCache>& cache() const { return m_contactMgr.cache(); }
    QBContactManager& contactMgr() { return m_contactMgr; }
    // A copy of the live contacts loaded so far.
    QHash<QString, Contact> allContacts() const;
    void setAllContacts(const QHash<QString, Contact>& contacts);

private:
    bool mergeEmployees(const QBEnterpriseSyncResponse& response);
    // Soft-deletes the live directory contacts whose address is not in the set.
    bool softDeleteEmployeesNotIn(const QSet<QString>& inReply);
    // The live contact of an address from the map, else from the cache or the table (then
    // kept in the map). Under m_allContactsMutex.
    Contact liveContactLocked(const QString& email);
    void setLeader(Contact leader);

    const std::shared_ptr<QBAccount> m_account;
    QBContactContext m_context;
    QBContactManager m_contactMgr;
    const std::shared_ptr<std::mutex> m_directoryMutex;

    mutable std::mutex m_allContactsMutex;
    QHash<QString, Contact> m_allContacts;

    mutable std::mutex m_leaderMutex;
    Contact m_leader;
};
