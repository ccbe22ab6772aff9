/*
 * Checks how mail server settings are derived from an address, read from an old settings file,
 * cached, looked up and uploaded. The first group calls static functions and needs no server. The
 * second runs on the stack fixture, where each test gets a settings file of its own and a manager
 * bound to the fixture's API client. These tests steer the server with behaviors and then compare
 * the callback probe, the entry in the settings file and the recorded requests. A behavior has to
 * be added before the call it should affect, and a probe has to be waited on before its result is
 * read.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "foundation/QBLog.h"
#include "foundation/QBUserDefaults.h"
#include "mail/QBMailConfigManager.h"
#include "server/QBStackFixture.h"

namespace {

const QString kDomain = QStringLiteral("example.com");
// The key ends in the domain in lower case, so every spelling of an address at kDomain has to land
// on this one entry.
const QString kCacheKey = QStringLiteral("com.quillbox.mailprovider.example.com");

// Builds one server entry, used both as input for a save and as the expected side of a comparison.
QBMailConfigItem server(const QString& host, qint64 port, quint64 ssl) {
    QBMailConfigItem item;
    item.setHostName(host);
    item.setPort(port);
    item.setSsl(ssl);
    return item;
}

// Settings a user typed in.
QBMailConfig entered(const QString& imapHost = QStringLiteral("in.example.com")) {
    // The two servers differ in host, port and security (993 with TLS, 587 with STARTTLS), so
    // swapped IMAP and SMTP values would show up in the comparisons.
    QBMailConfig config;
    config.setImap(server(imapHost, 993, QBMailConfigItem::kSslTls));
    config.setSmtp(server(QStringLiteral("out.example.com"), 587, QBMailConfigItem::kSslStartTls));
    config.setMailTypeKey(kDomain);
    return config;
}

// Collects log lines while it lives.
class LogLines {
public:
    // The sink is attached for the lifetime of the object only, so a test has to create it before
    // the call whose log line it waits for.
    LogLines() { QBLog::addSink(m_sink); }
    ~LogLines() { QBLog::removeSink(m_sink); }
    // A copy would share the sink, and the first destructor to run would remove it while the other
    // object still relied on it.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Waits until a line contains the text.
    bool waitFor(const std::string& text) const {
        // The lines come from work that finishes later, so the buffer is read again on each poll;
        // false means that no line held the text before the deadline.
        return QBTest::waitUntil([&] {
            for (const std::string& line : m_sink->last_formatted()) {
                if (line.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    // Keeps the last 100 messages and overwrites older ones. The mt variant locks, because other
    // threads may log while the test thread reads.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
};

QString fixturePath(const char* name) {
    return QStringLiteral(QB_FIXTURES_DIR "/mail/") + QLatin1String(name);
}

// ------------------------------------------------------------ defaults and the old settings file

TEST(QBMailConfigManagerDefaultsTest, DefaultSettingsFollowTheSecurityFlag) {
    // The flag moves ports and security together: 993 and 465 with TLS, or 143 and 25 without
    // encryption.
    const struct {
        bool ssl;
        qint64 imapPort;
        qint64 smtpPort;
        quint64 security;
    } cases[] = {
        {true, 993, 465, QBMailConfigItem::kSslTls},
        {false, 143, 25, QBMailConfigItem::kSslNone},
    };
    for (const auto& c : cases) {
        const QBMailConfig config =
            QBMailConfigManager::defaultConfigForMail(QStringLiteral("ann@Example.com"), c.ssl);
        // Both servers are optional, so they are checked before the dereferences below; ASSERT
        // ends the test instead of reading an empty one.
        ASSERT_TRUE(config.imap() && config.smtp());
        EXPECT_EQ(*config.imap(),
                  server(QStringLiteral("imap.Example.com"), c.imapPort, c.security));
        EXPECT_EQ(*config.smtp(),
                  server(QStringLiteral("smtp.Example.com"), c.smtpPort, c.security));
        EXPECT_EQ(config.mailTypeKey(), QStringLiteral("Example.com"));
        EXPECT_EQ(config.mailType(), 0u);
        EXPECT_FALSE(config.needUpdateServer());
    }
}

TEST(QBMailConfigManagerDefaultsTest, OperatorMailUsesOneHostOverTls) {
    const QBMailConfig config =
        QBMailConfigManager::defaultConfigFor72Mail(QStringLiteral("bo@corp.example"));
    ASSERT_TRUE(config.imap() && config.smtp());
    EXPECT_EQ(*config.imap(),
              server(QStringLiteral("mail.corp.example"), 993, QBMailConfigItem::kSslTls));
    EXPECT_EQ(*config.smtp(),
              server(QStringLiteral("mail.corp.example"), 465, QBMailConfigItem::kSslTls));
    EXPECT_EQ(config.mailTypeKey(), QStringLiteral("corp.example"));
    EXPECT_FALSE(config.needUpdateServer());
}

TEST(QBMailConfigManagerDefaultsTest, OldSettingsPickThePortByTheSslFlag) {
    // Each server lists both ports, so the flag alone decides: imap has connectionSSL true and
    // takes SSLPort 993, smtp has it false and takes port 25.
    const QVariantMap old{
        {QStringLiteral("example.com"),
         QVariantMap{{QStringLiteral("imap"),
                      QVariantMap{{QStringLiteral("host"), QStringLiteral("imap.example.com")},
                                  {QStringLiteral("connectionSSL"), true},
                                  {QStringLiteral("SSLPort"), 993},
                                  {QStringLiteral("port"), 143}}},
                     {QStringLiteral("smtp"),
                      QVariantMap{{QStringLiteral("host"), QStringLiteral("smtp.example.com")},
                                  {QStringLiteral("connectionSSL"), false},
                                  {QStringLiteral("SSLPort"), 465},
                                  {QStringLiteral("port"), 25}}}}},
        // A damaged entry is skipped, the rest still read.
        {QStringLiteral("broken.org"), QStringLiteral("not a dictionary")},
    };
    const QBMailConfigManager::OldConfigs configs =
        QBMailConfigManager::convertOldDictionaryToConfigs(old);
    // The string under broken.org is no map, so example.com has to be the only key. This is
    // checked first, because the servers of that entry are dereferenced below.
    ASSERT_EQ(configs.keys(), QStringList{QStringLiteral("example.com")});
    const QBMailConfig& config = configs.value(QStringLiteral("example.com"));
    EXPECT_EQ(*config.imap(),
              server(QStringLiteral("imap.example.com"), 993, QBMailConfigItem::kSslTls));
    EXPECT_EQ(*config.smtp(),
              server(QStringLiteral("smtp.example.com"), 25, QBMailConfigItem::kSslNone));
    EXPECT_EQ(config.mailTypeKey(), QStringLiteral("example.com"));
    EXPECT_FALSE(config.needUpdateServer());
}

TEST(QBMailConfigManagerDefaultsTest, OldSettingsFileIsReadOnlyWhenPresentAndWhole) {
    // Both forms of the file give the same settings.
    for (const char* name : {"mailHost-binary.plist", "mailHost-xml.plist"}) {
        // Each form gets its own folder: both are copied to the same file name, and QFile::copy
        // fails when the target exists.
        const QString folder = QBTest::makeTempDir(QStringLiteral("documents"));
        ASSERT_TRUE(QFile::copy(fixturePath(name), QDir(folder).filePath("mailHost.plist")));
        const auto configs = QBMailConfigManager::getOldMailConfigs(folder);
        ASSERT_TRUE(configs) << name;
        ASSERT_EQ(configs->size(), 2) << name;
        // Ports 1143 and 587 are not the 143 and 25 that the unencrypted defaults would give, so
        // they must come from the file.
        const QBMailConfig plain = configs->value(QStringLiteral("plain.org"));
        EXPECT_EQ(*plain.imap(),
                  server(QStringLiteral("mail.plain.org"), 1143, QBMailConfigItem::kSslNone));
        EXPECT_EQ(*plain.smtp(),
                  server(QStringLiteral("mail.plain.org"), 587, QBMailConfigItem::kSslNone));
        const QBMailConfig tls = configs->value(QStringLiteral("example.com"));
        EXPECT_EQ(*tls.imap(),
                  server(QStringLiteral("imap.example.com"), 993, QBMailConfigItem::kSslTls));
        EXPECT_EQ(*tls.smtp(),
                  server(QStringLiteral("smtp.example.com"), 465, QBMailConfigItem::kSslTls));
    }

    // No file, or a truncated one: no settings.
    const QString empty = QBTest::makeTempDir(QStringLiteral("documents"));
    EXPECT_FALSE(QBMailConfigManager::getOldMailConfigs(empty));
    QFile whole(fixturePath("mailHost-binary.plist"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(QDir(empty).filePath("mailHost.plist"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // A binary property list keeps the offsets a parser starts from at its end. The first 100
    // bytes therefore look like the right format but cannot be read, and must give no settings
    // instead of a partial set.
    cut.write(whole.readAll().left(100));
    // Closing writes out the buffered bytes before the manager opens the same path.
    cut.close();
    EXPECT_FALSE(QBMailConfigManager::getOldMailConfigs(empty));
}

TEST(QBMailConfigManagerDefaultsTest, WithoutAShippedServerListTheListIsEmpty) {
    EXPECT_TRUE(QBMailConfigManager::getOriginalImapConfig().isEmpty());
}

// ------------------------------------------------------------------ cache, lookup and upload

class QBMailConfigManagerTest : public QBStackFixture {
protected:
    void SetUp() override {
        // The base fixture goes first because it provides api, which the manager is built on.
        QBStackFixture::SetUp();
        // The path is kept so that tests can look into the file themselves, next to the view the
        // manager gives.
        settingsPath = QDir(QBTest::makeTempDir(QStringLiteral("defaults")))
                           .filePath(QStringLiteral("userdefaults.ini"));
        defaults = std::make_shared<QBUserDefaults>(settingsPath);
        manager = std::make_unique<QBMailConfigManager>(*api, defaults);
    }

    void TearDown() override {
        // The manager uses the fixture's api, so it goes before the base takes the stack down; in
        // the other order it could outlive the client it works with.
        manager.reset();
        QBStackFixture::TearDown();
    }

    // The cached entry as it lies in the settings file.
    QVariantMap storedEntry(const QString& key = kCacheKey) const {
        // Reads with a QSettings of its own, so that the check does not depend on the manager's
        // lookup. A missing key gives an empty map.
        return QSettings(settingsPath, QSettings::IniFormat).value(key).toMap();
    }

    bool storedUpdateState() const {
        // A missing entry also reads as false, so false alone does not prove that anything is
        // cached.
        return storedEntry().value(QBMailConfig::kUpdateStateKey).toBool();
    }

    // Runs a save and waits for its one callback.
    ProbePtr save(const QBMailConfig& config, const QString& email) {
        // Both callbacks report to the same probe, so its call count shows whether exactly one of
        // them ran.
        ProbePtr p = probe();
        manager->saveMailConfig(config, email, succeed(p), failInto(p));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout is only
        // recorded and the probe is returned without an outcome.
        EXPECT_TRUE(wait(p));
        return p;
    }

    void failUploadsOnce() {
        // The behavior is used up by one upload; the next gets the normal answer unless this is
        // called again.
        addBehavior(QJsonObject{{"path", "mail/update_setting"}, {"mode", "fail"}, {"once", true}});
    }

    QString settingsPath;
    std::shared_ptr<QBUserDefaults> defaults;
    std::unique_ptr<QBMailConfigManager> manager;
};

TEST_F(QBMailConfigManagerTest, CacheEntriesAreSharedByAddressesDifferingInLetterCase) {
    // The blank, the line end and the capitals must all be gone before the key is formed, or this
    // entry would not lie under kCacheKey.
    manager->storeConfig(entered(), QStringLiteral(" Ann@EXAMPLE.com\n"));
    EXPECT_EQ(storedEntry(), *entered().toDictionary());
    // The part before the @ plays no role: one entry serves all mailboxes of the domain.
    for (const char* email : {"ann@example.com", "BOB@Example.Com", "x@example.com"}) {
        const std::optional<QBMailConfig> cached = manager->getConfigForMail(email);
        ASSERT_TRUE(cached) << email;
        EXPECT_EQ(*cached->imap(), *entered().imap()) << email;
        EXPECT_EQ(cached->mailTypeKey(), kDomain) << email;
    }
    EXPECT_FALSE(manager->getConfigForMail(QStringLiteral("ann@other.example")));

    // Without a domain there is no entry to read or write.
    manager->storeConfig(entered(), QStringLiteral("no-domain"));
    EXPECT_FALSE(manager->getConfigForMail(QStringLiteral("no-domain")));
    // With kCacheKey as the only key, the address without a domain cannot have been written under
    // some other one, such as an empty domain.
    EXPECT_EQ(QSettings(settingsPath, QSettings::IniFormat).allKeys(), QStringList{kCacheKey});
}

TEST_F(QBMailConfigManagerTest, LookupHandsTheServerAnswerOn) {
    // The smtp entry has no port, so the 465 expected below has to follow from ssl 2. In the same
    // way the word gmail has to become kMailTypeGoogle.
    resetStack(json(R"({"mail_settings": {"example.com": {
        "imap": {"host": "imap.example.com", "port": 993, "ssl": 2},
        "smtp": {"host": "smtp.example.com", "ssl": 2},
        "type": "gmail"}}})"));
    auto outcome = std::make_shared<ValueProbe<QBMailConfig>>();
    manager->findMailConfigWithEmail(QStringLiteral("Ann@Example.com"), true,
                                     successInto<QBMailConfig>(outcome), failInto(outcome));
    ASSERT_TRUE(wait(outcome));
    ASSERT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMainThread);
    EXPECT_EQ(*outcome->value.imap(),
              server(QStringLiteral("imap.example.com"), 993, QBMailConfigItem::kSslTls));
    EXPECT_EQ(*outcome->value.smtp(),
              server(QStringLiteral("smtp.example.com"), 465, QBMailConfigItem::kSslTls));
    EXPECT_EQ(outcome->value.mailType(), QBMailConfig::kMailTypeGoogle);
    const QJsonObject keys = lastRequest("mail/mailsetting")["keys"].toObject();
    // The address goes out as typed, capitals included, and the true flag as the text 1.
    EXPECT_EQ(keys["email"].toString(), QStringLiteral("Ann@Example.com"));
    EXPECT_EQ(keys["force"].toString(), QStringLiteral("1"));
    // The lookup itself caches nothing.
    EXPECT_FALSE(manager->getConfigForMail(QStringLiteral("ann@example.com")));
}

TEST_F(QBMailConfigManagerTest, LookupFailuresReachTheCallerUnchanged) {
    const QJsonObject failures[] = {
        {},  // nothing known for the domain
        QJsonObject{{"path", "mail/mailsetting"},
                    {"mode", "code"},
                    {"code", 1005},
                    {"error", "not allowed"}},
        QJsonObject{{"path", "mail/mailsetting"}, {"mode", "fail"}, {"status", 503}},
    };
    for (const QJsonObject& behavior : failures) {
        // These behaviors are not limited to one request, so the one of the previous case has to
        // go before the next is set. The first case runs with none.
        clearBehaviors();
        if (!behavior.isEmpty()) {
            addBehavior(behavior);
        }
        // The same request goes out twice, first through api and then through the manager.
        // Comparing the two errors shows whether the manager changed anything.
        const ProbePtr direct = probe();
        api->getMailConfigWithEmail(QStringLiteral("ann@example.com"), false, succeed(direct),
                                    failInto(direct));
        ASSERT_TRUE(wait(direct));
        const ProbePtr p = probe();
        manager->findMailConfigWithEmail(QStringLiteral("ann@example.com"), false, succeed(p),
                                         failInto(p));
        ASSERT_TRUE(wait(p));
        EXPECT_FALSE(p->succeeded) << compact(behavior);
        EXPECT_EQ(p->calls, 1);
        EXPECT_TRUE(p->onMainThread);
        EXPECT_FALSE(p->error.isNull());
        EXPECT_EQ(p->error, direct->error) << compact(behavior);
    }
    // A call without callbacks just runs.
    manager->findMailConfigWithEmail(QStringLiteral("ann@example.com"), false, {}, {});
    // Three cases with two requests each make six, and the call without callbacks is the seventh.
    // There is no callback to wait on, so the request count is the sign that it ran.
    EXPECT_TRUE(QBTest::waitUntil([&] { return requests("mail/mailsetting").size() == 7; }));
}

TEST_F(QBMailConfigManagerTest, SavedSettingsAreCachedAndUploaded) {
    auto outcome = std::make_shared<ValueProbe<QJsonObject>>();
    manager->saveMailConfig(entered(), QStringLiteral("Ann@Example.com"),
                            successInto<QJsonObject>(outcome), failInto(outcome));
    // Cached before the upload answers.
    EXPECT_EQ(storedEntry(), *entered().toDictionary());
    ASSERT_TRUE(wait(outcome));
    ASSERT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMainThread);
    EXPECT_EQ(outcome->value["result"], QJsonValue(true));
    EXPECT_FALSE(storedUpdateState());
    const QJsonObject keys = lastRequest("mail/update_setting")["keys"].toObject();
    EXPECT_EQ(keys["e"].toString(), QStringLiteral("Ann@Example.com"));
    // Each server travels as one text of host, port and security: TLS on 993 ends in 2, STARTTLS
    // on 587 ends in 1.
    EXPECT_EQ(keys["imap"].toString(), QStringLiteral("in.example.com|993|2"));
    EXPECT_EQ(keys["smtp"].toString(), QStringLiteral("out.example.com|587|1"));
}

TEST_F(QBMailConfigManagerTest, FailedUploadStaysPendingUntilARetrySucceeds) {
    failUploadsOnce();
    const ProbePtr p = save(entered(), QStringLiteral("ann@example.com"));
    EXPECT_FALSE(p->succeeded);
    EXPECT_EQ(p->calls, 1);
    EXPECT_EQ(p->error.code(), 500);
    // The caller gets the error, but the entry stays cached with its mark set, which is what the
    // retries below go by.
    EXPECT_TRUE(storedUpdateState());
    ASSERT_TRUE(manager->getConfigForMail(QStringLiteral("ann@example.com"))->needUpdateServer());

    // A retry that fails again keeps the entry pending.
    {
        // A retry takes no callbacks, and a failed one leaves the entry as it was, so the log line
        // is the sign that it has ended.
        const LogLines log;
        failUploadsOnce();
        manager->checkConfigUpdateStateForEmail(QStringLiteral("ANN@example.com"));
        EXPECT_TRUE(log.waitFor("mail settings upload failed again"));
    }
    EXPECT_TRUE(storedUpdateState());

    // A successful retry clears the mark and keeps the settings.
    manager->checkConfigUpdateStateForEmail(QStringLiteral("ann@example.com"));
    // This time the stored mark changes, so it can be polled to learn that the answer was handled.
    EXPECT_TRUE(QBTest::waitUntil([&] { return !storedUpdateState(); }));
    QVariantMap expected = *entered().toDictionary();
    EXPECT_EQ(storedEntry(), expected);
    // One save and two retries make three uploads.
    EXPECT_EQ(requests("mail/update_setting").size(), 3);

    // Nothing pending: no upload.
    manager->checkConfigUpdateStateForEmail(QStringLiteral("ann@example.com"));
    manager->checkConfigUpdateStateForEmail(QStringLiteral("ann@nothing-cached.example"));
    // An upload started by mistake could still be on its way if the count were read at once. A
    // lookup is run to its end first, which gives such a request time to arrive.
    const ProbePtr marker = probe();
    api->getMailConfigWithEmail(QStringLiteral("ann@example.com"), false, succeed(marker),
                                failInto(marker));
    ASSERT_TRUE(wait(marker));
    EXPECT_EQ(requests("mail/update_setting").size(), 3);
}

TEST_F(QBMailConfigManagerTest, FailedUploadWithoutCallbacksStillStaysPending) {
    failUploadsOnce();
    manager->saveMailConfig(entered(), QStringLiteral("ann@example.com"), {}, {});
    // The mark has to be set by the manager's own failure handling, not on the way to a caller's
    // callback, as there is none here.
    EXPECT_TRUE(QBTest::waitUntil([&] { return storedUpdateState(); }));
}

// An upload that fails after the user saved other settings must not bring the old ones back.
TEST_F(QBMailConfigManagerTest, LateUploadFailureKeepsNewerSettings) {
    // The failing answer is held back for one second and used up by the first upload, so the
    // second save can succeed in between.
    addBehavior(QJsonObject{
        {"path", "mail/update_setting"}, {"mode", "fail"}, {"seconds", 1}, {"once", true}});
    const ProbePtr first = probe();
    manager->saveMailConfig(entered(QStringLiteral("old.example.com")),
                            QStringLiteral("ann@example.com"), succeed(first), failInto(first));
    // The second save waits until the first upload has arrived; otherwise the failure meant for
    // the first could hit the second.
    ASSERT_TRUE(QBTest::waitUntil([&] { return requests("mail/update_setting").size() == 1; }));
    const ProbePtr second =
        save(entered(QStringLiteral("new.example.com")), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(second->succeeded);
    ASSERT_TRUE(wait(first));
    EXPECT_FALSE(first->succeeded);
    // The old failure arrives last. Had it written its own settings back as pending, the entry
    // would now name old.example.com and carry the mark.
    EXPECT_EQ(storedEntry(), *entered(QStringLiteral("new.example.com")).toDictionary());
}

// A retry answered after the user saved other settings leaves those alone.
TEST_F(QBMailConfigManagerTest, LateRetryKeepsNewerSettings) {
    // Storing a marked entry directly gives the state a failed upload leaves behind, without
    // having to run one.
    QBMailConfig pending = entered(QStringLiteral("old.example.com"));
    pending.setNeedUpdateServer(true);
    manager->storeConfig(pending, QStringLiteral("ann@example.com"));
    addBehavior(QJsonObject{
        {"path", "mail/update_setting"}, {"mode", "delay"}, {"seconds", 1}, {"once", true}});
    const LogLines log;
    manager->checkConfigUpdateStateForEmail(QStringLiteral("ann@example.com"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return requests("mail/update_setting").size() == 1; }));
    const ProbePtr saved =
        save(entered(QStringLiteral("new.example.com")), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(saved->succeeded);
    // The retry's success shows only in the log. The entry is compared after that line, since it
    // is the retry's late answer that could bring old.example.com back.
    ASSERT_TRUE(log.waitFor("pending mail settings uploaded"));
    EXPECT_EQ(storedEntry(), *entered(QStringLiteral("new.example.com")).toDictionary());
}

}  // namespace
