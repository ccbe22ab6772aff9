#pragma once

#include <QHash>
#include <QString>

#include <mutex>

// The string tables of the user-visible texts: one JSON object per language under
// ":/strings/<language>.json", looked up by key. A key without a translation shows as itself.
class QBLocalization {
public:
    static QBLocalization& shared();

    QBLocalization();

    // Chooses the table for a language name such as "zh_CN" (falling back to "zh", then "en").
    // An empty name picks the system's language.
    void setLanguage(const QString& language);
    QString language() const;

    QString text(const QString& key) const;

private:
    mutable std::mutex m_mutex;
    QString m_language;
    QHash<QString, QString> m_table;
};

// Looks a key up in the current language's table.
QString QBLocalized(const QString& key);
