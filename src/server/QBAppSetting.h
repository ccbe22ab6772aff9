#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

#include "model/accounts/QBLaunchModel.h"
#include "model/accounts/QBUserInfo.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBError.h"
#include "storage/QBAppConfigTable.h"

class QBCredentialStore;
class QBDatabaseQueue;

// The installation's settings: every row of the AppConfig table, loaded once into a dictionary
// and written through to the table on every change. Also the device user (its password kept in
// the system credential store, never in the table; without a Secret Service in the store's
// private fallback file, see QBCredentialStore::writeDeviceSecret) and the server addresses that
// follow from the production/test choice and the deployment file.
//
// Safe from any thread: the dictionary and the cached fields are guarded by one lock held for
// each read and each write-through. Credential-store calls run outside that lock (they may wait
// for the keyring), and never while a database queue is held.
class QBAppSetting {
public:
    // AppConfig keys.
    static inline const QString kClientIdKey = QStringLiteral("client-id");
    static inline const QString kApnsTokenKey = QStringLiteral("apns-token");
    static inline const QString kUserKey = QStringLiteral("api-user");
    static inline const QString kLastAccountIdKey = QStringLiteral("last-account-id");
    static inline const QString kEisSyncTimestampKey = QStringLiteral("eisSyncTimeStamp");
    static inline const QString kLastSendOnlineStatusKey =
        QStringLiteral("lastSendOnlineStatusKeyKey");
    static inline const QString kServerStateKey = QStringLiteral("serverStateKey");
    static inline const QString kApnsTypeKey = QStringLiteral("apns-type");
    static inline const QString kShowTovekRemindKey = QStringLiteral("quillBoxTovekRemind");
    static inline const QString kShowPCClientDownLoadGuideKey =
        QStringLiteral("showPCClientDownLoadGuide");
    static inline const QString kLastUpdateVersionKey = QStringLiteral("lastUpdateVersion");
    static inline const QString kLastSetVersionKey = QStringLiteral("lastSetVersion");
    static inline const QString kJsPathKey = QStringLiteral("jsPath");
    static inline const QString kJsVersionKey = QStringLiteral("jsUpdateVersion");
    static inline const QString kLaunchModelKey = QStringLiteral("app-launch");
    static inline const QString kDbVersionKey = QStringLiteral("dbVersionKey");
    static inline const QString kTouchIdFlagKey = QStringLiteral("touchIdFlagKey");
    static inline const QString kGesturePasswordFlagKey = QStringLiteral("gesturePwdFlagKey");
    static inline const QString kPassGesturePwdKey = QStringLiteral("isPassGesturePwdFlagKey");
    static inline const QString kLoadAvatarForMailListKey =
        QStringLiteral("loadAvatarForMailListKey");
    static inline const QString kShowWeightKey = QStringLiteral("debugAccountWeight");
    static inline const QString kMailAdjustKey = QStringLiteral("mailAdjustKey");
    static inline const QString kMsgPushFlagKey = QStringLiteral("msgPushFlagKey");
    static inline const QString kMailPushFlagKey = QStringLiteral("mailPushFlagKey");
    static inline const QString kOaPushFlagKey = QStringLiteral("OAPushFlagKey");
    static inline const QString kPushDetailFlagKey = QStringLiteral("pushDetailFlagKey");
    static inline const QString kSignatureKey = QStringLiteral("allSignatureSetKey");
    static inline const QString kEnterpriseDisableKey = QStringLiteral("EnterpriseDisable");
    static inline const QString kLastTabbarSelectIndexKey =
        QStringLiteral("lastTabbarSelectindexKey");
    static inline const QString kFirstLoadVipMailsKey = QStringLiteral("firstLoadVipMails");
    static inline const QString kShowWorkspaceKey = QStringLiteral("isShowWorkspaceKey");
    static inline const QString kGuideMailListKey = QStringLiteral("isShowGuidesForMailListKey");
    static inline const QString kGuideMailEditAgainKey =
        QStringLiteral("isShowGuidesForMailEditAgainKey");
    static inline const QString kGuideComposerSmsKey =
        QStringLiteral("isFirstShowGuideForComposerSms");
    static inline const QString kGuideViewLoadIndexKey = QStringLiteral("guideViewLoadingKey");
    static inline const QString kLoadImportantMailsKey = QStringLiteral("loadImportantMailsKey");
    static inline const QString kSmartBoxSelectEnableKey =
        QStringLiteral("smartBoxSelectEnableKey");
    static inline const QString kUserFeedbackVipMailDateKey =
        QStringLiteral("userFeedbackVipMailDateKey");
    static inline const QString kUserFeedbackIndexKey = QStringLiteral("userFeedbackIndexKey");
    static inline const QString kNewSettingUpdateKey = QStringLiteral("newSettingUpdate");
    static inline const QString kQuestionnaireNoteKey = QStringLiteral("questionnaireNoteKey");
    static inline const QString kAppRecommendNoteKey = QStringLiteral("appRecommendNotekey");
    static inline const QString kAppRecommendItemShowTimeKey =
        QStringLiteral("appRecommendItemShowTime");

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.settings");
    static constexpr int kInvalidUserCode = 1;

