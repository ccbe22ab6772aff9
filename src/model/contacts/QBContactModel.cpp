/*
 * Keeps one contact's fields behind a mutex, derives its display name, topics and picture
 * addresses from them, and converts it to and from dictionaries and JSON. Setters store through
 * write(), or writeName() for names, and signals go out after the lock is released;
 * setHeadChecksum() and takeDirectoryFields() lock by themselves because they also drop the cached
 * picture address. Pictures come from a provider shared by the whole process, and without one the
 * picture getters give null results. The dictionary forms walk the writable Qt properties, so a
 * new writable property joins them without further code.
 */
#include "model/contacts/QBContactModel.h"

#include <QJsonValue>
#include <QMetaProperty>

#include <algorithm>

#include "foundation/QBBoundedName.h"
#include "foundation/QBJson.h"
#include "foundation/QBPinyin.h"
#include "foundation/QBString.h"

namespace {

// A function-local static is built on first use and thread-safely, so the provider can be set
// during static initialisation without depending on the order of source files.
std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference, so a caller must hold providerMutex() while using it.
QBContactAvatarProvider& installedProvider() {
    static QBContactAvatarProvider provider;
    return provider;
}

// Null and empty are different values here: a null name means "never set".
bool sameText(const QString& a, const QString& b) {
    // QString's own comparison treats null and "" as equal; without the second test a change from
    // null to "" would be dropped as no change.
    return a == b && a.isNull() == b.isNull();
}

template <typename T>
bool sameValue(const T& a, const T& b) {
    // Chosen at compile time, so write() can serve texts, numbers and flags with one body.
    if constexpr (std::is_same_v<T, QString>) {
        return sameText(a, b);
    } else {
        return a == b;
    }
}

// The pinyin initial of one UTF-16 unit, upper-cased; null for a unit whose low byte is 0.
QChar upperInitial(QChar unit) {
    const char initial = hanziInitialLetter(unit.unicode());
    if (initial == 0) {
        return QChar();
    }
    return QChar::fromLatin1(initial).toUpper();
}

// The writable properties: the stored and memory fields that make up the dictionary form.
QList<QMetaProperty> dataProperties() {
    QList<QMetaProperty> properties;
    const QMetaObject& meta = QBContactModel::staticMetaObject;
    // Starting at propertyOffset() leaves out inherited properties, and the static meta object
    // leaves out those a subclass adds. The order is that of the declarations.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        // A property without a setter could not be restored by fromJson(), so it is not exported
        // either.
        if (property.isWritable()) {
            properties.append(property);
        }
    }
    return properties;
}

QJsonValue jsonValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Double:
            return value.toDouble();
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // QJsonValue has no constructor for quint64, so unsigned values travel as qint64 too.
            return value.toLongLong();
        default:
            return value.toString();
    }
}

QVariant variantFromJson(const QJsonValue& json, QMetaType type) {
    switch (type.id()) {
        case QMetaType::Bool:
            return QBJson::boolean(json);
        case QMetaType::Double:
            return QBJson::number(json);
        case QMetaType::LongLong:
            return QBJson::integer(json);
        case QMetaType::ULongLong:
            // Clamped before the cast: -1 becomes 0 here, where a bare cast would give
            // 18446744073709551615.
            return static_cast<quint64>(std::max<qint64>(0, QBJson::integer(json)));
        default:
            return QBJson::string(json);
    }
}

}  // namespace

QBContactModel::QBContactModel() = default;

QBContactModel::~QBContactModel() = default;

