/*
 * Keeps settings as text under string keys, in a map that is filled from the database table at
 * construction and written through to it on each store. Typed getters convert the text on reading
 * and supply a fallback for an absent key; some of them also store that default. Methods ending in
 * Locked expect the caller to hold m_mutex, the others take it themselves. The device user is
 * split in two: its JSON goes into the settings, its password into the credential store, and a
 * generation counter settles races between loading and replacing it.
 */
#include "server/QBAppSetting.h"

#include <QDir>
#include <QJsonDocument>

#include <cmath>

#include "foundation/QBClock.h"
#include "foundation/QBJson.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBPropertyList.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "storage/QBCredentialStore.h"
#include "storage/QBDatabaseHelper.h"

namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;

// Reads a flag from the old settings file, whose values may be booleans, text or numbers. Text
// follows the rules of textBool(), a number is true unless it is zero, and other types, including
// the invalid variant of a missing key, are false.
bool variantBool(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::QString:
            return QBAppSetting::textBool(value.toString());
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Double:
            return value.toDouble() != 0.0;
        default:
            return false;
    }
}

// The stored form of the device user: every field but the password.
QString userText(const QBUserInfo& user) {
    QJsonObject json = user.toJson();
    // The settings table keeps this text as it is, and user() takes a password found in it as one
    // still to be moved to the credential store.
    json.remove(QBUserInfo::kPasswordKey);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Used by both user() and setUser() when m_credentials is null, so that callers get the same
// domain and code from either.
QBError noCredentialStoreError() {
    return QBError(QBCredentialStore::kErrorDomain, QBCredentialStore::kUnavailable,
                   QStringLiteral("No credential store is available"));
}

// Lets setUser() learn whose password entry is to be deleted when the user was not loaded in this
// run. Text that is no JSON object gives a null id, and then nothing is deleted.
QString storedUserId(const QString& text) {
    const QJsonValue parsed = QBString::qb_toJson(text);
    return parsed.isObject() ? QBJson::string(parsed.toObject().value(QBUserInfo::kUserIdKey))
                             : QString();
}

}  // namespace

QBAppSetting& QBAppSetting::shared() {
    // Lives for the process: background completions may still write settings at exit.
    static QBAppSetting* instance =
        new QBAppSetting(QBDatabaseHelper::shared().dbQueue(), QBCredentialStore::shared(),
                         QBPathHelper::documentDir());
    return *instance;
}

// Either pointer may be null: without a queue the settings live in memory only, and without a
// credential store no password can be read or kept. The map is loaded before the constructor
// returns, so getters need no separate start call.
QBAppSetting::QBAppSetting(std::shared_ptr<QBDatabaseQueue> queue,
                           std::shared_ptr<QBCredentialStore> credentials,
                           QString oldSettingsFolder)
    : m_table(std::move(queue)),
      m_credentials(std::move(credentials)),
      m_oldSettingsFolder(std::move(oldSettingsFolder)) {
    setup();
}

QBAppSetting::~QBAppSetting() = default;

void QBAppSetting::setup() {
    QHash<QString, QString> values;
    QBError error;
    // The table is read into a local map without the lock, which is then held just for the swap. A
    // read error is logged and not passed on; keys that did not arrive are answered with their
    // fallbacks.
    const QList<QBAppConfigModel> models = m_table.allModels(&error);
    if (!error.isNull()) {
        QB_LOG_WARN("db", "settings could not be read: {}", error.text());
    }
    for (const QBAppConfigModel& model : models) {
        values.insert(model.configKey(), model.configValue());
    }
    std::lock_guard lock(m_mutex);
    m_values = std::move(values);
}

// ----------------------------------------------------------------------------- storage

