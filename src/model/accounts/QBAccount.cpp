/*
 * Holds one account's data and answers questions derived from it. The plain getters and setters go
 * through locked() and assign(), one field per call, so two calls in a row are two separate steps.
 * Service and permission answers are read from the attached records at each call. The address,
 * normalised by setEmail(), feeds the free-mail test, the data folder's name, equality and the
 * hash. The free-mail labels are shared by the whole process under a lock of their own.
 */
#include "model/accounts/QBAccount.h"

#include <QDir>

#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"

namespace {

// Empty until the deployment's list is installed: which providers count is deployment data.
struct FreeMailList {
    std::mutex mutex;
    QStringList labels;
};

FreeMailList& freeMailList() {
    static FreeMailList instance;
    return instance;
}

// Dots, at signs and path separators are rejected, so the readable part of a folder name cannot
// lead into another folder; letters of any script pass. Each half of a surrogate pair is rejected,
// so such a character becomes two underscores.
bool isSafeNameCharacter(QChar c) {
    if (c.isHighSurrogate() || c.isLowSurrogate()) {
        return false;
    }
    return c.isLetterOrNumber() || c == u'-' || c == u'+';
}

}  // namespace

qint64 QBAccount::accountId() const {
    return locked(m_accountId);
}
void QBAccount::setAccountId(qint64 accountId) {
    assign(m_accountId, accountId);
}
QString QBAccount::email() const {
    return locked(m_email);
}
// A null address stays null. Comparing and hashing accounts relies on the normal form set here.
void QBAccount::setEmail(const QString& email) {
    assign(m_email, email.isNull() ? QString() : QBString::qb_lowercaseStringAndTrim(email));
}
QString QBAccount::password() const {
    return locked(m_password);
}
void QBAccount::setPassword(const QString& password) {
    assign(m_password, password);
}
QString QBAccount::signature() const {
    return locked(m_signature);
}
void QBAccount::setSignature(const QString& signature) {
    assign(m_signature, signature);
}
quint64 QBAccount::type() const {
    return locked(m_type);
}
void QBAccount::setType(quint64 type) {
    assign(m_type, type);
}
QString QBAccount::displayName() const {
    return locked(m_displayName);
}
void QBAccount::setDisplayName(const QString& displayName) {
    assign(m_displayName, displayName);
}
quint64 QBAccount::color() const {
    return locked(m_color);
}
void QBAccount::setColor(quint64 color) {
    assign(m_color, color);
}
QString QBAccount::avatar() const {
    return locked(m_avatar);
}
void QBAccount::setAvatar(const QString& avatar) {
    assign(m_avatar, avatar);
}
QString QBAccount::company() const {
    return locked(m_company);
}
void QBAccount::setCompany(const QString& company) {
    assign(m_company, company);
}
QString QBAccount::department() const {
    return locked(m_department);
}
void QBAccount::setDepartment(const QString& department) {
    assign(m_department, department);
}
QString QBAccount::title() const {
    return locked(m_title);
}
void QBAccount::setTitle(const QString& title) {
    assign(m_title, title);
}
bool QBAccount::deleted() const {
    return locked(m_deleted);
}
void QBAccount::setDeleted(bool deleted) {
    assign(m_deleted, deleted);
}
quint64 QBAccount::status() const {
    return locked(m_status);
}
void QBAccount::setStatus(quint64 status) {
    assign(m_status, status);
}
quint64 QBAccount::authType() const {
    return locked(m_authType);
}
void QBAccount::setAuthType(quint64 authType) {
    assign(m_authType, authType);
}
// Callers share the same object: the lock covers the pointer, not what the configuration holds.
std::shared_ptr<QBMailConfig> QBAccount::config() const {
    return locked(m_config);
}
void QBAccount::setConfig(std::shared_ptr<QBMailConfig> config) {
    assign(m_config, std::move(config));
}
QByteArray QBAccount::authData() const {
    return locked(m_authData);
}
void QBAccount::setAuthData(const QByteArray& authData) {
    assign(m_authData, authData);
}
QString QBAccount::authSecret() const {
    return locked(m_authSecret);
}
void QBAccount::setAuthSecret(const QString& authSecret) {
    assign(m_authSecret, authSecret);
}
std::shared_ptr<QBAccountService> QBAccount::service() const {
    return locked(m_service);
}
void QBAccount::setService(std::shared_ptr<QBAccountService> service) {
    assign(m_service, std::move(service));
}
std::shared_ptr<QBPermissionService> QBAccount::permission() const {
    return locked(m_permission);
}
void QBAccount::setPermission(std::shared_ptr<QBPermissionService> permission) {
    assign(m_permission, std::move(permission));
}