std::shared_ptr<QBContactModel> QBContactModel::contactWithEmail(const QString& email,
                                                                 const QString& emailNickName) {
    auto contact = std::make_shared<QBContactModel>();
    contact->setAccount(email);
    // A null nickname skips the trimming and reaches the setter as null, so it still means "never
    // set".
    contact->setEmailNickName(emailNickName.isNull() ? QString()
                                                     : QBString::qb_trim(emailNickName));
    // Transliterated as kept: bounded.
    const QString name = contact->emailNickName();
    const QBContactAvatarProvider provider = avatarProvider();
    // Each callback of a provider is optional and tested before use. It runs on a copy of the
    // provider, with no lock held.
    if (provider.randomColor) {
        contact->setHeadDefaultColorStr(provider.randomColor());
    }
    // These three are derived once, here; setEmailNickName() does not refresh them when the
    // nickname changes later.
    contact->setPinyin(QBString::qb_pinyin(name));
    contact->setPinyinShort(QBString::qb_pinyinShort(name));
    contact->setPinyinFirstChar(QBString::qb_pinyinFirstChar(name));
    contact->setQuillaFlag(false);
    return contact;
}

QString QBContactModel::getPinYinFirstCharWith(const QString& text) {
    return QBString::qb_pinyinFirstChar(text);
}

// Gives initials, not whole syllables: one letter for each UTF-16 unit that has one. If three
// units yield z, nothing and s, the result is "ZS", so positions in it need not match positions in
// the text.
QString QBContactModel::getPinyin(const QString& text) {
    // Empty, never null, also for a null text.
    QString initials = QStringLiteral("");
    // An upper bound, since each unit adds at most one letter.
    initials.reserve(text.size());
    for (const QChar unit : text) {
        const QChar initial = upperInitial(unit);
        if (!initial.isNull()) {
            initials.append(initial);
        }
    }
    return initials;
}

// Replaces the provider for later calls; picture addresses and placeholders that contacts have
// already cached are not dropped.
void QBContactModel::setAvatarProvider(QBContactAvatarProvider provider) {
    std::lock_guard lock(providerMutex());
    installedProvider() = std::move(provider);
}

// Returns a copy so that the callbacks can run after the lock is released; a slow one then holds
// up no other thread, and one that asks for the provider again does not deadlock.
QBContactAvatarProvider QBContactModel::avatarProvider() {
    std::lock_guard lock(providerMutex());
    return installedProvider();
}

template <typename T>
bool QBContactModel::write(T Fields::*member, const T& value) {
    // Comparing and storing happen under one lock, so when two threads write the same new value,
    // one of them gets true and announces it. Nothing may be emitted from here, as the lock is
    // still held.
    std::lock_guard lock(m_mutex);
    if (sameValue(m_fields.*member, value)) {
        return false;
    }
    m_fields.*member = value;
    return true;
}

void QBContactModel::writeName(QString Fields::*member, const QString& value,
                               void (QBContactModel::*changed)()) {
    // Bounded before anything lays it out, transliterates or names it to a screen reader.
    if (!write(member, QBBoundedName::shown(value))) {
        return;
    }
    // Outside the lock: observers read the contact back.
    Q_EMIT(this->*changed)();
    // Sent for each changed name, even if a name ranked above it still decides what displayName()
    // returns; observers have to read the value again rather than assume it differs.
    Q_EMIT displayNameChanged();
}

qint64 QBContactModel::uid() const {
    return read(&Fields::uid);
}
void QBContactModel::setUid(qint64 uid) {
    // The result of write() is dropped here and in the other plain setters: no signal goes with
    // these fields, so a view that shows them does not hear of a change.
    write(&Fields::uid, uid);
}

QString QBContactModel::account() const {
    return read(&Fields::account);
}
void QBContactModel::setAccount(const QString& account) {
    if (!write(&Fields::account, account)) {
        return;
    }
    Q_EMIT accountChanged();
    // The local part of the address is the last fallback of the display name.
    Q_EMIT displayNameChanged();
}