void QBAppSetting::storeLocked(const QString& value, const QString& key) {
    // A null value is stored as empty text, so the key counts as present from now on and fallbacks
    // no longer apply to it.
    const QString text = QBString::orEmpty(value);
    // This has to be asked before the insert below, which would make every key look known and
    // choose the update for a row that does not exist.
    const bool known = m_values.contains(key);
    m_values.insert(key, text);
    // Without a database the value still holds for the life of this object.
    if (!m_table.dbQueue()) {
        return;
    }
    QBError error;
    const QBAppConfigModel model(key, text);
    bool written =
        known ? m_table.updateValue(text, key, &error) : m_table.insertModel(model, &error);
    if (!written) {
        // Another settings object on the same database may have written or missed the row.
        written =
            known ? m_table.insertModel(model, &error) : m_table.updateValue(text, key, &error);
    }
    // The map keeps the new value even when neither write succeeded, so this run goes on with it;
    // callers are not told of the failure.
    if (!written) {
        // Only the key: values may be personal.
        QB_LOG_WARN("db", "setting {} was not saved: {}", key, error.text());
    }
}

// An absent key and a stored empty text both look empty to the caller. Where the difference
// matters, as in signature(), m_values.contains() is asked first.
QString QBAppSetting::valueLocked(const QString& key) const {
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? QString() : *it;
}

// The fallback stands in for an absent key only: a stored empty text reads as false even when the
// fallback is true.
bool QBAppSetting::boolLocked(const QString& key, bool fallback) const {
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? fallback : textBool(*it);
}

qint64 QBAppSetting::integerLocked(const QString& key, qint64 fallback) const {
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? fallback : textInteger(*it);
}

// Unlike boolLocked(), this writes the fallback on the first read. From then on the stored value
// decides, so a later change of the default in code does not reach settings that were already read
// once.
bool QBAppSetting::boolStoringDefaultLocked(const QString& key, bool fallback) {
    if (!m_values.contains(key)) {
        storeLocked(boolText(fallback), key);
        return fallback;
    }
    return textBool(m_values.value(key));
}

// Takes the lock itself; code that already holds m_mutex calls boolLocked() instead.
bool QBAppSetting::boolValue(const QString& key, bool fallback) const {
    std::lock_guard lock(m_mutex);
    return boolLocked(key, fallback);
}

qint64 QBAppSetting::integerValue(const QString& key, qint64 fallback) const {
    std::lock_guard lock(m_mutex);
    return integerLocked(key, fallback);
}

// Changes only the map and the table. setApnsToken() and setLastAccountId() call storeLocked()
// directly, so that their cached member changes under the same lock.
void QBAppSetting::setConfigValue(const QString& value, const QString& key) {
    std::lock_guard lock(m_mutex);
    storeLocked(value, key);
}

QString QBAppSetting::configValue(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return valueLocked(key);
}

// The file is read again at each call and no lock is taken. No folder means no old settings, which
// is not reported as an error.
std::optional<QVariantMap> QBAppSetting::getoldSettingConfig() const {
    if (m_oldSettingsFolder.isEmpty()) {
        return std::nullopt;
    }
    return QBPropertyList::dictionaryFromFile(
        QDir(m_oldSettingsFolder).filePath(kOldSettingsFileName));
}

// ------------------------------------------------------------------- text conversions

QString QBAppSetting::boolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString QBAppSetting::integerText(qint64 value) {
    return QString::number(value);
}

QString QBAppSetting::timeText(double seconds) {
    return QString::number(seconds, 'f', 6);
}

// Skips leading white space, then one sign, then zeros, and lets the next character decide. " +01"
// is true through its 1, "-5" and "Yes" are true, while "0", "no" and "0.5" are false.
bool QBAppSetting::textBool(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        ++i;
    }
    while (i < text.size() && text.at(i) == u'0') {
        ++i;
    }
    // Nothing is left for blank text, a lone sign or zeros only; the test also guards the at()
    // below.
    if (i >= text.size()) {
        return false;
    }
    const char16_t c = text.at(i).unicode();
    return c == u'y' || c == u'Y' || c == u't' || c == u'T' || (c >= u'1' && c <= u'9');
}

qint64 QBAppSetting::textInteger(const QString& text) {
    return QBJson::integer(QJsonValue(text));
}

double QBAppSetting::textDouble(const QString& text) {
    return QBJson::number(QJsonValue(text));
}

// The user id is part of the key, so two users have separate password entries and setUser() can
// delete the earlier one without touching the new one.
QString QBAppSetting::devicePasswordKey(const QString& userId) {
    return kDevicePasswordKeyPrefix + userId;
}

double QBAppSetting::nowSeconds() const {
    return QBClock::nowSeconds();
}

// ------------------------------------------------------------------ client and push

