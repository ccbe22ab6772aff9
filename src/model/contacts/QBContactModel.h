#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/ObjectItem.h"
#include "model/im/QBIMPeerModelProtocol.h"

// What a contact needs from the avatar helper: signed avatar addresses, the letter avatar and
// a random avatar colour. The helper installs it at start-up (QBContactModel::setAvatarProvider);
// until then contacts have no avatar address, no placeholder image and no colour of their own.
struct QBContactAvatarProvider {
    // Small (thumbnail) and full-size signed address of an avatar key; null for a null key.
    std::function<QString(const QString& checksum)> smallUrl;
    std::function<QString(const QString& checksum)> largeUrl;
    // The letter avatar of a name on a hex colour (a random one when null); null for no name.
    std::function<QImage(const QString& name, const QString& colorHex)> letterAvatar;
    // One of the avatar colours, as six hex digits.
    std::function<QString()> randomColor;
};

// One person known to an account: a personal contact, a directory employee or the peer of a
// one-to-one chat, keyed by the e-mail address exactly as given (callers normalise first).
//
// Instances are shared between the contact caches, background work and the pages, so every
// accessor is indivisible. The peer answers (topic, system topic, small avatar address,
// placeholder) are computed on first use and kept for the life of the instance; only a new
// avatar key drops the avatar address.
//
// The dictionary and JSON forms use the property names below as keys; computed values
// (display name, peer name, topics, avatar addresses) are not part of them.
class QBContactModel : public ObjectItem, public QBIMPeerModelProtocol {
    Q_OBJECT
    Q_PROPERTY(qint64 uid READ uid WRITE setUid)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(
        QString headChecksum READ headChecksum WRITE setHeadChecksum NOTIFY headChecksumChanged)
    Q_PROPERTY(QString pinyinFirstChar READ pinyinFirstChar WRITE setPinyinFirstChar)
    Q_PROPERTY(QString pinyin READ pinyin WRITE setPinyin)
    Q_PROPERTY(QString pinyinShort READ pinyinShort WRITE setPinyinShort)
    Q_PROPERTY(qint64 weights READ weights WRITE setWeights)
    Q_PROPERTY(QString headDefaultColorStr READ headDefaultColorStr WRITE setHeadDefaultColorStr)
    Q_PROPERTY(bool importantFlag READ importantFlag WRITE setImportantFlag)
    Q_PROPERTY(bool quillaFlag READ quillaFlag WRITE setQuillaFlag)
    Q_PROPERTY(bool deleteFlag READ deleteFlag WRITE setDeleteFlag)
    Q_PROPERTY(bool isSelect READ isSelect WRITE setIsSelect)
    Q_PROPERTY(bool cantEdit READ cantEdit WRITE setCantEdit)
    Q_PROPERTY(QString note READ note WRITE setNote)
    Q_PROPERTY(QString notePhoneNumbers READ notePhoneNumbers WRITE setNotePhoneNumbers)
    Q_PROPERTY(QString phoneNumbers READ phoneNumbers WRITE setPhoneNumbers)
    Q_PROPERTY(bool isCompanyUser READ isCompanyUser WRITE setIsCompanyUser)
    Q_PROPERTY(QString enterpriseCompany READ enterpriseCompany WRITE setEnterpriseCompany)
    Q_PROPERTY(QString address READ address WRITE setAddress)
    Q_PROPERTY(QString position READ position WRITE setPosition)
    Q_PROPERTY(QString noteDisplayName READ noteDisplayName WRITE setNoteDisplayName NOTIFY
                   noteDisplayNameChanged)
    Q_PROPERTY(QString enterpriseUserName READ enterpriseUserName WRITE setEnterpriseUserName NOTIFY
                   enterpriseUserNameChanged)
    Q_PROPERTY(QString quillaNickName READ quillaNickName WRITE setQuillaNickName NOTIFY
                   quillaNickNameChanged)
    Q_PROPERTY(
        QString emailNickName READ emailNickName WRITE setEmailNickName NOTIFY emailNickNameChanged)
    Q_PROPERTY(QString enterpriseDepartMent READ enterpriseDepartMent WRITE setEnterpriseDepartMent)
    Q_PROPERTY(bool isLeader READ isLeader WRITE setIsLeader)
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId)
    Q_PROPERTY(
        QString enterpriseMobile_phone READ enterpriseMobile_phone WRITE setEnterpriseMobile_phone)
    Q_PROPERTY(QString enterpriseWork_phone READ enterpriseWork_phone WRITE setEnterpriseWork_phone)
    Q_PROPERTY(QString enterpriseHome_phone READ enterpriseHome_phone WRITE setEnterpriseHome_phone)
    Q_PROPERTY(QString enterpriseBirthday READ enterpriseBirthday WRITE setEnterpriseBirthday)
    Q_PROPERTY(qint64 enterpriseTopId READ enterpriseTopId WRITE setEnterpriseTopId)
    Q_PROPERTY(qint64 enterpriseSortId READ enterpriseSortId WRITE setEnterpriseSortId)
    Q_PROPERTY(double lastUpdateTime READ lastUpdateTime WRITE setLastUpdateTime)
    Q_PROPERTY(QString personalCompany READ personalCompany WRITE setPersonalCompany)
    Q_PROPERTY(QString personalPosition READ personalPosition WRITE setPersonalPosition)
    Q_PROPERTY(QString personalDepartMent READ personalDepartMent WRITE setPersonalDepartMent)
    Q_PROPERTY(quint64 groupMemberType READ groupMemberType WRITE setGroupMemberType)
    // Read-only and computed: they change with the name fields and the address.
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString peerName READ peerName NOTIFY displayNameChanged)
    // A new avatar key drops the cached address, so observers of the address hear of the key.
    Q_PROPERTY(QString headImageUrl READ headImageUrl NOTIFY headChecksumChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY headChecksumChanged)