QString QBContactModel::headChecksum() const {
    return read(&Fields::headChecksum);
}
void QBContactModel::setHeadChecksum(const QString& headChecksum) {
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // Dropped even when the checksum is the same, so setting it again makes the next
        // headImageUrl() ask the provider for a new address.
        m_headImageUrl = QString();
        // Has to come before the assignment, which would otherwise make both sides equal.
        changed = !sameText(m_fields.headChecksum, headChecksum);
        m_fields.headChecksum = headChecksum;
    }
    if (changed) {
        Q_EMIT headChecksumChanged();
    }
}

QString QBContactModel::pinyinFirstChar() const {
    return read(&Fields::pinyinFirstChar);
}
void QBContactModel::setPinyinFirstChar(const QString& value) {
    write(&Fields::pinyinFirstChar, value);
}
QString QBContactModel::pinyin() const {
    return read(&Fields::pinyin);
}
void QBContactModel::setPinyin(const QString& value) {
    write(&Fields::pinyin, value);
}
QString QBContactModel::pinyinShort() const {
    return read(&Fields::pinyinShort);
}
void QBContactModel::setPinyinShort(const QString& value) {
    write(&Fields::pinyinShort, value);
}
qint64 QBContactModel::weights() const {
    return read(&Fields::weights);
}
void QBContactModel::setWeights(qint64 value) {
    write(&Fields::weights, value);
}
QString QBContactModel::headDefaultColorStr() const {
    return read(&Fields::headDefaultColorStr);
}
void QBContactModel::setHeadDefaultColorStr(const QString& value) {
    write(&Fields::headDefaultColorStr, value);
}
bool QBContactModel::importantFlag() const {
    return read(&Fields::importantFlag);
}
void QBContactModel::setImportantFlag(bool value) {
    write(&Fields::importantFlag, value);
}
bool QBContactModel::quillaFlag() const {
    return read(&Fields::quillaFlag);
}
void QBContactModel::setQuillaFlag(bool value) {
    write(&Fields::quillaFlag, value);
}
bool QBContactModel::deleteFlag() const {
    return read(&Fields::deleteFlag);
}
void QBContactModel::setDeleteFlag(bool value) {
    write(&Fields::deleteFlag, value);
}
bool QBContactModel::isSelect() const {
    return read(&Fields::isSelect);
}
void QBContactModel::setIsSelect(bool value) {
    write(&Fields::isSelect, value);
}
bool QBContactModel::cantEdit() const {
    return read(&Fields::cantEdit);
}
void QBContactModel::setCantEdit(bool value) {
    write(&Fields::cantEdit, value);
}
QString QBContactModel::note() const {
    return read(&Fields::note);
}
void QBContactModel::setNote(const QString& value) {
    write(&Fields::note, value);
}
QString QBContactModel::notePhoneNumbers() const {
    return read(&Fields::notePhoneNumbers);
}
void QBContactModel::setNotePhoneNumbers(const QString& value) {
    write(&Fields::notePhoneNumbers, value);
}
QString QBContactModel::phoneNumbers() const {
    return read(&Fields::phoneNumbers);
}
void QBContactModel::setPhoneNumbers(const QString& value) {
    write(&Fields::phoneNumbers, value);
}
bool QBContactModel::isCompanyUser() const {
    return read(&Fields::isCompanyUser);
}
void QBContactModel::setIsCompanyUser(bool value) {
    write(&Fields::isCompanyUser, value);
}
QString QBContactModel::enterpriseCompany() const {
    return read(&Fields::enterpriseCompany);
}
void QBContactModel::setEnterpriseCompany(const QString& value) {
    write(&Fields::enterpriseCompany, value);
}
QString QBContactModel::address() const {
    return read(&Fields::address);
}
void QBContactModel::setAddress(const QString& value) {
    write(&Fields::address, value);
}
QString QBContactModel::position() const {
    return read(&Fields::position);
}
void QBContactModel::setPosition(const QString& value) {
    write(&Fields::position, value);
}