QString QBAppSetting::clientId() {
    std::lock_guard lock(m_mutex);
    if (!m_clientId.isEmpty()) {
        return m_clientId;
    }
    const QString stored = valueLocked(kClientIdKey);
    if (!stored.isEmpty()) {
        m_clientId = stored;
        return m_clientId;
    }
    m_clientId = QBUDID::newUUID();
    storeLocked(m_clientId, kClientIdKey);
    return m_clientId;
}

void QBAppSetting::resetClientId(const QString& clientId) {
    setConfigValue(clientId, kClientIdKey);
}

QString QBAppSetting::apnsToken() {
    std::lock_guard lock(m_mutex);
    // A separate flag is needed because an empty token is a valid cached answer; testing the text
    // could not tell it from one not looked up yet.
    if (!m_apnsTokenCached) {
        m_apnsToken = valueLocked(kApnsTokenKey);
        m_apnsTokenCached = true;
    }
    return m_apnsToken;
}

void QBAppSetting::setApnsToken(const QString& token) {
    std::lock_guard lock(m_mutex);
    m_apnsToken = token;
    m_apnsTokenCached = true;
    storeLocked(token, kApnsTokenKey);
}

// ------------------------------------------------------------------------ device user

std::optional<QBUserInfo> QBAppSetting::user(QBError* error) {
    QString text;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_user) {
            return m_user;
        }
        text = valueLocked(kUserKey);
        // Taken under the same lock as the text, so that a later comparison shows whether this
        // text is still the current one.
        generation = m_userGeneration;
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue parsed = QBString::qb_toJson(text);
    if (!parsed.isObject()) {
        QB_LOG_WARN("app", "the stored device user is not readable; it is ignored");
        return std::nullopt;
    }
    QJsonObject json = parsed.toObject();
    QBUserInfo record = QBUserInfo::fromJson(json);
    // The password entry is keyed by the user id, so it could not be found without one; setUser()
    // refuses such a record as well.
    if (record.serverId().isEmpty() || record.userId().isEmpty()) {
        QB_LOG_WARN("app", "the stored device user has no id; it is ignored");
        return std::nullopt;
    }
    const QString key = devicePasswordKey(record.userId());
    const QString legacyPassword = QBJson::string(json.value(QBUserInfo::kPasswordKey));
    if (!legacyPassword.isEmpty()) {
        // An earlier version kept the password in the text: move it to the credential store.
        QBError storeError;
        // The password is written to the credential store before it leaves the text. Stopping
        // between the two steps leaves two copies, never none.
        if (m_credentials && m_credentials->writeDeviceSecret(QBCredentialStore::serviceName(), key,
                                                              legacyPassword, &storeError)) {
            json.remove(QBUserInfo::kPasswordKey);
            std::lock_guard lock(m_mutex);
            // If setUser() ran meanwhile, the settings already hold its result, and writing this
            // text would bring the old user back.
            if (generation == m_userGeneration) {
                storeLocked(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)),
                            kUserKey);
            }
            QB_LOG_INFO("app", "moved the device user's password out of the settings");
        } else {
            // The text stays as it is until the password is kept elsewhere; it is the only copy.
            QB_LOG_WARN("app", "the device user's password could not be moved: {}",
                        storeError.text());
        }
    } else {
        QBError readError;
        std::optional<QString> password;
        if (m_credentials) {
            password =
                m_credentials->readDeviceSecret(QBCredentialStore::serviceName(), key, &readError);
        } else {
            readError = noCredentialStoreError();
        }
        if (!password || password->isEmpty()) {
            // The read itself succeeded here and gave no error to report, so one is made. An empty
            // password counts as missing, just as setUser() does not accept one.
            if (password) {
                readError =
                    QBError(QBCredentialStore::kErrorDomain, QBCredentialStore::kEntryNotFound,
                            QStringLiteral("The device user's password is empty"));
            }
            QB_LOG_WARN("app", "the device user's password could not be read: {}",
                        readError.text());
            if (error) {
                *error = readError;
            }
            // Nothing is cached on this path, so the next call tries the credential store again.
            return std::nullopt;
        }
        record.setPassword(*password);
    }
    std::lock_guard lock(m_mutex);
    // The result of the setUser() call that came in between wins over the record loaded here; it
    // is nullopt when the user was cleared.
    if (generation != m_userGeneration) {
        return m_user;  // replaced meanwhile
    }
    m_user = record;
    return m_user;
}