public:
    static inline const QString kChatTopicFormat = QStringLiteral("%1/chat");
    static inline const QString kSysTopicFormat = QStringLiteral("quillbox/mail/%1/%2/sys");
    // Weights above this mark a frequent contact.
    static constexpr qint64 kFrequentWeight = 50;

    QBContactModel();
    ~QBContactModel() override;
    QBContactModel(const QBContactModel&) = delete;
    QBContactModel& operator=(const QBContactModel&) = delete;

    // A new, unstored contact: the address as given, the mail nickname trimmed, its pinyin
    // forms, a random avatar colour.
    static std::shared_ptr<QBContactModel> contactWithEmail(const QString& email,
                                                            const QString& emailNickName);

    // The section letter "A".."Z" of a text, "#" for empty texts and texts that begin with
    // anything but a letter or a Chinese character.
    static QString getPinYinFirstCharWith(const QString& text);
    // One upper-case initial per UTF-16 unit: Chinese characters give their pinyin initial,
    // ASCII letters come out upper-cased and digits unchanged.
    static QString getPinyin(const QString& text);

    static void setAvatarProvider(QBContactAvatarProvider provider);
    static QBContactAvatarProvider avatarProvider();

    // Row id of the Contact row; 0 for a contact never stored.
    qint64 uid() const;
    void setUid(qint64 uid);
    // The address: the key of the contact everywhere.
    QString account() const;
    void setAccount(const QString& account);
    // Object-storage key of the avatar image; setting it drops the cached avatar address.
    QString headChecksum() const;
    void setHeadChecksum(const QString& headChecksum);
    QString pinyinFirstChar() const;
    void setPinyinFirstChar(const QString& value);
    QString pinyin() const;
    void setPinyin(const QString& value);
    QString pinyinShort() const;
    void setPinyinShort(const QString& value);
    qint64 weights() const;
    void setWeights(qint64 value);
    QString headDefaultColorStr() const;
    void setHeadDefaultColorStr(const QString& value);
    bool importantFlag() const;
    void setImportantFlag(bool value);
    bool quillaFlag() const;
    void setQuillaFlag(bool value);
    bool deleteFlag() const;
    void setDeleteFlag(bool value);
    bool isSelect() const;
    void setIsSelect(bool value);
    bool cantEdit() const;
    void setCantEdit(bool value);
    QString note() const;
    void setNote(const QString& value);
    QString notePhoneNumbers() const;
    void setNotePhoneNumbers(const QString& value);
    QString phoneNumbers() const;
    void setPhoneNumbers(const QString& value);
    bool isCompanyUser() const;
    void setIsCompanyUser(bool value);
    QString enterpriseCompany() const;
    void setEnterpriseCompany(const QString& value);
    QString address() const;
    void setAddress(const QString& value);
    QString position() const;
    void setPosition(const QString& value);
    // The four name tiers, first choice first.
    QString noteDisplayName() const;
    void setNoteDisplayName(const QString& value);
    QString enterpriseUserName() const;
    void setEnterpriseUserName(const QString& value);
    // The stored nickname when it is not empty, else the local part of the address.
    QString quillaNickName() const;
    void setQuillaNickName(const QString& value);
    QString emailNickName() const;
    void setEmailNickName(const QString& value);
    QString enterpriseDepartMent() const;
    void setEnterpriseDepartMent(const QString& value);
    bool isLeader() const;
    void setIsLeader(bool value);
    QString groupId() const;
    void setGroupId(const QString& value);
    QString enterpriseMobile_phone() const;
    void setEnterpriseMobile_phone(const QString& value);
    QString enterpriseWork_phone() const;
    void setEnterpriseWork_phone(const QString& value);
    QString enterpriseHome_phone() const;
    void setEnterpriseHome_phone(const QString& value);
    QString enterpriseBirthday() const;
    void setEnterpriseBirthday(const QString& value);
    qint64 enterpriseTopId() const;
    void setEnterpriseTopId(qint64 value);
    qint64 enterpriseSortId() const;
    void setEnterpriseSortId(qint64 value);
    // Seconds since 1970.
    double lastUpdateTime() const;
    void setLastUpdateTime(double value);
    QString personalCompany() const;
    void setPersonalCompany(const QString& value);
    QString personalPosition() const;
    void setPersonalPosition(const QString& value);
    QString personalDepartMent() const;
    void setPersonalDepartMent(const QString& value);
    // Role inside a group member or mention list, set and read by those pages.
    quint64 groupMemberType() const;
    void setGroupMemberType(quint64 value);
    // Set when a contact cache lets this instance go; it stays usable.
    bool isDirty() const { return m_isDirty.load(); }
    void setIsDirty(bool value) { m_isDirty.store(value); }

    // The best name known: the remark name, else the directory name, else the product
    // nickname, else the mail nickname, else the local part of the address. A stored product
    // nickname that is only the local part (what rows of contacts without one hold) and a mail
    // nickname that is only the address or its local part count as none.
    virtual QString displayName() const;
    // This instance takes what a directory write stores from another instance of the same
    // person (the user's own fields stay), telling the observers of what changed: whoever
    // holds this instance sees what the store now holds.
    void takeDirectoryFields(const QBContactModel& directory);

    // Avatar addresses from the avatar provider; null without a provider or an avatar key.
    // The small one is cached, the large one made afresh on every call.
    QString headImageUrl() const;
    QString largeHeadImageUrl() const;

    // QBIMPeerModelProtocol.
    QString peerName() const override { return displayName(); }
    QString avatarUrl() const override { return headImageUrl(); }
    // The letter avatar, cached once drawn; null while no provider draws one or the display
    // name is empty.
    QImage avatarPlaceHolder() const override;
    // Null while the contact has no address.
    QString topic() const override;
    QString sysTopic() const override;

    // The same instance, or another contact of this class (or a subclass of it) whose address
    // is the same text. Contacts without an address are equal only to themselves.
    bool isEqual(const QBContactModel* other) const;
    size_t hash(size_t seed = 0) const;

    // Every property but the computed ones, null texts left out.
    QVariantMap toDictionary() const;
    static std::shared_ptr<QBContactModel> fromDictionary(const QVariant& dictionary);
    QJsonObject toJson() const;
    // Lenient: values of the wrong type read as empty; nullptr when the value is no object.
    static std::shared_ptr<QBContactModel> fromJson(const QJsonValue& json);
    // Keys of the dictionary and JSON forms, in declaration order.
    static QStringList dictionaryKeys();