QString QBContactModel::noteDisplayName() const {
    return read(&Fields::noteDisplayName);
}
void QBContactModel::setNoteDisplayName(const QString& value) {
    // The field's own signal is passed along, so writeName() can send it before
    // displayNameChanged().
    writeName(&Fields::noteDisplayName, value, &QBContactModel::noteDisplayNameChanged);
}
QString QBContactModel::enterpriseUserName() const {
    return read(&Fields::enterpriseUserName);
}
void QBContactModel::setEnterpriseUserName(const QString& value) {
    writeName(&Fields::enterpriseUserName, value, &QBContactModel::enterpriseUserNameChanged);
}
QString QBContactModel::quillaNickName() const {
    std::lock_guard lock(m_mutex);
    // With no nickname stored and a local part of "bob" this returns "bob", while the field itself
    // stays empty. The field is read directly because the lock is already held.
    if (!m_fields.quillaNickName.isEmpty()) {
        return m_fields.quillaNickName;
    }
    return QBBoundedName::shown(QBString::mailName(m_fields.account));
}
void QBContactModel::setQuillaNickName(const QString& value) {
    writeName(&Fields::quillaNickName, value, &QBContactModel::quillaNickNameChanged);
}
QString QBContactModel::emailNickName() const {
    return read(&Fields::emailNickName);
}
void QBContactModel::setEmailNickName(const QString& value) {
    writeName(&Fields::emailNickName, value, &QBContactModel::emailNickNameChanged);
}

QString QBContactModel::enterpriseDepartMent() const {
    return read(&Fields::enterpriseDepartMent);
}
void QBContactModel::setEnterpriseDepartMent(const QString& value) {
    write(&Fields::enterpriseDepartMent, value);
}
bool QBContactModel::isLeader() const {
    return read(&Fields::isLeader);
}
void QBContactModel::setIsLeader(bool value) {
    write(&Fields::isLeader, value);
}
QString QBContactModel::groupId() const {
    return read(&Fields::groupId);
}
void QBContactModel::setGroupId(const QString& value) {
    write(&Fields::groupId, value);
}
QString QBContactModel::enterpriseMobile_phone() const {
    return read(&Fields::enterpriseMobilePhone);
}
void QBContactModel::setEnterpriseMobile_phone(const QString& value) {
    write(&Fields::enterpriseMobilePhone, value);
}
QString QBContactModel::enterpriseWork_phone() const {
    return read(&Fields::enterpriseWorkPhone);
}
void QBContactModel::setEnterpriseWork_phone(const QString& value) {
    write(&Fields::enterpriseWorkPhone, value);
}
QString QBContactModel::enterpriseHome_phone() const {
    return read(&Fields::enterpriseHomePhone);
}
void QBContactModel::setEnterpriseHome_phone(const QString& value) {
    write(&Fields::enterpriseHomePhone, value);
}
QString QBContactModel::enterpriseBirthday() const {
    return read(&Fields::enterpriseBirthday);
}
void QBContactModel::setEnterpriseBirthday(const QString& value) {
    write(&Fields::enterpriseBirthday, value);
}
qint64 QBContactModel::enterpriseTopId() const {
    return read(&Fields::enterpriseTopId);
}
void QBContactModel::setEnterpriseTopId(qint64 value) {
    write(&Fields::enterpriseTopId, value);
}
qint64 QBContactModel::enterpriseSortId() const {
    return read(&Fields::enterpriseSortId);
}
void QBContactModel::setEnterpriseSortId(qint64 value) {
    write(&Fields::enterpriseSortId, value);
}
double QBContactModel::lastUpdateTime() const {
    return read(&Fields::lastUpdateTime);
}
void QBContactModel::setLastUpdateTime(double value) {
    write(&Fields::lastUpdateTime, value);
}
QString QBContactModel::personalCompany() const {
    return read(&Fields::personalCompany);
}
void QBContactModel::setPersonalCompany(const QString& value) {
    write(&Fields::personalCompany, value);
}
QString QBContactModel::personalPosition() const {
    return read(&Fields::personalPosition);
}
void QBContactModel::setPersonalPosition(const QString& value) {
    write(&Fields::personalPosition, value);
}
QString QBContactModel::personalDepartMent() const {
    return read(&Fields::personalDepartMent);
}
void QBContactModel::setPersonalDepartMent(const QString& value) {
    write(&Fields::personalDepartMent, value);
}
quint64 QBContactModel::groupMemberType() const {
    return read(&Fields::groupMemberType);
}
void QBContactModel::setGroupMemberType(quint64 value) {
    write(&Fields::groupMemberType, value);
}