// Replaces or, with nullopt, clears the device user. An incomplete user is refused and changes
// nothing. When the password cannot be kept, the result is false too, yet the new user is already
// in effect in memory, so false does not mean that the previous user is still set.
bool QBAppSetting::setUser(const std::optional<QBUserInfo>& user, QBError* error) {
    QString previousUserId;
    {
        std::lock_guard lock(m_mutex);
        // Read before anything is overwritten, since the old id is needed at the end to delete
        // that user's password. The stored text serves when user() has not loaded the record yet.
        previousUserId = m_user ? m_user->userId() : storedUserId(valueLocked(kUserKey));
    }
    if (!user) {
        {
            std::lock_guard lock(m_mutex);
            // Makes a user() call that is still loading the old record discard its result instead
            // of putting it back into m_user.
            ++m_userGeneration;
            m_user.reset();
            // Clearing stores empty text and keeps the row; user() takes empty text as no user.
            storeLocked(QStringLiteral(""), kUserKey);
        }
        if (m_credentials && !previousUserId.isEmpty()) {
            // Runs after the settings no longer name the user, and its outcome does not affect the
            // result.
            m_credentials->deleteDeviceSecret(QBCredentialStore::serviceName(),
                                              devicePasswordKey(previousUserId));
        }
        return true;
    }
    if (user->serverId().isEmpty() || user->userId().isEmpty() || user->password().isEmpty()) {
        if (error) {
            *error = QBError(kErrorDomain, kInvalidUserCode,
                             QStringLiteral("The device user has no id or no password"));
        }
        return false;
    }
    // With no credential store the write below is skipped by the && and sets no error, so the
    // reason is prepared here.
    QBError storeError = m_credentials ? QBError() : noCredentialStoreError();
    const bool kept =
        m_credentials && m_credentials->writeDeviceSecret(QBCredentialStore::serviceName(),
                                                          devicePasswordKey(user->userId()),
                                                          user->password(), &storeError);
    {
        std::lock_guard lock(m_mutex);
        ++m_userGeneration;
        m_user = user;
        // The record reaches the settings only once its password is kept, so no text is written
        // for a user whose password a later run could not find.
        if (kept) {
            storeLocked(userText(*user), kUserKey);
        }
    }
    if (!kept) {
        QB_LOG_WARN("app", "the device user is kept for this run only: {}", storeError.text());
        if (error) {
            *error = storeError;
        }
        return false;
    }
    // For the same user id the entry has just been overwritten with the new password, and deleting
    // it would lose that password. Only a different previous user's entry is removed.
    if (m_credentials && !previousUserId.isEmpty() && previousUserId != user->userId()) {
        m_credentials->deleteDeviceSecret(QBCredentialStore::serviceName(),
                                          devicePasswordKey(previousUserId));
    }
    return true;
}

// ----------------------------------------------------------------- accounts and times

qint64 QBAppSetting::lastAccountId() {
    std::lock_guard lock(m_mutex);
    // 0 means not loaded yet as well as no account, so the map is asked again as long as the id is
    // 0.
    if (m_lastAccountId == 0) {
        m_lastAccountId = integerLocked(kLastAccountIdKey, 0);
    }
    return m_lastAccountId;
}

void QBAppSetting::setLastAccountId(qint64 accountId) {
    std::lock_guard lock(m_mutex);
    m_lastAccountId = accountId;
    storeLocked(integerText(accountId), kLastAccountIdKey);
}

double QBAppSetting::eisSyncTimestamp() const {
    std::lock_guard lock(m_mutex);
    return textDouble(valueLocked(kEisSyncTimestampKey));
}

void QBAppSetting::setEisSyncTimestamp(double seconds) {
    setConfigValue(timeText(seconds), kEisSyncTimestampKey);
}

std::optional<double> QBAppSetting::lastSendOnlineStatusDate() const {
    std::lock_guard lock(m_mutex);
    const QString text = valueLocked(kLastSendOnlineStatusKey);
    // An absent or emptied value gives nullopt, which callers can tell from a stored time of 0.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return textDouble(text);
}

