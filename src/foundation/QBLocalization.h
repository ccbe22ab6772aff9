#pragma once

#include <QHash>
#include <QString>

#include <mutex>

// The string tables of the user-visible texts: one JSON object per language under
// ":/strings/<language>.json", looked up by key. A key without a translation shows as itself.
// Named tables (the mail provider's, for one) live beside it under
// ":/strings/<table>/<language>.json" and follow the same language, falling back to English.
class QBLocalization {
public:
    static QBLocalization& shared();

    QBLocalization();

    // Chooses the table for a language name such as "zh_CN" (falling back to "zh", then "en").
    // An empty name picks the system's language.
    void setLanguage(const QString& language);
    QString language() const;

    QString text(const QString& key) const;
    // A key of a named table; an empty table name means the main one.
    QString text(const QString& key, const QString& table) const;

private:
    mutable std::mutex m_mutex;
    QString m_language;
    QHash<QString, QString> m_table;
    // Named tables of the current language, loaded on first use.
    mutable QHash<QString, QHash<QString, QString>> m_namedTables;
};

// Looks a key up in the current language's table.
QString QBLocalized(const QString& key);
// Looks a key up in the current language's version of a named table.
QString QBLocalizedFromTable(const QString& key, const QString& table);