// The first usable name wins: remark, enterprise name, product nickname, mail nickname, then the
// local part of the address. With no remark or enterprise name, local part "bob", product nickname
// "bob" and mail nickname "Bob Lee", the product nickname is cleared as a mere copy of the local
// part and "Bob Lee" is returned.
QString QBContactModel::displayName() const {
    QString account;
    // The index is the rank, so the loop below depends on the order in which the slots are filled.
    QString names[4];
    {
        // Address and names are copied under one lock, so they belong to the same state even if
        // another thread is writing; the text work follows without it.
        std::lock_guard lock(m_mutex);
        account = m_fields.account;
        names[0] = m_fields.noteDisplayName;
        names[1] = m_fields.enterpriseUserName;
        names[2] = m_fields.quillaNickName;
        names[3] = m_fields.emailNickName;
    }
    const QString mailName = QBString::mailName(account);
    // Rows stored for a contact without a product nickname hold the local part in its place,
    // and a mail nickname is often only the address: neither hides a real name further down.
    if (names[2] == mailName) {
        names[2].clear();
    }
    // The address is matched in any letter case but the local part exactly: for local part "bob" a
    // nickname "Bob" is kept as a real name, while the address in capitals is cleared.
    if (names[3] == mailName || names[3].compare(account, Qt::CaseInsensitive) == 0) {
        names[3].clear();
    }
    for (const QString& name : names) {
        if (!name.isEmpty()) {
            return name;
        }
    }
    // An address is never cut where it is kept; its name is, as every name shown.
    return QBBoundedName::shown(mailName);
}

// Copies the directory's share of a contact into this one. Neither uid nor address is copied or
// compared, so the caller has to pair the two contacts correctly, and isEqual() and hash() are
// unaffected.
void QBContactModel::takeDirectoryFields(const QBContactModel& directory) {
    if (&directory == this) {
        return;
    }
    Fields from;
    {
        // The source is copied and its lock released before this contact's own is taken. With the
        // two never held together, two contacts that update from each other at the same time
        // cannot deadlock.
        std::lock_guard lock(directory.m_mutex);
        from = directory.m_fields;
    }
    bool otherChecksum = false;
    bool otherEnterprise = false;
    bool otherQuilla = false;
    {
        std::lock_guard lock(m_mutex);
        Fields& to = m_fields;
        // The three comparisons must precede the assignments below; they decide which signals are
        // sent.
        otherChecksum = !sameText(to.headChecksum, from.headChecksum);
        otherEnterprise = !sameText(to.enterpriseUserName, from.enterpriseUserName);
        otherQuilla = !sameText(to.quillaNickName, from.quillaNickName);
        // Unlike setHeadChecksum(), an unchanged checksum keeps the cached address here, so a
        // directory refresh does not make each picture address anew.
        if (otherChecksum) {
            m_headImageUrl = QString();
        }
        // The fields a directory write stores; the user's own (remark, note, mail nickname,
        // important mark, weight) stay as they are, as they do in the row.
        to.headChecksum = from.headChecksum;
        to.pinyinFirstChar = from.pinyinFirstChar;
        to.pinyin = from.pinyin;
        to.headDefaultColorStr = from.headDefaultColorStr;
        to.quillaFlag = from.quillaFlag;
        to.deleteFlag = from.deleteFlag;
        to.isCompanyUser = from.isCompanyUser;
        to.isLeader = from.isLeader;
        to.personalCompany = from.personalCompany;
        to.enterpriseCompany = from.enterpriseCompany;
        to.address = from.address;
        to.position = from.position;
        // Assigned without writeName(): the source's setters have already bounded both names.
        to.enterpriseUserName = from.enterpriseUserName;
        to.quillaNickName = from.quillaNickName;
        to.enterpriseMobilePhone = from.enterpriseMobilePhone;
        to.enterpriseWorkPhone = from.enterpriseWorkPhone;
        to.enterpriseHomePhone = from.enterpriseHomePhone;
        to.enterpriseBirthday = from.enterpriseBirthday;
        to.lastUpdateTime = from.lastUpdateTime;
        to.enterpriseSortId = from.enterpriseSortId;
        to.enterpriseTopId = from.enterpriseTopId;
        to.enterpriseDepartMent = from.enterpriseDepartMent;
    }
    // Outside the lock: observers read the contact back.
    if (otherChecksum) {
        Q_EMIT headChecksumChanged();
    }
    if (otherEnterprise) {
        Q_EMIT enterpriseUserNameChanged();
    }
    if (otherQuilla) {
        Q_EMIT quillaNickNameChanged();
    }
    // Of the names that displayName() draws on, just these two are copied here. One signal is
    // enough when both changed; the remaining copied fields change without one.
    if (otherEnterprise || otherQuilla) {
        Q_EMIT displayNameChanged();
    }
}

