/*
 * Keeps mail server settings per domain in the user defaults and uploads saved ones to the app
 * server. A save writes the cache first and then uploads; if the upload fails, the entry is
 * written again with a mark, which checkConfigUpdateStateForEmail looks for when it retries. The
 * entry may change between a request and its answer, so both paths compare the cache with what was
 * sent before they write to it. The remaining functions work without the server: they derive
 * default settings from the domain or convert those of an old property list.
 */
#include "mail/QBMailConfigManager.h"

#include <QDir>
#include <QJsonValue>
#include <QMetaType>
#include <QStandardPaths>

#include "foundation/QBJson.h"
#include "foundation/QBLog.h"
#include "foundation/QBPropertyList.h"
#include "foundation/QBString.h"
#include "foundation/QBUserDefaults.h"
#include "server/QBServerAPI.h"

namespace {

using Defaults = std::shared_ptr<QBUserDefaults>;

std::optional<QBMailConfig> cachedConfig(const QBUserDefaults& defaults, const QString& key) {
    if (key.isNull()) {
        return std::nullopt;
    }
    const QVariant value = defaults.value(key);
    // A value of another type counts as nothing cached, so callers never get settings built from
    // an empty map.
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return QBMailConfig::fromDictionary(value.toMap());
}

void cacheConfig(QBUserDefaults& defaults, const QString& key, const QBMailConfig& config) {
    if (key.isNull()) {
        return;
    }
    const std::optional<QVariantMap> dictionary = config.toDictionary();
    // Settings with no dictionary form are written as an invalid QVariant, which clears the entry
    // instead of leaving the previous settings in it.
    defaults.setValue(key, dictionary ? QVariant(*dictionary) : QVariant());
}

// The settings as they read back from the cache, without the upload mark.
QBMailConfig cachedForm(const QBMailConfig& config) {
    // The round trip drops whatever the dictionary does not carry. Without it, settings held in
    // memory could differ from their own cached copy and cacheHolds would wrongly report a change.
    const std::optional<QVariantMap> dictionary = config.toDictionary();
    QBMailConfig result = dictionary ? QBMailConfig::fromDictionary(*dictionary) : QBMailConfig();
    result.setNeedUpdateServer(false);
    return result;
}

// Whether the cache still holds these servers: an upload answered late must not overwrite
// settings the user saved since.
bool cacheHolds(const QBUserDefaults& defaults, const QString& key, const QBMailConfig& config) {
    // Both sides go through cachedForm, so an entry that differs just in its upload mark still
    // matches. Example: the user saves A, then B, and the upload of A fails; the cache holds B,
    // the answer for A finds no match, and B stays as it is.
    const std::optional<QBMailConfig> cached = cachedConfig(defaults, key);
    return cached && cachedForm(*cached) == cachedForm(config);
}

QBMailConfigItem item(const QString& host, qint64 port, quint64 ssl) {
    QBMailConfigItem result;
    result.setHostName(host);
    result.setPort(port);
    result.setSsl(ssl);
    return result;
}

// One server of the old settings file.
QBMailConfigItem oldItem(const QVariant& value) {
    const QJsonObject server = QJsonObject::fromVariantMap(value.toMap());
    const bool ssl = QBJson::boolean(server.value(QBMailConfigManager::kOldSslFlagKey));
    // Both operands are static strings, so the reference binds to one of them and not to a
    // temporary. With the flag set and the ports 993 under "SSLPort" and 143 under "port", the
    // result is 993 with kSslTls; with the flag clear it is 143 with kSslNone.
    const QString& portKey =
        ssl ? QBMailConfigManager::kOldSslPortKey : QBMailConfigManager::kOldPortKey;
    return item(QBJson::string(server.value(QBMailConfigManager::kOldHostKey)),
                QBJson::integer(server.value(portKey)),
                ssl ? QBMailConfigItem::kSslTls : QBMailConfigItem::kSslNone);
}

}  // namespace

QBMailConfigManager& QBMailConfigManager::shared() {
    // Lives for the process: upload callbacks may still arrive at exit.
    static QBMailConfigManager* instance =
        new QBMailConfigManager(QBServerAPI::shared(), QBUserDefaults::standard());
    return *instance;
}

QBMailConfigManager::QBMailConfigManager(QBUserEndpoints& server,
                                         std::shared_ptr<QBUserDefaults> defaults)
    : m_server(server), m_defaults(std::move(defaults)) {}

void QBMailConfigManager::findMailConfigWithEmail(const QString& email, bool forceUpdate,
                                                  ConfigSuccess success, Failure failure) {
    // The cache is neither read nor written here; a caller that wants to keep the answer passes it
    // to storeConfig.
    m_server.getMailConfigWithEmail(email, forceUpdate, std::move(success), std::move(failure));
}

void QBMailConfigManager::saveMailConfig(const QBMailConfig& config, const QString& email,
                                         ReplySuccess success, Failure failure) {
    const QString key = cacheKeyForMail(email);
    // Must come before the upload, because the failure callback marks the entry only if it finds
    // these settings in the cache. An address without a domain has a null key: nothing is cached
    // or marked, but the upload still goes out.
    cacheConfig(*m_defaults, key, config);
    // The callback captures the shared defaults and the key rather than this, so an answer that
    // arrives late does not depend on the manager still existing.
    m_server.updateMailConfig(
        config, email, std::move(success),
        [defaults = m_defaults, key, config, failure = std::move(failure)](const QBError& error) {
            if (cacheHolds(*defaults, key, config)) {
                // The captured settings are const inside the lambda, so the mark is set on a copy.
                QBMailConfig pending = config;
                pending.setNeedUpdateServer(true);
                cacheConfig(*defaults, key, pending);
            }
            if (failure) {
                failure(error);
            }
        });
}

