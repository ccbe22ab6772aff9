/*
 * Tests QBAppSetting against a real database file, an in-memory credential store and a folder for
 * old settings. Installation holds these three, and its launch() builds a settings object on them,
 * so a test can write through one object, launch again and see what persisted. rows() reads the
 * table directly, which separates what is stored from what an object merely remembers. The tests
 * cover defaults, stored text forms, server addresses, the device user and its password, import of
 * old flags, timed notes and concurrent writes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <thread>
#include <vector>

#include "accounts/AccountTestDatabase.h"
#include "accounts/MemoryCredentialStore.h"
#include "foundation/QBClock.h"
#include "foundation/QBDeployment.h"
#include "server/QBAppSetting.h"
#include "storage/QBAppConfigTable.h"
#include "support/QBTestSupport.h"

namespace {

const QString kProductionApi = QStringLiteral("api.example.org");
const QString kTestApi = QStringLiteral("api-test.example.org:8443");

// One installation: a database file, a credential store and an old-settings folder that outlive
// any number of settings objects ("launches") on them.
struct Installation {
    explicit Installation(const QString& name)
        : database(QBAccountTestDatabase::open(name)),
          credentials(std::make_shared<MemoryCredentialStore>()),
          oldSettingsFolder(QBTest::makeTempDir(name + QStringLiteral("-old"))) {}

    // Returns a settings object that shares this installation's stores. An object from an earlier
    // launch stays usable: the device user test keeps calling setUser() on one after launching
    // others. After a launch, rows() and insertRow() go through the newest queue.
    std::unique_ptr<QBAppSetting> launch() {
        // A new queue on the same file, as after a restart of the process.
        database.queue.reset();
        database.queue = QBDatabaseQueue::open(database.path);
        auto settings =
            std::make_unique<QBAppSetting>(database.queue, credentials, oldSettingsFolder);
        // The deployment names hosts but no MQTT port, so tests that expect port 80 are seeing the
        // default.
        settings->setDeployment(std::make_shared<const QBDeployment>(QJsonObject{
            {"apiHost", QJsonObject{{"production", kProductionApi}, {"test", kTestApi}}},
            {"pushHost",
             QJsonObject{{"production", "push.example.org"}, {"test", "push-test.example.org"}}},
            {"mqttHost",
             QJsonObject{{"production", "mqtt.example.org"}, {"test", "mqtt-test.example.org"}}},
        }));
        return settings;
    }

    // The rows as the table holds them.
    QHash<QString, QString> rows() const {
        // Goes through a table object of its own rather than a settings object, so a value that
        // was only cached does not show up here.
        QHash<QString, QString> rows;
        for (const QBAppConfigModel& model : QBAppConfigTable(database.queue).allModels()) {
            rows.insert(model.configKey(), model.configValue());
        }
        return rows;
    }

    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // calling test. Tests call this before launch(), so that the settings object finds the row
    // already in place.
    void insertRow(const QString& key, const QString& value) {
        ASSERT_TRUE(QBAppConfigTable(database.queue).insertModel(QBAppConfigModel(key, value)));
    }

    QBAccountTestDatabase::Database database;
    // The same store is handed to each launch, so a password outlives a settings object as it
    // would in a system keyring. A test that swaps the store has to do so before its first launch.
    std::shared_ptr<MemoryCredentialStore> credentials;
    QString oldSettingsFolder;
};

// The suffix goes into both ids, the name and the password, so users "1" and "2" differ in each of
// them and have separate password entries. Spaces, "+", "&", "=" and Chinese characters are there
// to expose any step that encodes or splits the text wrongly.
QBUserInfo deviceUser(const QString& suffix = QStringLiteral("1")) {
    QBUserInfo user;
    user.setServerId(QStringLiteral("5f0c1e2d3b4a59687766") + suffix);
    user.setUserId(QStringLiteral("iosu_0123456789abcdef0123456789abcde") + suffix);
    user.setUserName(QStringLiteral("张三 device+&") + suffix);
    user.setPassword(QStringLiteral("pw+&= 密码 ") + suffix);
    // The fraction .75 is exact in binary, so this date can be compared with plain equality after
    // a round trip.
    user.setRegisterDate(1234567890.75);
    // This value has 16 significant digits; writing it with fewer would make the user read back
    // unequal.
    user.setCreateDate(1700000000.123456);
    return user;
}

// Pins QBClock for one scope.
struct PinnedClock {
    explicit PinnedClock(double seconds) { set(seconds); }
    // The source is global to QBClock, so it has to be put back when the scope ends or later tests
    // would run at the pinned time.
    ~PinnedClock() { QBClock::resetSource(); }
    void set(double seconds) {
        // The cast cuts off anything below a millisecond; the steps of the notes test are whole
        // seconds and lose nothing.
        const qint64 ms = static_cast<qint64>(seconds * 1000.0);
        // The lambda copies ms because it is called after set() has returned. Time stands still
        // until the next set(), so two calls within one step see the same moment.
        QBClock::setSourceForTesting([ms] { return QDateTime::fromMSecsSinceEpoch(ms); });
    }
};

// The cases share one settings object and one database, which makes the final row count cover the
// whole table. clientId() and getCcForYourSelfKey() are not in it because reading them stores a
// row of its own, as their tests further down show.
TEST(QBAppSettingTest, FreshInstallationDefaults) {
    Installation installation(QStringLiteral("settings-defaults"));
    auto settings = installation.launch();
    struct Case {
        const char* name;
        // Wrapping results in QVariant lets getters of different types share one table. Optional
        // results are reduced to has_value(), since a fresh installation has nothing to compare
        // beyond their absence.
        std::function<QVariant(QBAppSetting&)> read;
        QVariant expected;
        const char* storedKey;  // a key the first read stores, or null
        const char* storedValue;
    };
    const Case cases[] = {
        {"apnsToken", [](QBAppSetting& s) { return QVariant(s.apnsToken()); }, QVariant(QString()),
         nullptr, nullptr},
        {"apnsType", [](QBAppSetting& s) { return QVariant(s.apnsType()); }, QVariant(QString()),
         nullptr, nullptr},
        {"lastAccountId", [](QBAppSetting& s) { return QVariant(s.lastAccountId()); },
         QVariant(qint64(0)), nullptr, nullptr},
        {"eisSyncTimestamp", [](QBAppSetting& s) { return QVariant(s.eisSyncTimestamp()); },
         QVariant(0.0), nullptr, nullptr},
        {"lastSendOnlineStatusDate",
         [](QBAppSetting& s) { return QVariant(s.lastSendOnlineStatusDate().has_value()); },
         QVariant(false), nullptr, nullptr},
        {"isTestServer", [](QBAppSetting& s) { return QVariant(s.isTestServer()); },
         QVariant(false), "serverStateKey", "0"},
        {"isShowtovekRemind", [](QBAppSetting& s) { return QVariant(s.isShowtovekRemind()); },
         QVariant(false), nullptr, nullptr},
        {"showPCClientDownLoadGuide",
         [](QBAppSetting& s) { return QVariant(s.showPCClientDownLoadGuide()); }, QVariant(true),
         nullptr, nullptr},
        {"lastUpdateVersion", [](QBAppSetting& s) { return QVariant(s.lastUpdateVersion()); },
         QVariant(QString()), nullptr, nullptr},
        {"lastSetVersion", [](QBAppSetting& s) { return QVariant(s.lastSetVersion()); },
         QVariant(QString()), nullptr, nullptr},
        {"jsPath", [](QBAppSetting& s) { return QVariant(s.jsPath()); }, QVariant(QString()),
         nullptr, nullptr},
        {"jsVersion", [](QBAppSetting& s) { return QVariant(s.jsVersion()); }, QVariant(qint64(0)),
         nullptr, nullptr},
        {"launchModel", [](QBAppSetting& s) { return QVariant(s.launchModel().has_value()); },
         QVariant(false), nullptr, nullptr},
        {"dbVersion", [](QBAppSetting& s) { return QVariant(s.dbVersion()); }, QVariant(qint64(0)),
         nullptr, nullptr},
        {"touchIdFlag", [](QBAppSetting& s) { return QVariant(s.touchIdFlag()); }, QVariant(false),
         nullptr, nullptr},
        {"gesturePasswordFlag", [](QBAppSetting& s) { return QVariant(s.gesturePasswordFlag()); },
         QVariant(false), nullptr, nullptr},
        {"isPassGesturePwd", [](QBAppSetting& s) { return QVariant(s.isPassGesturePwd()); },
         QVariant(true), nullptr, nullptr},
        {"loadAvatarCellForMailList",
         [](QBAppSetting& s) { return QVariant(s.loadAvatarCellForMailList()); }, QVariant(true),
         nullptr, nullptr},
        {"showWeight", [](QBAppSetting& s) { return QVariant(s.showWeight()); }, QVariant(false),
         "debugAccountWeight", "0"},
        {"mailAdjust", [](QBAppSetting& s) { return QVariant(s.mailAdjust()); },
         QVariant(QStringLiteral("100%")), "mailAdjustKey", "100%"},
        {"msgPushFlag", [](QBAppSetting& s) { return QVariant(s.msgPushFlag()); }, QVariant(true),
         nullptr, nullptr},
        {"mailPushFlag", [](QBAppSetting& s) { return QVariant(s.mailPushFlag()); }, QVariant(true),
         nullptr, nullptr},
        {"oaPushFlag", [](QBAppSetting& s) { return QVariant(s.oaPushFlag()); }, QVariant(true),
         nullptr, nullptr},
        {"pushDetailFlag", [](QBAppSetting& s) { return QVariant(s.pushDetailFlag()); },
         QVariant(true), nullptr, nullptr},
        {"signature", [](QBAppSetting& s) { return QVariant(s.signature()); },
         QVariant(QStringLiteral("发自羽函")), nullptr, nullptr},
        {"getEnterpriseDisableFlag",
         [](QBAppSetting& s) {
             return QVariant(s.getEnterpriseDisableFlag(QStringLiteral("a@b.c")));
         },
         QVariant(false), nullptr, nullptr},
        {"lastTabbarSelectIndex",
         [](QBAppSetting& s) { return QVariant(s.lastTabbarSelectIndex()); }, QVariant(qint64(0)),
         nullptr, nullptr},
        {"isFirstLoadVipMails", [](QBAppSetting& s) { return QVariant(s.isFirstLoadVipMails()); },
         QVariant(true), nullptr, nullptr},
        {"isShowWorkspace", [](QBAppSetting& s) { return QVariant(s.isShowWorkspace()); },
         QVariant(true), nullptr, nullptr},
        {"guideMailList",
         [](QBAppSetting& s) { return QVariant(s.isFirstShowGuideForMailListContrller()); },
         QVariant(true), nullptr, nullptr},
        {"guideMailEditAgain",
         [](QBAppSetting& s) { return QVariant(s.isFirstShowGuideForMailDetailEditAgain()); },
         QVariant(true), nullptr, nullptr},
        {"guideComposerSms",
         [](QBAppSetting& s) { return QVariant(s.isFirstShowGuideForComposerSms()); },
         QVariant(true), nullptr, nullptr},
        {"guideViewLoadIndex", [](QBAppSetting& s) { return QVariant(s.guideViewLoadIndex()); },
         QVariant(qint64(0)), nullptr, nullptr},
        {"loadImportantMails", [](QBAppSetting& s) { return QVariant(s.loadImportantMails()); },
         QVariant(true), nullptr, nullptr},
        {"smartBoxSelectEnable", [](QBAppSetting& s) { return QVariant(s.smartBoxSelectEnable()); },
         QVariant(true), nullptr, nullptr},
        {"isNewSettingUpdate", [](QBAppSetting& s) { return QVariant(s.isNewSettingUpdate()); },
         QVariant(true), nullptr, nullptr},
        {"isQuestionnaireNote", [](QBAppSetting& s) { return QVariant(s.isQuestionnaireNote()); },
         QVariant(true), nullptr, nullptr},
        {"isAppRecommendNote", [](QBAppSetting& s) { return QVariant(s.isAppRecommendNote()); },
         QVariant(true), nullptr, nullptr},
        {"channel", [](QBAppSetting& s) { return QVariant(s.channel()); },
         QVariant(QStringLiteral("officialwebsite")), nullptr, nullptr},
        {"mqttPort", [](QBAppSetting& s) { return QVariant(s.mqttPort()); }, QVariant(80), nullptr,
         nullptr},
        {"user", [](QBAppSetting& s) { return QVariant(s.user().has_value()); }, QVariant(false),
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read has to come before the row check, because it is the read that stores the
        // default: the "0" of serverStateKey is expected once isTestServer() has been asked.
        EXPECT_EQ(c.read(*settings), c.expected);
        if (c.storedKey) {
            EXPECT_EQ(installation.rows().value(QString::fromUtf8(c.storedKey)),
                      QString::fromUtf8(c.storedValue));
        }
    }
    // Only reads that store their default wrote anything.
    EXPECT_EQ(installation.rows().size(), 3);
}

// Takes each setting through its life: write, check the row, read from the same object, then read
// from a new one. Row keys and texts are spelled out instead of taken from the class, so renaming
// a key or changing a format fails here before it can orphan values that existing databases hold.
TEST(QBAppSettingTest, SettersWriteTheirTextThroughAndSurviveARestart) {
    Installation installation(QStringLiteral("settings-setters"));
    struct Case {
        const char* name;
        std::function<void(QBAppSetting&)> write;
        const char* key;
        // The exact text the row must hold. Flags are "1" or "0", except that isNewSettingUpdate
        // stores false as "2"; times carry six decimals, so 1700000000.5 becomes
        // "1700000000.500000".
        QString text;
        std::function<QVariant(QBAppSetting&)> read;
        QVariant expected;
    };
    // With a single key and no optional spaces, the text equals what compact serialisation gives
    // back, so the stored row can be compared character by character.
    const QString json = QStringLiteral(R"({"a":"x y+&中"})");
    const Case cases[] = {
        {"apnsToken", [](QBAppSetting& s) { s.setApnsToken(QStringLiteral("tok+&")); },
         "apns-token", QStringLiteral("tok+&"),
         [](QBAppSetting& s) { return QVariant(s.apnsToken()); },
         QVariant(QStringLiteral("tok+&"))},
        {"lastAccountId", [](QBAppSetting& s) { s.setLastAccountId(42); }, "last-account-id",
         QStringLiteral("42"), [](QBAppSetting& s) { return QVariant(s.lastAccountId()); },
         QVariant(qint64(42))},
        {"eisSyncTimestamp", [](QBAppSetting& s) { s.setEisSyncTimestamp(1700000000.5); },
         "eisSyncTimeStamp", QStringLiteral("1700000000.500000"),
         [](QBAppSetting& s) { return QVariant(s.eisSyncTimestamp()); }, QVariant(1700000000.5)},
        {"lastSendOnlineStatusDate",
         [](QBAppSetting& s) { s.setLastSendOnlineStatusDate(1700000123.123456); },
         "lastSendOnlineStatusKeyKey", QStringLiteral("1700000123.123456"),
         [](QBAppSetting& s) { return QVariant(*s.lastSendOnlineStatusDate()); },
         QVariant(1700000123.123456)},
        {"isTestServer", [](QBAppSetting& s) { s.setIsTestServer(true); }, "serverStateKey",
         QStringLiteral("1"), [](QBAppSetting& s) { return QVariant(s.isTestServer()); },
         QVariant(true)},
        {"apnsType", [](QBAppSetting& s) { s.setApnsType(QStringLiteral("voip")); }, "apns-type",
         QStringLiteral("voip"), [](QBAppSetting& s) { return QVariant(s.apnsType()); },
         QVariant(QStringLiteral("voip"))},
        {"isShowtovekRemind", [](QBAppSetting& s) { s.setIsShowtovekRemind(true); },
         "quillBoxTovekRemind", QStringLiteral("1"),
         [](QBAppSetting& s) { return QVariant(s.isShowtovekRemind()); }, QVariant(true)},
        {"showPCClientDownLoadGuide",
         [](QBAppSetting& s) { s.setShowPCClientDownLoadGuide(false); },
         "showPCClientDownLoadGuide", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.showPCClientDownLoadGuide()); }, QVariant(false)},
        {"lastUpdateVersion",
         [](QBAppSetting& s) { s.setLastUpdateVersion(QStringLiteral("2.1")); },
         "lastUpdateVersion", QStringLiteral("2.1"),
         [](QBAppSetting& s) { return QVariant(s.lastUpdateVersion()); },
         QVariant(QStringLiteral("2.1"))},
        {"lastSetVersion", [](QBAppSetting& s) { s.setLastSetVersion(QStringLiteral("2.2")); },
         "lastSetVersion", QStringLiteral("2.2"),
         [](QBAppSetting& s) { return QVariant(s.lastSetVersion()); },
         QVariant(QStringLiteral("2.2"))},
        {"jsPath", [](QBAppSetting& s) { s.setJsPath(QStringLiteral("/js/a b.js")); }, "jsPath",
         QStringLiteral("/js/a b.js"), [](QBAppSetting& s) { return QVariant(s.jsPath()); },
         QVariant(QStringLiteral("/js/a b.js"))},
        {"jsVersion", [](QBAppSetting& s) { s.setJsVersion(7); }, "jsUpdateVersion",
         QStringLiteral("7"), [](QBAppSetting& s) { return QVariant(s.jsVersion()); },
         QVariant(qint64(7))},
        {"launchModel",
         [json](QBAppSetting& s) {
             s.setLaunchModel(QJsonDocument::fromJson(json.toUtf8()).object());
         },
         "app-launch", json,
         [](QBAppSetting& s) { return QVariant(s.launchModel()->value("a").toString()); },
         QVariant(QStringLiteral("x y+&中"))},
        {"dbVersion", [](QBAppSetting& s) { s.setDbVersion(3); }, "dbVersionKey",
         QStringLiteral("3"), [](QBAppSetting& s) { return QVariant(s.dbVersion()); },
         QVariant(qint64(3))},
        {"touchIdFlag", [](QBAppSetting& s) { s.setTouchIdFlag(true); }, "touchIdFlagKey",
         QStringLiteral("1"), [](QBAppSetting& s) { return QVariant(s.touchIdFlag()); },
         QVariant(true)},
        {"gesturePasswordFlag", [](QBAppSetting& s) { s.setGesturePasswordFlag(true); },
         "gesturePwdFlagKey", QStringLiteral("1"),
         [](QBAppSetting& s) { return QVariant(s.gesturePasswordFlag()); }, QVariant(true)},
        {"isPassGesturePwd", [](QBAppSetting& s) { s.setIsPassGesturePwd(false); },
         "isPassGesturePwdFlagKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isPassGesturePwd()); }, QVariant(false)},
        {"loadAvatarCellForMailList",
         [](QBAppSetting& s) { s.setLoadAvatarCellForMailList(false); }, "loadAvatarForMailListKey",
         QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.loadAvatarCellForMailList()); }, QVariant(false)},
        {"showWeight", [](QBAppSetting& s) { s.setShowWeight(true); }, "debugAccountWeight",
         QStringLiteral("1"), [](QBAppSetting& s) { return QVariant(s.showWeight()); },
         QVariant(true)},
        {"mailAdjust", [](QBAppSetting& s) { s.setMailAdjust(QStringLiteral("80%")); },
         "mailAdjustKey", QStringLiteral("80%"),
         [](QBAppSetting& s) { return QVariant(s.mailAdjust()); }, QVariant(QStringLiteral("80%"))},
        {"msgPushFlag", [](QBAppSetting& s) { s.setMsgPushFlag(false); }, "msgPushFlagKey",
         QStringLiteral("0"), [](QBAppSetting& s) { return QVariant(s.msgPushFlag()); },
         QVariant(false)},
        {"mailPushFlag", [](QBAppSetting& s) { s.setMailPushFlag(false); }, "mailPushFlagKey",
         QStringLiteral("0"), [](QBAppSetting& s) { return QVariant(s.mailPushFlag()); },
         QVariant(false)},
        {"oaPushFlag", [](QBAppSetting& s) { s.setOaPushFlag(false); }, "OAPushFlagKey",
         QStringLiteral("0"), [](QBAppSetting& s) { return QVariant(s.oaPushFlag()); },
         QVariant(false)},
        {"pushDetailFlag", [](QBAppSetting& s) { s.setPushDetailFlag(false); }, "pushDetailFlagKey",
         QStringLiteral("0"), [](QBAppSetting& s) { return QVariant(s.pushDetailFlag()); },
         QVariant(false)},
        {"signature", [](QBAppSetting& s) { s.setSignature(QStringLiteral("")); },
         "allSignatureSetKey", QStringLiteral(""),
         [](QBAppSetting& s) { return QVariant(s.signature()); }, QVariant(QStringLiteral(""))},
        {"ccForYourSelf",
         [](QBAppSetting& s) { s.setCcForyourSelfKey(QStringLiteral("cc:a@b.c"), true); },
         "cc:a@b.c", QStringLiteral("1"),
         [](QBAppSetting& s) {
             // The key passed in is the row key itself, with no prefix added, so it must match the
             // one given to the setter.
             return QVariant(s.getCcForYourSelfKey(QStringLiteral("cc:a@b.c")));
         },
         QVariant(true)},
        {"enterpriseDisable",
         [](QBAppSetting& s) { s.setEnterpriseDisableFlag(QStringLiteral("a@b.c"), true); },
         "EnterpriseDisable_a@b.c", QStringLiteral("1"),
         [](QBAppSetting& s) {
             // Here the caller passes just the address; the row is found under
             // "EnterpriseDisable_" followed by that address.
             return QVariant(s.getEnterpriseDisableFlag(QStringLiteral("a@b.c")));
         },
         QVariant(true)},
        {"lastTabbarSelectIndex", [](QBAppSetting& s) { s.setLastTabbarSelectIndex(1); },
         "lastTabbarSelectindexKey", QStringLiteral("1"),
         [](QBAppSetting& s) { return QVariant(s.lastTabbarSelectIndex()); }, QVariant(qint64(1))},
        {"isFirstLoadVipMails", [](QBAppSetting& s) { s.setIsFirstLoadVipMails(false); },
         "firstLoadVipMails", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isFirstLoadVipMails()); }, QVariant(false)},
        {"isShowWorkspace", [](QBAppSetting& s) { s.setIsShowWorkspace(false); },
         "isShowWorkspaceKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isShowWorkspace()); }, QVariant(false)},
        {"guideMailList", [](QBAppSetting& s) { s.setIsFirstShowGuideForMailListContrller(false); },
         "isShowGuidesForMailListKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isFirstShowGuideForMailListContrller()); },
         QVariant(false)},
        {"guideMailEditAgain",
         [](QBAppSetting& s) { s.setIsFirstShowGuideForMailDetailEditAgain(false); },
         "isShowGuidesForMailEditAgainKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isFirstShowGuideForMailDetailEditAgain()); },
         QVariant(false)},
        {"guideComposerSms", [](QBAppSetting& s) { s.setIsFirstShowGuideForComposerSms(false); },
         "isFirstShowGuideForComposerSms", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isFirstShowGuideForComposerSms()); },
         QVariant(false)},
        {"guideViewLoadIndex", [](QBAppSetting& s) { s.setGuideViewLoadIndex(4); },
         "guideViewLoadingKey", QStringLiteral("4"),
         [](QBAppSetting& s) { return QVariant(s.guideViewLoadIndex()); }, QVariant(qint64(4))},
        {"loadImportantMails", [](QBAppSetting& s) { s.setLoadImportantMails(false); },
         "loadImportantMailsKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.loadImportantMails()); }, QVariant(false)},
        {"smartBoxSelectEnable", [](QBAppSetting& s) { s.setSmartBoxSelectEnable(false); },
         "smartBoxSelectEnableKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.smartBoxSelectEnable()); }, QVariant(false)},
        {"isNewSettingUpdate", [](QBAppSetting& s) { s.setIsNewSettingUpdate(false); },
         "newSettingUpdate", QStringLiteral("2"),
         [](QBAppSetting& s) { return QVariant(s.isNewSettingUpdate()); }, QVariant(false)},
        {"isQuestionnaireNote", [](QBAppSetting& s) { s.setIsQuestionnaireNote(false); },
         "questionnaireNoteKey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isQuestionnaireNote()); }, QVariant(false)},
        {"isAppRecommendNote", [](QBAppSetting& s) { s.setIsAppRecommendNote(false); },
         "appRecommendNotekey", QStringLiteral("0"),
         [](QBAppSetting& s) { return QVariant(s.isAppRecommendNote()); }, QVariant(false)},
        {"feedbackDate", [](QBAppSetting& s) { s.setUserFeedbackVipMailInfoDate(1600000000.25); },
         "userFeedbackVipMailDateKey", QStringLiteral("1600000000.250000"),
         [](QBAppSetting& s) {
             // Reads the raw text through configValue(), so the expected value is the six-decimal
             // string and not a number.
             return QVariant(s.configValue(QStringLiteral("userFeedbackVipMailDateKey")));
         },
         QVariant(QStringLiteral("1600000000.250000"))},
    };
    {
        // The inner scope destroys this object before the second launch, so nothing it remembers
        // can reach the reads below.
        auto settings = installation.launch();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.write(*settings);
            // Checked right after the write, while the object is still alive: a setter has to
            // write through at once and may not wait for destruction or a later flush.
            EXPECT_EQ(installation.rows().value(QString::fromUtf8(c.key)), c.text);
            EXPECT_EQ(c.read(*settings), c.expected);
        }
    }
    auto restarted = installation.launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read must come before the write that follows; the other way round, a value lost in
        // the restart would be replaced before anyone looked.
        EXPECT_EQ(c.read(*restarted), c.expected);
        // Writing again updates the row in place.
        c.write(*restarted);
        EXPECT_EQ(installation.rows().value(QString::fromUtf8(c.key)), c.text);
    }
}

// Pins how free text turns into a flag, an integer and a floating-point number. Numbers are taken
// from the start of the text and the rest is ignored, so "12abc" gives 12, and text without a
// leading number gives 0 instead of an error.
TEST(QBAppSettingTest, ValuesReadTheLenientWay) {
    struct Case {
        const char* text;
        bool flag;
        qint64 integer;
        double number;
    };
    // The flag follows its own rule and not the parsed number: "yes" and "True" are true though
    // their integer is 0, while "0.9" is false though its double is not 0. Leading spaces and
    // zeros are skipped, so " 007" is true and reads as 7.
    const Case cases[] = {
        {"1", true, 1, 1},       {"0", false, 0, 0},
        {"", false, 0, 0},       {" 007", true, 7, 7},
        {"-2", true, -2, -2},    {"yes", true, 0, 0},
        {"True", true, 0, 0},    {"no", false, 0, 0},
        {"12abc", true, 12, 12}, {"1.5", true, 1, 1.5},
        {"0.9", false, 0, 0.9},  {"1700000000.123456", true, 1700000000, 1700000000.123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(QBAppSetting::textBool(text), c.flag);
        EXPECT_EQ(QBAppSetting::textInteger(text), c.integer);
        // Allows for rounding in the last bits, which matters for values such as 1700000000.123456
        // that have no exact binary form.
        EXPECT_DOUBLE_EQ(QBAppSetting::textDouble(text), c.number);
    }
    // The six decimals are written even for a whole number of seconds, so times have one fixed
    // shape in the table.
    EXPECT_EQ(QBAppSetting::timeText(1700000000.0), QStringLiteral("1700000000.000000"));
    EXPECT_EQ(QBAppSetting::boolText(true), QStringLiteral("1"));
    EXPECT_EQ(QBAppSetting::integerText(-3), QStringLiteral("-3"));
}

// Plants texts in the table before launch and checks how individual getters interpret them,
// including texts that their setters are not shown to write.
TEST(QBAppSettingTest, StoredTextsReadAsTheirKindSays) {
    Installation installation(QStringLiteral("settings-kinds"));
    struct Case {
        const char* key;
        const char* text;
        std::function<QVariant(QBAppSetting&)> read;
        QVariant expected;
    };
    // Some getters are stricter than the general conversions. "-1" leaves loadImportantMails()
    // false although textBool("-2") is true, and a tab index of "2" reads as 0 while the setter
    // test gets 1 back from "1". Text that is no JSON gives no launch model, and "x" gives version
    // 0.
    const Case cases[] = {
        {"lastTabbarSelectindexKey", "2",
         [](QBAppSetting& s) { return QVariant(s.lastTabbarSelectIndex()); }, QVariant(qint64(0))},
        {"newSettingUpdate", "1", [](QBAppSetting& s) { return QVariant(s.isNewSettingUpdate()); },
         QVariant(true)},
        {"loadImportantMailsKey", "-1",
         [](QBAppSetting& s) { return QVariant(s.loadImportantMails()); }, QVariant(false)},
        {"serverStateKey", "1", [](QBAppSetting& s) { return QVariant(s.isTestServer()); },
         QVariant(true)},
        {"msgPushFlagKey", "0", [](QBAppSetting& s) { return QVariant(s.msgPushFlag()); },
         QVariant(false)},
        {"app-launch", "not json",
         [](QBAppSetting& s) { return QVariant(s.launchModel().has_value()); }, QVariant(false)},
        {"jsUpdateVersion", "x", [](QBAppSetting& s) { return QVariant(s.jsVersion()); },
         QVariant(qint64(0))},
        {"last-account-id", "9", [](QBAppSetting& s) { return QVariant(s.lastAccountId()); },
         QVariant(qint64(9))},
        {"apns-token", "t", [](QBAppSetting& s) { return QVariant(s.apnsToken()); },
         QVariant(QStringLiteral("t"))},
    };
    for (const Case& c : cases) {
        // The rows go in through the table, so no setter can adjust the text on its way.
        installation.insertRow(QString::fromUtf8(c.key), QString::fromUtf8(c.text));
    }
    auto settings = installation.launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.read(*settings), c.expected);
    }
}

// The id is created by the first clientId() call, stored at once and returned from then on, both
// by the same object and after a restart.
TEST(QBAppSettingTest, ClientIdIsMadeOnceAndKeptAcrossRestarts) {
    Installation installation(QStringLiteral("settings-client-id"));
    QString first;
    {
        auto settings = installation.launch();
        first = settings->clientId();
        // The expected form is 32 lowercase hexadecimal digits without dashes or braces, so the
        // usual text form of a UUID would not match.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch())
            << first.toStdString();
        EXPECT_EQ(settings->clientId(), first);
        EXPECT_EQ(installation.rows().value(QStringLiteral("client-id")), first);
        // Storing another id leaves the one in use alone.
        settings->resetClientId(QStringLiteral("0123456789abcdef0123456789abcdef"));
        // The object answers from the id it already handed out, not from the row, so the id cannot
        // change in the middle of a run.
        EXPECT_EQ(settings->clientId(), first);
        // Puts the first id back into storage. Without this the restarted object below would find
        // the other id and the comparison with first would fail.
        settings->resetClientId(first);
    }
    auto restarted = installation.launch();
    EXPECT_EQ(restarted->clientId(), first);
    // Two installations differ.
    Installation other(QStringLiteral("settings-client-id-2"));
    // The temporary settings object lives until the end of the full expression, long enough for
    // the returned id to be compared.
    EXPECT_NE(other.launch()->clientId(), first);
}

// Each address is derived from two inputs: the stored production or test choice and the host pair
// in the deployment. The shapes differ and callers may rely on them: the API address has a scheme
// and a trailing slash, the push address a scheme and no slash, and the MQTT host is bare.
TEST(QBAppSettingTest, ServerAddressesFollowTheChoiceAndTheDeployment) {
    struct Case {
        const char* name;
        const char* stored;  // "serverStateKey" before launch, or null
        QString api;
        QString push;
        QString mqtt;
    };
    const Case cases[] = {
        {"fresh", nullptr, QStringLiteral("https://api.example.org/"),
         QStringLiteral("https://push.example.org"), QStringLiteral("mqtt.example.org")},
        {"production", "0", QStringLiteral("https://api.example.org/"),
         QStringLiteral("https://push.example.org"), QStringLiteral("mqtt.example.org")},
        {"test", "1", QStringLiteral("https://api-test.example.org:8443/"),
         QStringLiteral("https://push-test.example.org"), QStringLiteral("mqtt-test.example.org")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is part of the installation name, which keeps the rows of one choice away
        // from the next.
        Installation installation(QStringLiteral("settings-servers-") + QString::fromUtf8(c.name));
        // A null entry inserts no row, so the "fresh" case tests the default choice; a stored "0"
        // must lead to the same addresses.
        if (c.stored) {
            installation.insertRow(QStringLiteral("serverStateKey"), QString::fromUtf8(c.stored));
        }
        auto settings = installation.launch();
        EXPECT_EQ(settings->apiBaseUrl(), c.api);
        EXPECT_EQ(settings->pushBaseUrl(), c.push);
        EXPECT_EQ(settings->mqttHost(), c.mqtt);
        EXPECT_EQ(settings->mqttPort(), 80);
        // In the fresh case the row did not exist before launch. Deriving the addresses has asked
        // for the server choice, which stores the default "0"; the other cases must find their row
        // unchanged.
        EXPECT_EQ(installation.rows().value(QStringLiteral("serverStateKey")),
                  QString::fromUtf8(c.stored ? c.stored : "0"));
        // The unused fields change nothing derived.
        settings->setApiBaseUrl(QStringLiteral("https://elsewhere/"));
        settings->setMqttHost(QStringLiteral("elsewhere"));
        settings->setMqttPort(1);
        settings->setChannel(QStringLiteral("beta"));
        EXPECT_EQ(settings->apiBaseUrl(), c.api);
        EXPECT_EQ(settings->mqttHost(), c.mqtt);
        EXPECT_EQ(settings->mqttPort(), 80);
        EXPECT_EQ(settings->channel(), QStringLiteral("officialwebsite"));
    }
}

TEST(QBAppSettingTest, DeploymentFileGivesHostsAndPort) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("settings-deployment"));
    const QString path = QDir(folder).filePath(QStringLiteral("deployment.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"apiHost": {"production": "api.corp.example"}, "mqttPort": 1883})");
    // Closing flushes the buffered text to disk; fromFile() below opens the path separately and
    // could otherwise see an empty or partial file.
    file.close();
    Installation installation(QStringLiteral("settings-deployment-db"));
    auto settings = installation.launch();
    // Replaces the deployment that launch() installed. The addresses are worked out from the
    // current one, so the getters must now give api.corp.example and port 1883 instead of
    // api.example.org and 80.
    settings->setDeployment(std::make_shared<const QBDeployment>(QBDeployment::fromFile(path)));
    EXPECT_EQ(settings->apiBaseUrl(), QStringLiteral("https://api.corp.example/"));
    EXPECT_EQ(settings->mqttPort(), 1883);
    // Hosts the file leaves out have built-in defaults.
    EXPECT_FALSE(settings->mqttHost().isEmpty());
}

// Follows one device user through storing, restart, replacement and forgetting. The record is
// split between two places: ids, name and dates sit in the "api-user" row, while the password is
// in the credential store under "device-user:" plus the user id. Reading joins the two again.
TEST(QBAppSettingTest, DeviceUserKeepsItsPasswordInTheCredentialStore) {
    Installation installation(QStringLiteral("settings-user"));
    const QBUserInfo user = deviceUser();
    {
        auto settings = installation.launch();
        QBError error;
        ASSERT_TRUE(settings->setUser(user, &error)) << error.text().toStdString();
        EXPECT_EQ(settings->user(), user);
    }
    const QString text = installation.rows().value(QStringLiteral("api-user"));
    EXPECT_FALSE(text.contains(user.password()));
    // Searching for the key name as well catches a record that still has a password field with a
    // different or encoded value.
    EXPECT_FALSE(text.contains(QStringLiteral("password")));
    EXPECT_EQ(installation.credentials->peek(QStringLiteral("device-user:") + user.userId()),
              user.password());

    auto restarted = installation.launch();
    const std::optional<QBUserInfo> read = restarted->user();
    // Has to be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, user);  // ids, name, both dates to the last digit, and the password
    EXPECT_EQ(read->registerDate(), 1234567890.75);

    // A new device user replaces the old one and its password entry.
    const QBUserInfo second = deviceUser(QStringLiteral("2"));
    ASSERT_TRUE(restarted->setUser(second));
    // The entry name contains the user id, so storing user 2 does not overwrite the entry of user
    // 1. It has to be removed explicitly, or passwords of replaced users would pile up in the
    // keyring.
    EXPECT_FALSE(installation.credentials->peek(QStringLiteral("device-user:") + user.userId()));
    // This launch swaps the installation's queue while restarted is still alive; the calls on
    // restarted below go on using the object built before.
    EXPECT_EQ(installation.launch()->user(), second);

    // Forgetting it stores the empty text and drops the password.
    ASSERT_TRUE(restarted->setUser(std::nullopt));
    EXPECT_FALSE(restarted->user());
    EXPECT_EQ(installation.rows().value(QStringLiteral("api-user")), QStringLiteral(""));
    // Must look under the id of the second user, because the first user's entry was already gone
    // after the replacement.
    EXPECT_FALSE(installation.credentials->peek(QStringLiteral("device-user:") + second.userId()));
    EXPECT_FALSE(installation.launch()->user());
}

// A record from the older format has the password inside the row text. Launching and reading must
// return the complete user, move the password to the credential store and rewrite the row without
// it.
TEST(QBAppSettingTest, OldUserTextWithPasswordIsMovedToTheCredentialStore) {
    Installation installation(QStringLiteral("settings-legacy"));
    const QBUserInfo user = deviceUser();
    const QString legacy =
        QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    // Makes sure the password appears literally in the JSON. If it were escaped, the later checks
    // that the row no longer contains it would pass without proving anything.
    ASSERT_TRUE(legacy.contains(user.password()));
    installation.insertRow(QStringLiteral("api-user"), legacy);
    {
        auto settings = installation.launch();
        EXPECT_EQ(settings->user(), user);
    }
    const QString rewritten = installation.rows().value(QStringLiteral("api-user"));
    EXPECT_FALSE(rewritten.contains(user.password()));
    EXPECT_FALSE(rewritten.contains(QStringLiteral("password")));
    // The row has to be rewritten and not simply emptied, because the ids in it are needed to find
    // the password entry again.
    EXPECT_TRUE(rewritten.contains(user.userId()));
    EXPECT_EQ(installation.credentials->peek(QStringLiteral("device-user:") + user.userId()),
              user.password());
    // A further launch has to put the user together from the shortened row and the credential
    // store, since the old text is gone.
    EXPECT_EQ(installation.launch()->user(), user);
}

// The move must not lose the password when the credential store cannot take it. The row may be
// rewritten only after the password has been stored elsewhere.
TEST(QBAppSettingTest, WithoutAKeyringTheOldPasswordStaysWhereItIs) {
    Installation installation(QStringLiteral("settings-legacy-nokeyring"));
    const QBUserInfo user = deviceUser();
    const QString legacy =
        QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    installation.insertRow(QStringLiteral("api-user"), legacy);
    installation.credentials->setUnavailable(true);
    EXPECT_EQ(installation.launch()->user(), user);
    // The whole text is compared, so even a rewrite that keeps the password but changes something
    // else counts as a failure.
    EXPECT_EQ(installation.rows().value(QStringLiteral("api-user")), legacy);
    // Once the keyring is back, the next launch moves it.
    installation.credentials->setUnavailable(false);
    EXPECT_EQ(installation.launch()->user(), user);
    EXPECT_FALSE(installation.rows().value(QStringLiteral("api-user")).contains(user.password()));
}

// Covers both directions: unusable stored records must read as no user, and incomplete users must
// be refused when stored.
TEST(QBAppSettingTest, NoEmptyOrIncompleteDeviceUserIsValid) {
    const QBUserInfo complete = deviceUser();
    QJsonObject withoutPassword = complete.toJson();
    withoutPassword.remove(QStringLiteral("password"));
    // Both variants start from the object without a password, as current rows look, so the id is
    // the one thing wrong with them.
    QJsonObject noServerId = withoutPassword;
    noServerId.insert(QStringLiteral("serverId"), QStringLiteral(""));
    QJsonObject noUserId = withoutPassword;
    noUserId.remove(QStringLiteral("userId"));
    struct Case {
        const char* name;
        QString text;
        // True wherever the fault lies in the record text, so that a missing password cannot be
        // the real reason why no user comes back.
        bool passwordStored;
        // Malformed or incomplete text counts as having no user and reports no error. An error is
        // expected just where the record is complete but its password cannot be found, which lets
        // a caller tell the two apart.
        bool expectError;
    };
    const auto compact = [](const QJsonObject& json) {
        return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    };
    const Case cases[] = {
        {"empty text", QStringLiteral(""), true, false},
        {"not JSON", QStringLiteral("{nope"), true, false},
        {"an array", QStringLiteral("[1]"), true, false},
        {"empty object", QStringLiteral("{}"), true, false},
        {"no server id", compact(noServerId), true, false},
        {"no user id", compact(noUserId), true, false},
        {"password missing from the store", compact(withoutPassword), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(QStringLiteral("settings-invalid-user"));
        installation.insertRow(QStringLiteral("api-user"), c.text);
        if (c.passwordStored) {
            // Writes the entry directly, without setUser(), under the name that user() will look
            // up for the complete record's id.
            installation.credentials->writePassword(
                QStringLiteral("Quillbox"), QStringLiteral("device-user:") + complete.userId(),
                complete.password());
        }
        QBError error;
        EXPECT_FALSE(installation.launch()->user(&error));
        EXPECT_EQ(!error.isNull(), c.expectError);
    }
    // Storing an incomplete record is refused.
    Installation installation(QStringLiteral("settings-refuse-user"));
    auto settings = installation.launch();
    // Each function spoils one required field: the server id, the user id or the password.
    for (const auto& mutate : std::vector<std::function<void(QBUserInfo&)>>{
             [](QBUserInfo& u) { u.setServerId(QString()); },
             [](QBUserInfo& u) { u.setUserId(QString()); },
             [](QBUserInfo& u) { u.setPassword(QStringLiteral("")); }}) {
        // A new copy per pass keeps the changes from adding up, so each refusal is caused by a
        // single field.
        QBUserInfo user = complete;
        mutate(user);
        QBError error;
        EXPECT_FALSE(settings->setUser(user, &error));
        // The domain shows that QBAppSetting itself turned the record down, and that the error
        // does not come from the credential store.
        EXPECT_EQ(error.domain(), QBAppSetting::kErrorDomain);
        EXPECT_FALSE(settings->user());
    }
    // Checks for the key and not for a value, so a refused record may not even leave a blank row
    // behind.
    EXPECT_FALSE(installation.rows().contains(QStringLiteral("api-user")));
}

// This credential store was created without a data folder. With the keyring unavailable the
// password has nowhere to go, so setUser() reports failure, yet the same object goes on returning
// the user until it is destroyed.
TEST(QBAppSettingTest, WithoutAKeyringTheDeviceUserLastsOneRun) {
    Installation installation(QStringLiteral("settings-user-nokeyring"));
    installation.credentials->setUnavailable(true);
    const QBUserInfo user = deviceUser();
    {
        auto settings = installation.launch();
        QBError error;
        EXPECT_FALSE(settings->setUser(user, &error));
        EXPECT_EQ(error.code(), QBCredentialStore::kNoSecretService);
        EXPECT_EQ(settings->user(), user);
    }
    // Storing the row without its password would leave a record that later launches could not
    // complete, so neither half may be written.
    EXPECT_FALSE(installation.rows().contains(QStringLiteral("api-user")));
    installation.credentials->setUnavailable(false);
    // The keyring is available again for this launch, which shows that the user was really not
    // kept, and not just unreadable for the moment.
    EXPECT_FALSE(installation.launch()->user());
}

TEST(QBAppSettingTest, WithoutAKeyringTheDeviceUserLivesInThePrivateFileUntilTheKeyringIsBack) {
    Installation installation(QStringLiteral("settings-user-file"));
    // A store created with a folder can fall back to a file there. It must be replaced before the
    // first launch, because launch() hands the current store to the settings object.
    installation.credentials = std::make_shared<MemoryCredentialStore>(
        QBTest::makeTempDir(QStringLiteral("settings-user-file-data")));
    const QString file = installation.credentials->fallbackFilePath();
    // Takes the entry name from the class itself, so the keyring checks below look for the
    // password exactly where it would be stored.
    const QString key = QBAppSetting::devicePasswordKey(deviceUser().userId());
    installation.credentials->setUnavailable(true);
    const QBUserInfo user = deviceUser();
    QBError error;
    // With the fallback file this call succeeds, unlike in the previous test, where the same
    // missing keyring made it fail.
    ASSERT_TRUE(installation.launch()->setUser(user, &error)) << error.description().toStdString();
    EXPECT_TRUE(QFile::exists(file));
    // On Unix, Qt reports the rights of the current user next to those of the owner, so a file
    // that its owner alone can read and write shows these four flags. Any group or other
    // permission would break the equality.
    EXPECT_EQ(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(installation.rows().value(QStringLiteral("api-user")).contains(user.password()));
    // A new object with the keyring still unavailable, so the password can come from nowhere but
    // the file.
    EXPECT_EQ(installation.launch()->user(), user);
    EXPECT_FALSE(installation.credentials->peek(key));

    // The keyring is back: the next launch moves the password into it and drops the file.
    installation.credentials->setUnavailable(false);
    // Reading the user through a new launch triggers the move, so this line has to come before the
    // checks of the keyring and the file.
    EXPECT_EQ(installation.launch()->user(), user);
    EXPECT_EQ(installation.credentials->peek(key), user.password());
    EXPECT_FALSE(QFile::exists(file));
    // The file is gone by now, so this last read shows that the keyring entry is enough by itself.
    EXPECT_EQ(installation.launch()->user(), user);
}

// A flag with no row yet is looked up in the old property list, and the answer is stored in the
// database. From then on the row decides, so the file matters for the first read alone.
TEST(QBAppSettingTest, CopyToSelfFlagsComeFromTheOldSettingsFileOnce) {
    // The XML declaration has to be the first thing in the document, which is why the raw string
    // starts directly after its opening bracket. The entries cover four ways to hold a flag: true,
    // false, the number 1 and the text YES.
    const char* plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>cc-on@example.com</key><true/>
  <key>cc-off@example.com</key><false/>
  <key>cc-number@example.com</key><integer>1</integer>
  <key>cc-text@example.com</key><string>YES</string>
</dict></plist>)";
    struct Case {
        const char* key;
        bool withFile;
        bool expected;
    };
    // The true, number and text entries all count as on. A key that the file lacks and a missing
    // file both give false.
    const Case cases[] = {
        {"cc-on@example.com", true, true},      {"cc-off@example.com", true, false},
        {"cc-number@example.com", true, true},  {"cc-text@example.com", true, true},
        {"cc-absent@example.com", true, false}, {"cc-on@example.com", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.withFile ? " with file" : " without file"));
        Installation installation(QStringLiteral("settings-cc"));
        if (c.withFile) {
            // The block ends the life of the QFile, which closes and flushes it, so the list is
            // complete on disk before launch().
            QFile file(
                QDir(installation.oldSettingsFolder).filePath(QStringLiteral("preference.plist")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(plist);
        }
        auto settings = installation.launch();
        EXPECT_EQ(settings->getoldSettingConfig().has_value(), c.withFile);
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(settings->getCcForYourSelfKey(key), c.expected);
        // False is stored as well. Without a "0" row, a negative answer would be looked up again
        // in the old file on each launch.
        EXPECT_EQ(installation.rows().value(key),
                  c.expected ? QStringLiteral("1") : QStringLiteral("0"));
        // From now on the stored flag decides, whatever the file says.
        QFile::remove(
            QDir(installation.oldSettingsFolder).filePath(QStringLiteral("preference.plist")));
        // With the file deleted and the settings object newly built, the row is the one source
        // left for this value.
        EXPECT_EQ(installation.launch()->getCcForYourSelfKey(key), c.expected);
    }
}

// Drives the two timed notes with a pinned clock. Asking is not free of effects: the first ask
// starts the count and a showing starts a new one, so the steps depend on those before them and
// must stay in ascending order.
TEST(QBAppSettingTest, NotesComeBackAfterTheirPause) {
    constexpr double kStart = 1700000000.0;
    constexpr double kHour = 3600.0;
    constexpr double kDay = 24 * kHour;
    Installation installation(QStringLiteral("settings-notes"));
    auto settings = installation.launch();
    // Pinned before the first ask, so both counts start exactly at kStart.
    PinnedClock clock(kStart);
    struct Step {
        double at;
        bool feedback;
        bool recommend;
    };
    // The feedback note first shows more than 48 whole hours after the first ask, then pauses
    // 7 days; the recommend item shows for 7 whole days after the first ask.
    const Step steps[] = {
        {kStart, false, true},
        {kStart + 48 * kHour, false, true},
        {kStart + 49 * kHour, true, true},
        {kStart + 50 * kHour, false, true},
        {kStart + 7 * kDay - 1, false, true},
        {kStart + 7 * kDay, false, false},
        {kStart + 49 * kHour + 7 * kDay + 48 * kHour, false, false},
        {kStart + 49 * kHour + 7 * kDay + 49 * kHour, true, false},
    };
    for (const Step& step : steps) {
        // Labels a failure with the seconds since the start, so 176400 means the step at 49 hours.
        SCOPED_TRACE(step.at - kStart);
        clock.set(step.at);
        // Called once per step, because a second call at the same moment would already fall into
        // the pause begun by a showing.
        EXPECT_EQ(settings->isShowFeedbackVipMailInfoNote(), step.feedback);
        EXPECT_EQ(settings->isAppRecommendItemShow(), step.recommend);
    }
    EXPECT_EQ(installation.rows().value(QStringLiteral("userFeedbackIndexKey")),
              QStringLiteral("1"));
    // Without important mails the feedback note never shows.
    settings->setLoadImportantMails(false);
    // Far beyond the 266 hours of the last showing plus its pause, so the timing would allow the
    // note and the switched-off setting must be what hides it.
    clock.set(kStart + 100 * kDay);
    EXPECT_FALSE(settings->isShowFeedbackVipMailInfoNote());
}

TEST(QBAppSettingTest, TwoObjectsOnOneDatabaseBothWriteThrough) {
    Installation installation(QStringLiteral("settings-two"));
    auto first = installation.launch();
    // Built directly and not through launch(), which would open another queue; the two objects are
    // meant to share this one. The old-settings folder is left out, as this test does not need it.
    auto second =
        std::make_unique<QBAppSetting>(installation.database.queue, installation.credentials);
    first->setJsPath(QStringLiteral("a"));   // inserts
    second->setJsPath(QStringLiteral("b"));  // does not know the row yet, still lands
    EXPECT_EQ(installation.rows().value(QStringLiteral("jsPath")), QStringLiteral("b"));
    // Loads the values from the table again, after which the object must still return the text
    // that was written last.
    second->setup();
    EXPECT_EQ(second->jsPath(), QStringLiteral("b"));
}

// Several threads use one settings object at the same time. Four threads with 50 writes each leave
// 200 separate rows, and the test then looks for every one of them.
TEST(QBAppSettingTest, ConcurrentWritersLoseNothing) {
    Installation installation(QStringLiteral("settings-threads"));
    constexpr int kThreads = 4;
    constexpr int kWrites = 50;
    {
        auto settings = installation.launch();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop changes it while threads are running; settings may be
            // taken by reference because the threads are joined before it is destroyed.
            threads.emplace_back([&settings, t] {
                for (int i = 0; i < kWrites; ++i) {
                    // The value comes first and the key second. The key combines thread and index,
                    // so thread 2 stores "7" under "k2-7" and no thread overwrites another's row.
                    settings->setConfigValue(QString::number(i),
                                             QStringLiteral("k%1-%2").arg(t).arg(i));
                    // This row is shared by the threads on purpose, to make them compete for it.
                    // Its final value depends on scheduling and is therefore not checked.
                    settings->setEisSyncTimestamp(t * 1000 + i);
                    // The first calls may arrive together, so creating the id has to cope with
                    // several threads asking before one exists.
                    settings->clientId();
                }
            });
        }
        for (std::thread& thread : threads) {
            // Joining is required before the vector goes away, because destroying a thread that is
            // still joinable ends the program.
            thread.join();
        }
    }
    // Read after the settings object is gone, so what counts is what reached the table.
    const QHash<QString, QString> rows = installation.rows();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(rows.value(QStringLiteral("k%1-%2").arg(t).arg(i)), QString::number(i));
        }
    }
    // Whichever thread created the id, one complete id of 32 characters must be stored.
    EXPECT_EQ(rows.value(QStringLiteral("client-id")).size(), 32);
}

}  // namespace