// The local pointer keeps the record alive even if another thread replaces it between the test and
// the use. Without a record the answer is false.
bool QBAccount::isEIS() const {
    const auto record = service();
    return record && record->hasService(QBAccountService::kEnterpriseDirectory);
}

bool QBAccount::isOA() const {
    const auto record = service();
    return record && record->hasService(QBAccountService::kOA);
}

// Permissions default to granted: without a record, or with an empty list in it, the answer is
// true. Otherwise just the first entry counts, and flag is the member function called on it.
template <typename Flag>
bool QBAccount::permissionFlag(Flag flag) const {
    const auto record = permission();
    if (!record || record->permission().isEmpty()) {
        return true;
    }
    return (record->permission().first().*flag)();
}

bool QBAccount::external() const {
    return permissionFlag(&QBPermissionServiceModel::external);
}
bool QBAccount::file() const {
    return permissionFlag(&QBPermissionServiceModel::file);
}
bool QBAccount::group() const {
    return permissionFlag(&QBPermissionServiceModel::group);
}
bool QBAccount::image() const {
    return permissionFlag(&QBPermissionServiceModel::image);
}
bool QBAccount::login() const {
    return permissionFlag(&QBPermissionServiceModel::login);
}
bool QBAccount::notice() const {
    return permissionFlag(&QBPermissionServiceModel::notice);
}
bool QBAccount::send() const {
    return permissionFlag(&QBPermissionServiceModel::send);
}

bool QBAccount::isFreeMail() const {
    const QString domain = QBString::mailDomain(email());
    if (domain.isNull()) {
        return false;
    }
    const qsizetype dot = domain.indexOf(u'.');
    const QString label = (dot < 0 ? domain : domain.left(dot)).toLower();
    return freeMailArray().contains(label);
}

QStringList QBAccount::freeMailArray() {
    FreeMailList& list = freeMailList();
    std::lock_guard lock(list.mutex);
    return list.labels;
}

// Replaces the whole list. The labels are lower-cased because isFreeMail() looks up a lower-cased
// one, and this is done before taking the lock to hold it briefly.
void QBAccount::setFreeMailArray(const QStringList& labels) {
    QStringList lowered;
    for (const QString& label : labels) {
        lowered.append(label.toLower());
    }
    FreeMailList& list = freeMailList();
    std::lock_guard lock(list.mutex);
    list.labels = lowered;
}

QString QBAccount::dataFolderName(const QString& email) {
    const QString normal = email.isNull() ? QString() : QBString::qb_lowercaseStringAndTrim(email);
    QString readable;
    readable.reserve(std::min<qsizetype>(normal.size(), kReadableNameLength));
    for (const QChar c : normal) {
        if (readable.size() >= kReadableNameLength) {
            break;
        }
        readable.append(isSafeNameCharacter(c) ? c : QChar(u'_'));
    }
    return readable + u'_' + QBString::md5(normal).left(kDigestLength);
}

// The path is worked out once and kept. The lock is held throughout, so m_email is read directly.
QString QBAccount::dataFolder() const {
    std::lock_guard lock(m_mutex);
    if (m_dataFolder.isNull()) {
        m_dataFolder = QDir(QBPathHelper::documentDir()).filePath(dataFolderName(m_email));
    }
    // Checked at every call: the folder may have been removed while the program runs.
    if (!QDir(m_dataFolder).exists()) {
        QDir().mkpath(m_dataFolder);
    }
    return m_dataFolder;
}

bool QBAccount::isEqual(const QBAccount& other) const {
    if (this == &other) {
        return true;
    }
    // An id of 0 counts as not assigned; without that test, two new accounts would be equal
    // whatever their addresses.
    const qint64 id = accountId();
    if (id != 0 && id == other.accountId()) {
        return true;
    }
    return email() == other.email();
}

size_t qHash(const QBAccount& account, size_t seed) noexcept {
    return qHash(account.email(), seed);
}
