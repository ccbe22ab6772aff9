#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

#include "model/accounts/QBAccountService.h"
#include "model/accounts/QBPermissionService.h"
#include "model/mail/QBMailConfig.h"

// One mailbox account signed in on this installation: its display data, mail-server settings,
// services and permission records, and its data folder. Shared as std::shared_ptr between the
// account manager and per-account objects on several threads, so every accessor is indivisible.
//
// The address is kept in its normal form (lower-cased, trimmed): setEmail normalises, so lookups,
// comparisons, the credential-store key and the data folder all agree.
class QBAccount {
public:
    // Account kinds.
    static constexpr quint64 kTypeImap = 0;      // validated by an IMAP login
    static constexpr quint64 kTypeOperator = 3;  // validated through the operator's service
    static constexpr quint64 kTypeGoogle = 11;   // with kAuthOAuth: the Google provider
    // Authentication.
    static constexpr quint64 kAuthPassword = 0;
    static constexpr quint64 kAuthOAuth = 1;  // the password is an OAuth access token
    // Mailbox status on the app server.
    static constexpr quint64 kStatusVerified = 1;

    QBAccount() = default;
    QBAccount(const QBAccount&) = delete;
    QBAccount& operator=(const QBAccount&) = delete;

    // Row id in the Account table; 0 until inserted.
    qint64 accountId() const;
    void setAccountId(qint64 accountId);
    // The mailbox address in normal form; the identity of the account.
    QString email() const;
    void setEmail(const QString& email);
    // The mail password, or the OAuth access token. Kept in memory only; stored in the system
    // credential store, never in the database. Never logged.
    QString password() const;
    void setPassword(const QString& password);
    QString signature() const;
    void setSignature(const QString& signature);
    quint64 type() const;
    void setType(quint64 type);
    QString displayName() const;
    void setDisplayName(const QString& displayName);
    quint64 color() const;
    void setColor(quint64 color);
    // Object key of the owner's avatar in the object store.
    QString avatar() const;
    void setAvatar(const QString& avatar);
    QString company() const;
    void setCompany(const QString& company);
    QString department() const;
    void setDepartment(const QString& department);
    QString title() const;
    void setTitle(const QString& title);
    // Soft-delete mark: removed accounts stay in the table with it set.
    bool deleted() const;
    void setDeleted(bool deleted);
    // 1 = verified; anything else sends the user to the mailbox verification.
    quint64 status() const;
    void setStatus(quint64 status);
    quint64 authType() const;
    void setAuthType(quint64 authType);
    // Null for settings never read or set.
    std::shared_ptr<QBMailConfig> config() const;
    void setConfig(std::shared_ptr<QBMailConfig> config);
    // The archived OAuth state of a token-authenticated account.
    QByteArray authData() const;
    void setAuthData(const QByteArray& authData);
    // The OAuth state's secrets (refresh token, client secret) as the state writes them. Like
    // the password: in memory and in the system credential store only. Never logged.
    QString authSecret() const;
    void setAuthSecret(const QString& authSecret);
    // Null for an account without one.
    std::shared_ptr<QBAccountService> service() const;
    void setService(std::shared_ptr<QBAccountService> service);
    std::shared_ptr<QBPermissionService> permission() const;
    void setPermission(std::shared_ptr<QBPermissionService> permission);

    // Nothing sets these; they read empty and false.
    QString avatarUrl() const { return {}; }
    QString serverCode() const { return {}; }
    bool is72Mail() const { return false; }

    // Derived from the services record (bits 4 and 8); false without one.
    bool isEIS() const;
    bool isOA() const;

    // The seven permissions: true when the account has no permission record or an empty one,
    // otherwise the flag of the record's first entry.
    bool external() const;
    bool file() const;
    bool group() const;
    bool image() const;
    bool login() const;
    bool notice() const;
    bool send() const;

    // Whether the first label of the address's domain (the whole domain when it has no dot),
    // ignoring case, is on the free-mail list.
    bool isFreeMail() const;
    // The free-mail list: first domain labels of public mail providers. A deployment setting
    // (QBAccountDeployment installs it); empty until then.
    static QStringList freeMailArray();
    static void setFreeMailArray(const QStringList& labels);

    // The account's own folder under the application data folder, created on first use (errors
    // ignored; opening its database then fails and says so). Worked out once: a later change of
    // the address does not move it.
    QString dataFolder() const;
    // The folder's name for an address: the normal form with every "@" and "." (and anything
    // else that is not a letter, digit, "-" or "+") replaced by "_", cut to kReadableNameLength,
    // then "_" and the first 8 hex digits of the MD5 of the normal form. The readable part alone
    // is not unique ("a.b@x.com" and "a_b@x.com" read alike), the digest part tells them apart;
    // the name is always one path component, never "." or "..".
    static QString dataFolderName(const QString& email);
    static constexpr int kReadableNameLength = 96;
    static constexpr int kDigestLength = 8;

    // The same non-zero row id, or the same address: the test of "is this account listed".
    // Not transitive (an id may match one account and the address another), so it cannot be
    // the equality of hashed containers.
    bool isEqual(const QBAccount& other) const;
    // The same address: the equality that agrees with qHash, for hashed containers.
    bool operator==(const QBAccount& other) const {
        return this == &other || email() == other.email();
    }

private:
    template <typename T>
    T locked(const T& member) const {
        std::lock_guard lock(m_mutex);
        return member;
    }
    template <typename T>
    void assign(T& member, T value) {
        std::lock_guard lock(m_mutex);
        member = std::move(value);
    }
    template <typename Flag>
    bool permissionFlag(Flag flag) const;

    mutable std::mutex m_mutex;
    qint64 m_accountId = 0;
    QString m_email;
    QString m_password;
    QString m_signature;
    quint64 m_type = kTypeImap;
    QString m_displayName;
    quint64 m_color = 0;
    QString m_avatar;
    QString m_company;
    QString m_department;
    QString m_title;
    bool m_deleted = false;
    quint64 m_status = 0;
    quint64 m_authType = kAuthPassword;
    std::shared_ptr<QBMailConfig> m_config;
    QByteArray m_authData;
    QString m_authSecret;
    std::shared_ptr<QBAccountService> m_service;
    std::shared_ptr<QBPermissionService> m_permission;
    mutable QString m_dataFolder;
};

// Equal addresses hash alike.
size_t qHash(const QBAccount& account, size_t seed = 0) noexcept;