    // The settings file of earlier installations, read for the copy-to-self flags.
    static inline const QString kOldSettingsFileName = QStringLiteral("preference.plist");
    // Where the device user's password is kept: service kServiceName, key prefix + user id.
    static inline const QString kDevicePasswordKeyPrefix = QStringLiteral("device-user:");

    static inline const QString kChannel = QStringLiteral("officialwebsite");
    static inline const QString kDefaultSignature = QStringLiteral("发自羽函");
    static inline const QString kDefaultMailAdjust = QStringLiteral("100%");

    // How long the VIP-mail feedback note stays away once shown, and how old its date must be.
    static constexpr double kFeedbackNotePause = 7 * 24 * 3600.0;
    static constexpr qint64 kFeedbackNoteMinHours = 48;
    // How many whole days the app-recommend item stays visible.
    static constexpr qint64 kAppRecommendDays = 7;

    // The one settings object of the process, on the installation's database, the system
    // credential store and the application data folder.
    static QBAppSetting& shared();

    // Settings on the AppConfig table of that database queue (null: nothing is read or stored
    // beyond memory). oldSettingsFolder holds "preference.plist" of earlier installations.
    QBAppSetting(std::shared_ptr<QBDatabaseQueue> queue,
                 std::shared_ptr<QBCredentialStore> credentials, QString oldSettingsFolder = {});
    ~QBAppSetting();
    QBAppSetting(const QBAppSetting&) = delete;
    QBAppSetting& operator=(const QBAppSetting&) = delete;

    // Reloads the dictionary from the table.
    void setup();
    // Stores a value (null is stored as the empty text): updates the row when the key is known,
    // else inserts one. A failed write is logged and the value stays in memory.
    void setConfigValue(const QString& value, const QString& key);
    // The stored text of a key; null when absent.
    QString configValue(const QString& key) const;
    // The dictionary of "preference.plist"; empty (no value) when there is none.
    std::optional<QVariantMap> getoldSettingConfig() const;

    // The installation's client id: 32 lower-case hex digits, made and stored on first use.
    QString clientId();
    // Stores another id without changing the one this object answers.
    void resetClientId(const QString& clientId);

    QString apnsToken();
    void setApnsToken(const QString& token);

    // The device user with its password from the credential store. Empty when none is stored,
    // when the stored record has no server id, user id or password, or when the password
    // cannot be read (then error says why; a later call tries again). A stored record that
    // still holds its password is moved: the password to the credential store, the text
    // rewritten without it.
    std::optional<QBUserInfo> user(QBError* error = nullptr);
    // Keeps the record for this run at once; stores its password in the credential store and
    // the record without it in the table. When the password cannot be kept, nothing is stored
    // (the previous record stays) and false is returned with the error. An empty record
    // forgets the device user.
    bool setUser(const std::optional<QBUserInfo>& user, QBError* error = nullptr);

    qint64 lastAccountId();
    void setLastAccountId(qint64 accountId);

    // Seconds since 1970; 0 when never synced.
    double eisSyncTimestamp() const;
    void setEisSyncTimestamp(double seconds);

    // Seconds since 1970 of the last online report; empty before the first one.
    std::optional<double> lastSendOnlineStatusDate() const;
    void setLastSendOnlineStatusDate(double seconds);

    // Production (false) or test (true) servers. An absent choice is stored as production.
    bool isTestServer();
    void setIsTestServer(bool testServer);

    // Derived from isTestServer and the deployment's hosts.
    QString apiBaseUrl();   // "https://" + API host + "/"
    QString pushBaseUrl();  // "https://" + push host, no trailing slash
    QString mqttHost();
    int mqttPort() const;
    QString channel() const { return kChannel; }
    // The deployment the derived values read; the process's deployment unless one is set.
    void setDeployment(std::shared_ptr<const QBDeployment> deployment);

    // Accepted for callers that set them; the values above follow the deployment alone.
    void setMqttHost(const QString&) {}
    void setMqttPort(int) {}
    void setApiBaseUrl(const QString&) {}
    void setChannel(const QString&) {}
    void setResetApnsPushStateVersion(const QString&) {}

