/*
 * Looks up user-visible texts in JSON tables read from Qt resources. Choosing a language loads its
 * main table at once, while named tables are loaded by the first lookup that needs them and kept
 * until the language changes. One mutex guards the current language and both kinds of table, so
 * lookups may run while another thread switches language.
 */
#include "foundation/QBLocalization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

const QString kDefaultLanguage = QStringLiteral("en");

// A missing file and unreadable JSON both give an empty table, which callers take as "try the next
// language".
QHash<QString, QString> loadTable(const QString& language, const QString& name = QString()) {
    QHash<QString, QString> table;
    QFile file(name.isEmpty() ? QStringLiteral(":/strings/%1.json").arg(language)
                              : QStringLiteral(":/strings/%1/%2.json").arg(name, language));
    if (!file.open(QIODevice::ReadOnly)) {
        return table;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

}  // namespace

QBLocalization& QBLocalization::shared() {
    static QBLocalization instance;
    return instance;
}

QBLocalization::QBLocalization() {
    setLanguage(QString());
}

void QBLocalization::setLanguage(const QString& language) {
    const QString wanted = language.isEmpty() ? QLocale::system().name() : language;
    QStringList candidates{wanted};
    if (wanted.contains(u'_')) {
        candidates << wanted.section(u'_', 0, 0);
    }
    candidates << kDefaultLanguage;
    // For "pt_BR" this tries "pt_BR", "pt" and then "en". Files are read before the lock is taken,
    // so lookups wait only for the swap.
    for (const QString& candidate : candidates) {
        QHash<QString, QString> table = loadTable(candidate);
        if (!table.isEmpty()) {
            std::lock_guard lock(m_mutex);
            // Keeps the name that loaded, not the one asked for, because named tables build their
            // path from it.
            m_language = candidate;
            m_table = std::move(table);
            m_namedTables.clear();
            return;
        }
    }
    std::lock_guard lock(m_mutex);
    m_language = kDefaultLanguage;
    m_table.clear();
    m_namedTables.clear();
}

QString QBLocalization::language() const {
    std::lock_guard lock(m_mutex);
    return m_language;
}

QString QBLocalization::text(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_table.value(key, key);
}

QString QBLocalization::text(const QString& key, const QString& table) const {
    if (table.isEmpty()) {
        // Must come before the lock: text(key) takes the same non-recursive mutex.
        return text(key);
    }
    std::lock_guard lock(m_mutex);
    auto it = m_namedTables.find(table);
    if (it == m_namedTables.end()) {
        QHash<QString, QString> loaded = loadTable(m_language, table);
        if (loaded.isEmpty() && m_language != kDefaultLanguage) {
            loaded = loadTable(kDefaultLanguage, table);
        }
        // An empty result is stored too, so a missing table is not searched for again on every
        // lookup.
        it = m_namedTables.insert(table, std::move(loaded));
    }
    return it->value(key, key);
}

QString QBLocalized(const QString& key) {
    return QBLocalization::shared().text(key);
}

QString QBLocalizedFromTable(const QString& key, const QString& table) {
    return QBLocalization::shared().text(key, table);
}