Q_SIGNALS:
    void accountChanged();
    void headChecksumChanged();
    void noteDisplayNameChanged();
    void enterpriseUserNameChanged();
    void quillaNickNameChanged();
    void emailNickNameChanged();
    void displayNameChanged();

private:
    struct Fields {
        qint64 uid = 0;
        QString account;
        QString headChecksum;
        QString pinyinFirstChar;
        QString pinyin;
        QString pinyinShort;
        qint64 weights = 0;
        QString headDefaultColorStr;
        bool importantFlag = false;
        bool quillaFlag = false;
        bool deleteFlag = false;
        bool isSelect = false;
        bool cantEdit = false;
        QString note;
        QString notePhoneNumbers;
        QString phoneNumbers;
        bool isCompanyUser = false;
        QString enterpriseCompany;
        QString address;
        QString position;
        QString noteDisplayName;
        QString enterpriseUserName;
        QString quillaNickName;
        QString emailNickName;
        QString enterpriseDepartMent;
        bool isLeader = false;
        QString groupId;
        QString enterpriseMobilePhone;
        QString enterpriseWorkPhone;
        QString enterpriseHomePhone;
        QString enterpriseBirthday;
        qint64 enterpriseTopId = 0;
        qint64 enterpriseSortId = 0;
        double lastUpdateTime = 0;
        QString personalCompany;
        QString personalPosition;
        QString personalDepartMent;
        quint64 groupMemberType = 0;
    };

    template <typename T>
    T read(T Fields::*member) const {
        std::lock_guard lock(m_mutex);
        return m_fields.*member;
    }
    template <typename T>
    bool write(T Fields::*member, const T& value);
    // Sets one name field and tells observers of it and of the display name.
    void writeName(QString Fields::*member, const QString& value,
                   void (QBContactModel::*changed)());

    mutable std::mutex m_mutex;
    Fields m_fields;
    std::atomic<bool> m_isDirty{false};
    // Computed on first use (under m_mutex).
    mutable QString m_headImageUrl;
    mutable QString m_topic;
    mutable QString m_sysTopic;
    mutable QImage m_placeHolder;
};

inline size_t qHash(const QBContactModel& contact, size_t seed = 0) {
    return contact.hash(seed);
}