    // Further settings the features do not read.
    QString apnsType() const;
    void setApnsType(const QString& type);
    bool isShowtovekRemind() const;
    void setIsShowtovekRemind(bool show);
    bool showPCClientDownLoadGuide() const;
    void setShowPCClientDownLoadGuide(bool show);
    QString lastUpdateVersion() const;
    void setLastUpdateVersion(const QString& version);
    QString lastSetVersion() const;
    void setLastSetVersion(const QString& version);
    QString jsPath() const;
    void setJsPath(const QString& path);
    qint64 jsVersion() const;
    void setJsVersion(qint64 version);
    // The launch record as JSON; empty when absent or unreadable.
    std::optional<QJsonObject> launchModel() const;
    void setLaunchModel(const std::optional<QJsonObject>& launch);
    // The same record read into its model (zero values when there is none) and written from it.
    QBLaunchModel launchRecord() const;
    void setLaunchRecord(const QBLaunchModel& launch);
    qint64 dbVersion() const;
    void setDbVersion(qint64 version);
    bool touchIdFlag() const;
    void setTouchIdFlag(bool flag);
    bool gesturePasswordFlag() const;
    void setGesturePasswordFlag(bool flag);
    bool isPassGesturePwd() const;
    void setIsPassGesturePwd(bool passed);
    bool loadAvatarCellForMailList() const;
    void setLoadAvatarCellForMailList(bool load);
    bool showWeight();
    void setShowWeight(bool show);
    QString mailAdjust();
    void setMailAdjust(const QString& adjust);
    bool msgPushFlag() const;
    void setMsgPushFlag(bool flag);
    bool mailPushFlag() const;
    void setMailPushFlag(bool flag);
    bool oaPushFlag() const;
    void setOaPushFlag(bool flag);
    bool pushDetailFlag() const;
    void setPushDetailFlag(bool flag);
    QString signature() const;
    void setSignature(const QString& signature);
    void setCcForyourSelfKey(const QString& key, bool value);
    bool getCcForYourSelfKey(const QString& key);
    void setEnterpriseDisableFlag(const QString& key, bool value);
    bool getEnterpriseDisableFlag(const QString& key) const;
    qint64 lastTabbarSelectIndex() const;
    void setLastTabbarSelectIndex(qint64 index);
    bool isFirstLoadVipMails() const;
    void setIsFirstLoadVipMails(bool first);
    bool isShowWorkspace() const;
    void setIsShowWorkspace(bool show);
    bool isFirstShowGuideForMailListContrller() const;
    void setIsFirstShowGuideForMailListContrller(bool first);
    bool isFirstShowGuideForMailDetailEditAgain() const;
    void setIsFirstShowGuideForMailDetailEditAgain(bool first);
    bool isFirstShowGuideForComposerSms() const;
    void setIsFirstShowGuideForComposerSms(bool first);
    qint64 guideViewLoadIndex() const;
    void setGuideViewLoadIndex(qint64 index);
    bool loadImportantMails() const;
    void setLoadImportantMails(bool load);
    bool smartBoxSelectEnable() const;
    void setSmartBoxSelectEnable(bool enable);
    void setUserFeedbackVipMailInfoDate(double seconds);
    bool isShowFeedbackVipMailInfoNote();
    bool isNewSettingUpdate() const;
    void setIsNewSettingUpdate(bool update);
    bool isQuestionnaireNote() const;
    void setIsQuestionnaireNote(bool note);
    bool isAppRecommendNote() const;
    void setIsAppRecommendNote(bool note);
    bool isAppRecommendItemShow();

    // How values are written and read back.
    static QString boolText(bool value);
    static QString integerText(qint64 value);
    static QString timeText(double seconds);
    // A text read as a flag the lenient way: leading blanks, a sign and zeros skipped, then
    // "y", "t" or a digit 1-9 means true.
    static bool textBool(const QString& text);
    static qint64 textInteger(const QString& text);
    static double textDouble(const QString& text);

    // The credential-store key of a device user's password.
    static QString devicePasswordKey(const QString& userId);

private:
    // Callers hold m_mutex.
    void storeLocked(const QString& value, const QString& key);
    QString valueLocked(const QString& key) const;
    bool boolLocked(const QString& key, bool fallback) const;
    qint64 integerLocked(const QString& key, qint64 fallback) const;
    // Reads a flag; an absent key stores fallback first.
    bool boolStoringDefaultLocked(const QString& key, bool fallback);
    bool loadImportantMailsLocked() const;
    // These take m_mutex.
    bool boolValue(const QString& key, bool fallback) const;
    qint64 integerValue(const QString& key, qint64 fallback) const;
    QBDeployment deployment() const;
    double nowSeconds() const;

    QBAppConfigTable m_table;
    std::shared_ptr<QBCredentialStore> m_credentials;
    QString m_oldSettingsFolder;
    std::shared_ptr<const QBDeployment> m_deployment;

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_values;
    QString m_clientId;
    QString m_apnsToken;
    bool m_apnsTokenCached = false;
    std::optional<QBUserInfo> m_user;
    // Bumped by setUser, so a slow credential read never replaces a newer record.
    quint64 m_userGeneration = 0;
    qint64 m_lastAccountId = 0;
};