void QBAppSetting::setLastSendOnlineStatusDate(double seconds) {
    setConfigValue(timeText(seconds), kLastSendOnlineStatusKey);
}

// -------------------------------------------------------------------------- servers

bool QBAppSetting::isTestServer() {
    std::lock_guard lock(m_mutex);
    return boolStoringDefaultLocked(kServerStateKey, false);
}

void QBAppSetting::setIsTestServer(bool testServer) {
    setConfigValue(boolText(testServer), kServerStateKey);
}

void QBAppSetting::setDeployment(std::shared_ptr<const QBDeployment> deployment) {
    std::lock_guard lock(m_mutex);
    m_deployment = std::move(deployment);
}

// The pointer is copied under the lock and followed after it; the copy keeps the object alive if
// setDeployment() replaces it meanwhile. Without an own deployment the shared one is used.
QBDeployment QBAppSetting::deployment() const {
    std::shared_ptr<const QBDeployment> own;
    {
        std::lock_guard lock(m_mutex);
        own = m_deployment;
    }
    return own ? *own : QBDeployment::shared();
}

QString QBAppSetting::apiBaseUrl() {
    // This base ends in "/" and the one of pushBaseUrl() does not, so paths are joined to them
    // differently. deployment() and isTestServer() each take the lock, so it must not be held
    // here.
    return QStringLiteral("https://") + deployment().apiHost(isTestServer()) + u'/';
}

QString QBAppSetting::pushBaseUrl() {
    return QStringLiteral("https://") + deployment().pushHost(isTestServer());
}

QString QBAppSetting::mqttHost() {
    return deployment().mqttHost(isTestServer());
}

int QBAppSetting::mqttPort() const {
    return deployment().mqttPort();
}

// ------------------------------------------------------------------ further settings

QString QBAppSetting::apnsType() const {
    return configValue(kApnsTypeKey);
}
void QBAppSetting::setApnsType(const QString& type) {
    setConfigValue(type, kApnsTypeKey);
}

// Reading does not store the fallback, in contrast to isTestServer(); the key stays absent until
// the setter runs.
bool QBAppSetting::isShowtovekRemind() const {
    return boolValue(kShowTovekRemindKey, false);
}
void QBAppSetting::setIsShowtovekRemind(bool show) {
    setConfigValue(boolText(show), kShowTovekRemindKey);
}

// On until a false is stored.
bool QBAppSetting::showPCClientDownLoadGuide() const {
    return boolValue(kShowPCClientDownLoadGuideKey, true);
}
void QBAppSetting::setShowPCClientDownLoadGuide(bool show) {
    setConfigValue(boolText(show), kShowPCClientDownLoadGuideKey);
}

QString QBAppSetting::lastUpdateVersion() const {
    return configValue(kLastUpdateVersionKey);
}
void QBAppSetting::setLastUpdateVersion(const QString& version) {
    setConfigValue(version, kLastUpdateVersionKey);
}

QString QBAppSetting::lastSetVersion() const {
    return configValue(kLastSetVersionKey);
}
void QBAppSetting::setLastSetVersion(const QString& version) {
    setConfigValue(version, kLastSetVersionKey);
}

QString QBAppSetting::jsPath() const {
    return configValue(kJsPathKey);
}
void QBAppSetting::setJsPath(const QString& path) {
    setConfigValue(path, kJsPathKey);
}

qint64 QBAppSetting::jsVersion() const {
    return integerValue(kJsVersionKey, 0);
}
void QBAppSetting::setJsVersion(qint64 version) {
    setConfigValue(integerText(version), kJsVersionKey);
}

std::optional<QJsonObject> QBAppSetting::launchModel() const {
    // Absent or empty text is no JSON object, so a launch model never set and one that was cleared
    // both come back as nullopt.
    const QJsonValue parsed = QBString::qb_toJson(configValue(kLaunchModelKey));
    return parsed.isObject() ? std::optional<QJsonObject>(parsed.toObject()) : std::nullopt;
}
void QBAppSetting::setLaunchModel(const std::optional<QJsonObject>& launch) {
    // nullopt is passed on as a null string, which storeLocked() keeps as empty text.
    setConfigValue(launch ? QBString::qb_jsonStringWithObject(QJsonValue(*launch)) : QString(),
                   kLaunchModelKey);
}
// A typed view of the value behind launchModel(); both pairs of methods share one key, so storing
// through either changes what the other returns.
QBLaunchModel QBAppSetting::launchRecord() const {
    return QBLaunchModel::initWithDictionary(launchModel());
}
void QBAppSetting::setLaunchRecord(const QBLaunchModel& launch) {
    setLaunchModel(launch.toJson());
}