// Returns the cached address, or asks the provider for one and caches it until the checksum is set
// again.
QString QBContactModel::headImageUrl() const {
    QString checksum;
    {
        std::lock_guard lock(m_mutex);
        if (!m_headImageUrl.isNull()) {
            return m_headImageUrl;
        }
        // Remembered so that the result can be matched with the field after the provider has run.
        checksum = m_fields.headChecksum;
    }
    const QBContactAvatarProvider provider = avatarProvider();
    // Nothing is cached in this case, so a later call succeeds once a provider and a checksum are
    // there.
    if (!provider.smallUrl || checksum.isNull()) {
        return QString();
    }
    // Signed outside the lock; a concurrent new key wins over this stale address.
    const QString url = provider.smallUrl(checksum);
    std::lock_guard lock(m_mutex);
    // Checked again because the lock was free meanwhile. If checksum "a" was being signed while
    // another thread set "b", the address for "a" is returned this once but not cached, and the
    // next call makes the one for "b".
    if (!url.isNull() && m_headImageUrl.isNull() && sameText(m_fields.headChecksum, checksum)) {
        m_headImageUrl = url;
    }
    return url;
}

QString QBContactModel::largeHeadImageUrl() const {
    const QString checksum = headChecksum();
    const QBContactAvatarProvider provider = avatarProvider();
    if (checksum.isNull() || !provider.largeUrl) {
        return QString();
    }
    // Not cached, in contrast to the small picture: each call asks the provider again.
    return provider.largeUrl(checksum);
}

// Caches the first image drawn, which shows the name and colour of that moment; the setters here
// do not drop it.
QImage QBContactModel::avatarPlaceHolder() const {
    {
        std::lock_guard lock(m_mutex);
        if (!m_placeHolder.isNull()) {
            return m_placeHolder;
        }
    }
    const QBContactAvatarProvider provider = avatarProvider();
    if (!provider.letterAvatar) {
        return QImage();
    }
    // The lock must be free at this point, since displayName() and headDefaultColorStr() each take
    // it.
    const QImage image = provider.letterAvatar(displayName(), headDefaultColorStr());
    if (!image.isNull()) {
        std::lock_guard lock(m_mutex);
        // Two threads may both have drawn an image; the first one stored is kept and both callers
        // get it.
        if (m_placeHolder.isNull()) {
            m_placeHolder = image;
        }
        return m_placeHolder;
    }
    // A null image is not stored, so the next call tries again.
    return image;
}

