#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "storage/QBAccountTableBase.h"
#include "storage/QBBulkRows.h"

class QBContactModel;
class QBResultSet;

// The Contact table of an account: one row per address. Nothing is hard-deleted: a deleted
// contact keeps its row with deleteFlag set, and a later write revives the same row.
//
// Every call runs synchronously on the account's database queue. Writes return false when the
// database is not open or a statement fails (batches are then rolled back whole); reads return
// nothing in those cases. Both are logged.
class QBContactTable : public QBAccountTableBase {
public:
    static inline const QString kTableName = QStringLiteral("Contact");

    using QBAccountTableBase::QBAccountTableBase;
    using Contacts = QList<std::shared_ptr<QBContactModel>>;

    // Writes every stored field of the contact under its address, updating the existing row in
    // place. The model's uid becomes the id of the row. A contact without an address is not
    // stored (false).
    bool insertOrReplaceContact(QBContactModel& contact);
    // Stores directory contacts: the directory's fields are written, the user's own fields
    // (remark name and phones, important mark, note, phone numbers, weight, group id, mail
    // nickname) are kept on existing rows. All or nothing; uids as above, after the commit.
    // Entries without an address are skipped.
    bool insertOrReplaceEnterpriseContacts(const Contacts& contacts);
    // The same in two steps, so that the directory's values can be read off the models on
    // another thread than the one that writes them.
    struct PreparedContacts {
        Contacts contacts;
        QBBulkRows rows;
    };
    static PreparedContacts prepareEnterpriseContacts(const Contacts& contacts);
    bool insertOrReplacePreparedContacts(const PreparedContacts& prepared);
    // Writes the fields the directory and the contact detail provide, by address.
    bool updateModel(const QBContactModel& contact);
    bool updateWeight(const QBContactModel& contact);
    // Soft delete: deleteFlag set, important mark and weight cleared, remark name, remark
    // phones and phone numbers removed. All or nothing.
    bool deleteContacts(const Contacts& contacts);
    // updateModel for each contact, without the update time. All or nothing.
    bool updateContacts(const Contacts& contacts);

    // Every row, deleted ones included, in table order.
    Contacts getContacts() const;
    // Important, not deleted contacts weighing more than weight, heaviest first.
    Contacts getImportantAndWeightedContactsWithWeight(qint64 weight) const;
    // Not deleted contacts outside the directory.
    Contacts getPersonalContacts() const;
    Contacts getImportantContactsWithImportFlag(bool importFlag) const;
    // The contact of the address exactly as given; the last one if several; nullptr when none.
    std::shared_ptr<QBContactModel> getContactModelWithEmail(const QString& email) const;
    // Marks or unmarks the contact as important; either way it is no longer deleted.
    bool updateImportFlagWithEmail(const QString& email, bool importFlag);
    bool updateQuillAFlag(bool quillaFlag, const QString& email);
    bool updateContactDisplayName(const QString& displayName, const QString& email);
    bool updateContactEmailNickName(const QString& emailNickName, const QString& email);
    // Writes the address, remark fields, pinyin and weight to the row of the contact's uid and
    // revives it.
    bool updateContactWithNoteInfo(const QBContactModel& contact);
    // Directory contacts, deleted ones included.
    Contacts getAllEnterpriseEmplyoees() const;
    static std::shared_ptr<QBContactModel> modelWithResultSet(const QBResultSet& row);
    // Contacts whose address ends in "@" and the domain, ignoring ASCII case. The domain is
    // taken literally ("%" and "_" are no wildcards).
    Contacts getSameDominContactInfoByDomin(const QString& domain) const;
    // Seconds since 1970; 0 when the address has no row.
    double getContactLastUpdateTimeWithEmail(const QString& email) const;
    bool markEnterpriseStaffAsDeleted(bool deleteFlag);
    // The name of the branch the address is linked to (its first link); null when none.
    QString fetchEnterpriseBranchNameWithEmail(const QString& email) const;

    // Batch reads for the directory merge, which compares a whole directory with the stored
    // rows a slice at a time instead of loading every contact.
    // Every row of these addresses (deleted ones included), in one statement.
    Contacts getContactsWithEmails(const QStringList& emails) const;
    // The addresses of the live (not deleted) directory contacts, in table order.
    QStringList getLiveEnterpriseEmails() const;
    bool hasLiveEnterpriseContacts() const;
    // qHash of the address of every row, deleted ones included: an address whose hash is
    // missing certainly has no row. A tenth of the memory of the addresses themselves.
    QSet<size_t> getStoredEmailHashes() const;

private:
    const char* logName() const override { return "Contact"; }
    Contacts query(const char* operation, const QString& sql, const QVariantList& values) const;
    bool update(const char* operation, const QString& sql, const QVariantList& values);
    bool batch(const char* operation, const Contacts& contacts,
               const std::function<bool(QBDatabase&, QBContactModel&)>& write);
    // Hands each non-empty address the query returns to found.
    void readEmails(const char* operation, const QString& sql, const QVariantList& values,
                    const std::function<void(const QString&)>& found) const;
};