QBMailConfig QBMailConfigManager::defaultConfigForMail(const QString& email, bool ssl) {
    const QString domain = QBString::mailDomain(email);
    QBMailConfig config;
    if (ssl) {
        config.setImap(item(kImapHostFormat.arg(domain), QBMailConfig::kImapTlsPort,
                            QBMailConfigItem::kSslTls));
        config.setSmtp(item(kSmtpHostFormat.arg(domain), QBMailConfig::kSmtpTlsPort,
                            QBMailConfigItem::kSslTls));
    } else {
        config.setImap(
            item(kImapHostFormat.arg(domain), QBMailConfig::kImapPort, QBMailConfigItem::kSslNone));
        config.setSmtp(
            item(kSmtpHostFormat.arg(domain), QBMailConfig::kSmtpPort, QBMailConfigItem::kSslNone));
    }
    // The domain doubles as the mail type key, as it does in the other default and in converted
    // old settings.
    config.setMailTypeKey(domain);
    return config;
}

QBMailConfig QBMailConfigManager::defaultConfigFor72Mail(const QString& email) {
    const QString domain = QBString::mailDomain(email);
    const QString host = k72MailHostFormat.arg(domain);
    QBMailConfig config;
    config.setImap(item(host, QBMailConfig::kImapTlsPort, QBMailConfigItem::kSslTls));
    config.setSmtp(item(host, QBMailConfig::kSmtpTlsPort, QBMailConfigItem::kSslTls));
    config.setMailTypeKey(domain);
    return config;
}

std::optional<QBMailConfig> QBMailConfigManager::getConfigForMail(const QString& email) const {
    return cachedConfig(*m_defaults, cacheKeyForMail(email));
}

void QBMailConfigManager::storeConfig(const QBMailConfig& config, const QString& email) {
    cacheConfig(*m_defaults, cacheKeyForMail(email), config);
}

void QBMailConfigManager::checkConfigUpdateStateForEmail(const QString& email) {
    const QString key = cacheKeyForMail(email);
    const std::optional<QBMailConfig> pending = cachedConfig(*m_defaults, key);
    // The mark makes repeated calls cheap: an entry that is missing or not pending causes no
    // request.
    if (!pending || !pending->needUpdateServer()) {
        return;
    }
    m_server.updateMailConfig(
        *pending, email,
        [defaults = m_defaults, key, uploaded = *pending](const QJsonObject&) {
            // If the user saved other settings during the upload, their entry keeps its own mark,
            // so a pending newer save is not taken for uploaded.
            if (cacheHolds(*defaults, key, uploaded)) {
                QBMailConfig done = uploaded;
                done.setNeedUpdateServer(false);
                cacheConfig(*defaults, key, done);
            }
            QB_LOG_INFO("net", "pending mail settings uploaded");
        },
        [](const QBError& error) {
            // Nothing is written on failure: the mark is still in the cache, and the next call
            // tries again.
            QB_LOG_WARN("net", "mail settings upload failed again ({} {}); kept for later",
                        error.domain(), error.code());
        });
}

std::optional<QBMailConfigManager::OldConfigs> QBMailConfigManager::getOldMailConfigs() {
    return getOldMailConfigs(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::optional<QBMailConfigManager::OldConfigs> QBMailConfigManager::getOldMailConfigs(
    const QString& folder) {
    // An empty path would make QDir use the current working directory, and a file of the same name
    // there could be read by mistake.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QVariantMap> dictionary =
        QBPropertyList::dictionaryFromFile(QDir(folder).filePath(kOldSettingsFileName));
    if (!dictionary) {
        return std::nullopt;
    }
    return convertOldDictionaryToConfigs(*dictionary);
}

QBMailConfigManager::OldConfigs QBMailConfigManager::convertOldDictionaryToConfigs(
    const QVariantMap& dictionary) {
    OldConfigs configs;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // One malformed entry is skipped so that the other domains are still converted.
        if (it.value().typeId() != QMetaType::QVariantMap) {
            QB_LOG_WARN("app", "old mail settings of {} are not a dictionary; skipped", it.key());
            continue;
        }
        const QVariantMap servers = it.value().toMap();
        QBMailConfig config;
        // A missing "imap" or "smtp" entry is read as an empty dictionary, so the domain stays in
        // the result.
        config.setImap(oldItem(servers.value(QBMailConfig::kImapKey)));
        config.setSmtp(oldItem(servers.value(QBMailConfig::kSmtpKey)));
        config.setMailTypeKey(it.key());
        // The key is the domain as spelled in the file, without the cache prefix or lower-casing;
        // look-ups in the result need that spelling.
        configs.insert(it.key(), config);
    }
    return configs;
}

QVariantMap QBMailConfigManager::getOriginalImapConfig() {
    // A list that cannot be read and an empty list look the same to the caller.
    return QBPropertyList::dictionaryFromFile(kServerListResource).value_or(QVariantMap());
}

QString QBMailConfigManager::cacheKeyForMail(const QString& email) {
    // Reads and writes both build their key here, so they meet at one entry. A domain typed as
    // Example.COM gives com.quillbox.mailprovider.example.com.
    const QString domain = QBString::mailDomain(QBString::qb_lowercaseStringAndTrim(email));
    if (domain.isEmpty()) {
        // The string must be null and not merely empty, since cachedConfig and cacheConfig test
        // isNull.
        return {};
    }
    return kCacheKeyPrefix + domain;
}