// 0 is the answer as long as no version was stored.
qint64 QBAppSetting::dbVersion() const {
    return integerValue(kDbVersionKey, 0);
}
void QBAppSetting::setDbVersion(qint64 version) {
    setConfigValue(integerText(version), kDbVersionKey);
}

bool QBAppSetting::touchIdFlag() const {
    return boolValue(kTouchIdFlagKey, false);
}
void QBAppSetting::setTouchIdFlag(bool flag) {
    setConfigValue(boolText(flag), kTouchIdFlagKey);
}

bool QBAppSetting::gesturePasswordFlag() const {
    return boolValue(kGesturePasswordFlagKey, false);
}
void QBAppSetting::setGesturePasswordFlag(bool flag) {
    setConfigValue(boolText(flag), kGesturePasswordFlagKey);
}

// Counts as passed while nothing is stored; only a stored false makes it fail.
bool QBAppSetting::isPassGesturePwd() const {
    return boolValue(kPassGesturePwdKey, true);
}
void QBAppSetting::setIsPassGesturePwd(bool passed) {
    setConfigValue(boolText(passed), kPassGesturePwdKey);
}

bool QBAppSetting::loadAvatarCellForMailList() const {
    return boolValue(kLoadAvatarForMailListKey, true);
}
void QBAppSetting::setLoadAvatarCellForMailList(bool load) {
    setConfigValue(boolText(load), kLoadAvatarForMailListKey);
}

bool QBAppSetting::showWeight() {
    std::lock_guard lock(m_mutex);
    return boolStoringDefaultLocked(kShowWeightKey, false);
}
void QBAppSetting::setShowWeight(bool show) {
    setConfigValue(boolText(show), kShowWeightKey);
}

QString QBAppSetting::mailAdjust() {
    std::lock_guard lock(m_mutex);
    // Asks for the key and not for empty text, so an empty value set on purpose is returned as it
    // is. The default is written once, at the first read.
    if (!m_values.contains(kMailAdjustKey)) {
        storeLocked(kDefaultMailAdjust, kMailAdjustKey);
    }
    return valueLocked(kMailAdjustKey);
}
void QBAppSetting::setMailAdjust(const QString& adjust) {
    setConfigValue(adjust, kMailAdjustKey);
}

// The message, mail, OA and detail push flags are all on until a false is stored for them.
bool QBAppSetting::msgPushFlag() const {
    return boolValue(kMsgPushFlagKey, true);
}
void QBAppSetting::setMsgPushFlag(bool flag) {
    setConfigValue(boolText(flag), kMsgPushFlagKey);
}

bool QBAppSetting::mailPushFlag() const {
    return boolValue(kMailPushFlagKey, true);
}
void QBAppSetting::setMailPushFlag(bool flag) {
    setConfigValue(boolText(flag), kMailPushFlagKey);
}

bool QBAppSetting::oaPushFlag() const {
    return boolValue(kOaPushFlagKey, true);
}
void QBAppSetting::setOaPushFlag(bool flag) {
    setConfigValue(boolText(flag), kOaPushFlagKey);
}

bool QBAppSetting::pushDetailFlag() const {
    return boolValue(kPushDetailFlagKey, true);
}
void QBAppSetting::setPushDetailFlag(bool flag) {
    setConfigValue(boolText(flag), kPushDetailFlagKey);
}

QString QBAppSetting::signature() const {
    std::lock_guard lock(m_mutex);
    // The default applies only while no signature was ever stored; a user who emptied it gets
    // empty text back. The default is not written, so a changed kDefaultSignature reaches those
    // who never set their own.
    return m_values.contains(kSignatureKey) ? valueLocked(kSignatureKey) : kDefaultSignature;
}
void QBAppSetting::setSignature(const QString& signature) {
    setConfigValue(signature, kSignatureKey);
}

