#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/QBError.h"
#include "model/mail/QBMailConfig.h"

class QBUserDefaults;
class QBUserEndpoints;

// Finds the IMAP and SMTP settings of a mailbox through the app server, keeps the settings of
// each mail domain in the user defaults, builds default settings for a domain and uploads
// settings the user entered, keeping a failed upload pending until a retry succeeds.
//
// Cache entries are keyed by the address's domain in lower case, so addresses that differ only
// in letter case share one entry. An address without a domain has no entry. Callbacks are
// optional and run on the main thread; each call runs exactly one of them.
class QBMailConfigManager {
public:
    // User-defaults key of a domain's settings: prefix + domain.
    static inline const QString kCacheKeyPrefix = QStringLiteral("com.quillbox.mailprovider.");

    // The settings file of earlier installations, in the user's Documents folder: top-level
    // keys are mail domains, each with "imap" and "smtp" dictionaries of these keys.
    static inline const QString kOldSettingsFileName = QStringLiteral("mailHost.plist");
    static inline const QString kOldHostKey = QStringLiteral("host");
    static inline const QString kOldSslFlagKey = QStringLiteral("connectionSSL");
    static inline const QString kOldSslPortKey = QStringLiteral("SSLPort");
    static inline const QString kOldPortKey = QStringLiteral("port");

    // The list of known public servers shipped with the application, when it ships one.
    static inline const QString kServerListResource = QStringLiteral(":/mailServerSet.plist");

    static inline const QString kImapHostFormat = QStringLiteral("imap.%1");
    static inline const QString kSmtpHostFormat = QStringLiteral("smtp.%1");
    // The operator hosts both servers on one name.
    static inline const QString k72MailHostFormat = QStringLiteral("mail.%1");

    using ConfigSuccess = std::function<void(const QBMailConfig&)>;
    using ReplySuccess = std::function<void(const QJsonObject&)>;
    using Failure = std::function<void(const QBError&)>;
    using OldConfigs = QMap<QString, QBMailConfig>;

    // The manager of the process, on the shared app-server client and the standard defaults.
    static QBMailConfigManager& shared();

    // A manager on this server client (which must outlive it) and these defaults.
    QBMailConfigManager(QBUserEndpoints& server, std::shared_ptr<QBUserDefaults> defaults);

    // Asks the app server for the settings of the address (sent as given) and hands its answer
    // or error on unchanged.
    void findMailConfigWithEmail(const QString& email, bool forceUpdate, ConfigSuccess success,
                                 Failure failure);
    // Caches the settings, then uploads them. success gets the server's raw reply. A failed
    // upload marks the cached settings as pending (see checkConfigUpdateStateForEmail) before
    // failure runs.
    void saveMailConfig(const QBMailConfig& config, const QString& email, ReplySuccess success,
                        Failure failure);

    // Default settings for the address's domain: "imap.<domain>" and "smtp.<domain>", on the
    // TLS ports with ssl 2 when ssl is set, else on the plain ports with ssl 0.
    static QBMailConfig defaultConfigForMail(const QString& email, bool ssl);
    // Default settings for a mailbox the operator hosts: "mail.<domain>" over TLS for both.
    static QBMailConfig defaultConfigFor72Mail(const QString& email);

    // The cached settings of the address's domain; none when nothing usable is cached.
    std::optional<QBMailConfig> getConfigForMail(const QString& email) const;
    // Caches the settings for the address's domain; settings without an IMAP server remove the
    // entry.
    void storeConfig(const QBMailConfig& config, const QString& email);
    // Uploads the cached settings again when an earlier upload failed; success clears the
    // mark, a failure leaves it for the next call.
    void checkConfigUpdateStateForEmail(const QString& email);

    // The settings of the old settings file by domain; none when there is no such file, or
    // when it is damaged (logged).
    static std::optional<OldConfigs> getOldMailConfigs();
    static std::optional<OldConfigs> getOldMailConfigs(const QString& folder);
    static OldConfigs convertOldDictionaryToConfigs(const QVariantMap& dictionary);
    // The dictionary of the shipped server list; empty when the application has none.
    static QVariantMap getOriginalImapConfig();

    // The user-defaults key of the address's domain; null when the address has no domain.
    static QString cacheKeyForMail(const QString& email);

private:
    QBUserEndpoints& m_server;
    std::shared_ptr<QBUserDefaults> m_defaults;
};