QString QBContactModel::topic() const {
    std::lock_guard lock(m_mutex);
    // Built at the first call that finds an address, then kept. Without an address the result is
    // null and nothing is cached, so asking too early does no harm.
    if (m_topic.isNull() && !m_fields.account.isEmpty()) {
        m_topic = kChatTopicFormat.arg(m_fields.account);
    }
    return m_topic;
}

QString QBContactModel::sysTopic() const {
    std::lock_guard lock(m_mutex);
    if (m_sysTopic.isNull() && !m_fields.account.isEmpty()) {
        // An address "bob" puts "b" and "bob" into the format. The field is read directly, because
        // account() would take the lock that is already held.
        m_sysTopic =
            kSysTopicFormat.arg(QBString::firstCharacter(m_fields.account), m_fields.account);
    }
    return m_sysTopic;
}

bool QBContactModel::isEqual(const QBContactModel* other) const {
    if (other == this) {
        return true;
    }
    // The other object must be of this one's class or derived from it, so the test has a
    // direction: a plain contact may equal a QBContactAllMember with the same address, but not the
    // reverse.
    if (!other || !other->metaObject()->inherits(metaObject())) {
        return false;
    }
    const QString mine = account();
    // Contacts without an address are equal just to themselves. The two addresses are read one
    // after the other, so the two locks are never held at once.
    return !mine.isNull() && mine == other->account();
}

size_t QBContactModel::hash(size_t seed) const {
    // Built from the address alone, as isEqual() is, so equal contacts hash alike. Changing the
    // address of a contact held in a hash container would make it impossible to find there.
    return qHash(account(), seed);
}

QStringList QBContactModel::dictionaryKeys() {
    QStringList keys;
    for (const QMetaProperty& property : dataProperties()) {
        keys.append(QString::fromLatin1(property.name()));
    }
    return keys;
}

QVariantMap QBContactModel::toDictionary() const {
    QVariantMap dictionary;
    for (const QMetaProperty& property : dataProperties()) {
        // Goes through the getter, which takes the lock for each property separately; with a
        // writer on another thread the dictionary may mix old and new values.
        const QVariant value = property.read(this);
        // A null text is left out while an empty one is kept, so "never set" survives the way
        // through toJson() and fromJson().
        if (value.metaType() == QMetaType::fromType<QString>() && value.toString().isNull()) {
            continue;
        }
        dictionary.insert(QString::fromLatin1(property.name()), value);
    }
    return dictionary;
}

std::shared_ptr<QBContactModel> QBContactModel::fromDictionary(const QVariant& dictionary) {
    return ObjectItem::itemWithDictionaryItem<QBContactModel>(dictionary);
}

QJsonObject QBContactModel::toJson() const {
    QJsonObject json;
    const QVariantMap dictionary = toDictionary();
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        json.insert(it.key(), jsonValue(it.value()));
    }
    return json;
}

std::shared_ptr<QBContactModel> QBContactModel::fromJson(const QJsonValue& json) {
    // Anything but an object gives a null pointer, which callers must test for; an empty object
    // gives a contact with default fields.
    if (!json.isObject()) {
        return nullptr;
    }
    const QJsonObject object = json.toObject();
    auto contact = std::make_shared<QBContactModel>();
    // Driven by the properties rather than by the object's keys, so unknown keys are ignored.
    for (const QMetaProperty& property : dataProperties()) {
        const auto it = object.constFind(QLatin1String(property.name()));
        // Skipped fields keep their defaults, so a JSON null is read like a missing key.
        if (it == object.constEnd() || it->isNull() || it->isUndefined()) {
            continue;
        }
        // The property's type decides the conversion, not the JSON type. Writing goes through the
        // setters, so names read from JSON are bounded like any others.
        property.write(contact.get(), variantFromJson(*it, property.metaType()));
    }
    return contact;
}