// The caller's key is used without a prefix, next to all other settings, so it must not equal one
// of their keys.
void QBAppSetting::setCcForyourSelfKey(const QString& key, bool value) {
    setConfigValue(boolText(value), key);
}

// Looks in the settings first and then in the old settings file, with false when neither has the
// key. The result is stored even when it is false, so the file is asked at most until the first
// answer for a key is kept.
bool QBAppSetting::getCcForYourSelfKey(const QString& key) {
    {
        std::lock_guard lock(m_mutex);
        if (m_values.contains(key)) {
            return textBool(m_values.value(key));
        }
    }
    // Read outside the lock: it is a file.
    const std::optional<QVariantMap> old = getoldSettingConfig();
    const bool value = old ? variantBool(old->value(key)) : false;
    // The setter takes m_mutex itself, which is why the block above has already released it.
    setCcForyourSelfKey(key, value);
    return value;
}

void QBAppSetting::setEnterpriseDisableFlag(const QString& key, bool value) {
    // The prefix gives each caller's key an entry of its own: "7" is stored under
    // kEnterpriseDisableKey followed by "_7". The getter has to build the key in the same way.
    setConfigValue(boolText(value), kEnterpriseDisableKey + u'_' + key);
}

bool QBAppSetting::getEnterpriseDisableFlag(const QString& key) const {
    return boolValue(kEnterpriseDisableKey + u'_' + key, false);
}

qint64 QBAppSetting::lastTabbarSelectIndex() const {
    // Only 0 and 1 are ever returned. The setter stores any index as given, so a stored 2 is read
    // as 0.
    return integerValue(kLastTabbarSelectIndexKey, 0) == 1 ? 1 : 0;
}
void QBAppSetting::setLastTabbarSelectIndex(qint64 index) {
    setConfigValue(integerText(index), kLastTabbarSelectIndexKey);
}

bool QBAppSetting::isFirstLoadVipMails() const {
    return boolValue(kFirstLoadVipMailsKey, true);
}
void QBAppSetting::setIsFirstLoadVipMails(bool first) {
    // Gives the same "1" or "0" as boolText(), so boolValue() reads it back.
    setConfigValue(integerText(first ? 1 : 0), kFirstLoadVipMailsKey);
}

bool QBAppSetting::isShowWorkspace() const {
    return boolValue(kShowWorkspaceKey, true);
}
void QBAppSetting::setIsShowWorkspace(bool show) {
    setConfigValue(boolText(show), kShowWorkspaceKey);
}

// The three guide flags are true until their setter stores false, which is how a guide is marked
// as shown.
bool QBAppSetting::isFirstShowGuideForMailListContrller() const {
    return boolValue(kGuideMailListKey, true);
}
void QBAppSetting::setIsFirstShowGuideForMailListContrller(bool first) {
    setConfigValue(boolText(first), kGuideMailListKey);
}

bool QBAppSetting::isFirstShowGuideForMailDetailEditAgain() const {
    return boolValue(kGuideMailEditAgainKey, true);
}
void QBAppSetting::setIsFirstShowGuideForMailDetailEditAgain(bool first) {
    setConfigValue(boolText(first), kGuideMailEditAgainKey);
}

bool QBAppSetting::isFirstShowGuideForComposerSms() const {
    return boolValue(kGuideComposerSmsKey, true);
}
void QBAppSetting::setIsFirstShowGuideForComposerSms(bool first) {
    setConfigValue(boolText(first), kGuideComposerSmsKey);
}

qint64 QBAppSetting::guideViewLoadIndex() const {
    return integerValue(kGuideViewLoadIndexKey, 0);
}
void QBAppSetting::setGuideViewLoadIndex(qint64 index) {
    setConfigValue(integerText(index), kGuideViewLoadIndexKey);
}

bool QBAppSetting::loadImportantMails() const {
    std::lock_guard lock(m_mutex);
    return loadImportantMailsLocked();
}

// Shared with isShowFeedbackVipMailInfoNote(), which already holds m_mutex. On when absent,
// otherwise only above 0; a stored "-1" is off here, although textBool() would call it true.
bool QBAppSetting::loadImportantMailsLocked() const {
    return !m_values.contains(kLoadImportantMailsKey) ||
           integerLocked(kLoadImportantMailsKey, 1) > 0;
}
void QBAppSetting::setLoadImportantMails(bool load) {
    setConfigValue(boolText(load), kLoadImportantMailsKey);
}

bool QBAppSetting::smartBoxSelectEnable() const {
    return boolValue(kSmartBoxSelectEnableKey, true);
}
void QBAppSetting::setSmartBoxSelectEnable(bool enable) {
    setConfigValue(boolText(enable), kSmartBoxSelectEnableKey);
}

// Sets the time from which isShowFeedbackVipMailInfoNote() counts its hours.
void QBAppSetting::setUserFeedbackVipMailInfoDate(double seconds) {
    setConfigValue(timeText(seconds), kUserFeedbackVipMailDateKey);
}

// Tells whether the note is due and, if so, moves the reference time at once, so asking is not
// free of effects: a second call right after a true starts a new wait. Check and update share one
// lock, so two threads cannot both claim the same note.
bool QBAppSetting::isShowFeedbackVipMailInfoNote() {
    const double now = nowSeconds();
    std::lock_guard lock(m_mutex);
    // The first call starts the count at the current time and sets the index to 1 so that this
    // happens once; the elapsed time below is then 0 hours.
    if (!m_values.contains(kUserFeedbackIndexKey) || integerLocked(kUserFeedbackIndexKey, 0) < 1) {
        storeLocked(timeText(now), kUserFeedbackVipMailDateKey);
        storeLocked(integerText(1), kUserFeedbackIndexKey);
    }
    const double shown = textDouble(valueLocked(kUserFeedbackVipMailDateKey));
    // Part hours are dropped: 7199 seconds count as 1 hour. As the comparison is strict,
    // kFeedbackNoteMinHours itself is not enough; one more full hour has to pass.
    const auto wholeHours = static_cast<qint64>(std::trunc((now - shown) / kSecondsPerHour));
    if (wholeHours > kFeedbackNoteMinHours && loadImportantMailsLocked()) {
        // The elapsed time of the next call starts at minus kFeedbackNotePause, so the pause comes
        // on top of the minimum hours.
        storeLocked(timeText(now + kFeedbackNotePause), kUserFeedbackVipMailDateKey);
        return true;
    }
    return false;
}

bool QBAppSetting::isNewSettingUpdate() const {
    std::lock_guard lock(m_mutex);
    // An absent value, 0 and 1 all mean new; the 2 written by the setter ends that state.
    return !m_values.contains(kNewSettingUpdateKey) || integerLocked(kNewSettingUpdateKey, 0) <= 1;
}
void QBAppSetting::setIsNewSettingUpdate(bool update) {
    // Only "seen" is recorded; the flag never goes back to new.
    if (!update) {
        setConfigValue(integerText(2), kNewSettingUpdateKey);
    }
}

bool QBAppSetting::isQuestionnaireNote() const {
    return boolValue(kQuestionnaireNoteKey, true);
}
void QBAppSetting::setIsQuestionnaireNote(bool note) {
    setConfigValue(boolText(note), kQuestionnaireNoteKey);
}

bool QBAppSetting::isAppRecommendNote() const {
    return boolValue(kAppRecommendNoteKey, true);
}
void QBAppSetting::setIsAppRecommendNote(bool note) {
    setConfigValue(boolText(note), kAppRecommendNoteKey);
}

// Starts its period at the first call and returns true until kAppRecommendDays full days have
// passed. The start time is written once and not moved afterwards.
bool QBAppSetting::isAppRecommendItemShow() {
    const double now = nowSeconds();
    std::lock_guard lock(m_mutex);
    if (!m_values.contains(kAppRecommendItemShowTimeKey)) {
        storeLocked(timeText(now), kAppRecommendItemShowTimeKey);
        return true;
    }
    const double since = textDouble(valueLocked(kAppRecommendItemShowTimeKey));
    // Only full days count: 100000 seconds are 1 day, so the item still shows during the last part
    // day before the limit.
    const auto wholeDays = static_cast<qint64>(std::trunc((now - since) / kSecondsPerDay));
    return wholeDays < kAppRecommendDays;
}
