#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class QSettings;

// Small per-user preferences kept outside the databases (an INI file through QSettings). Safe to
// use from any thread; every write reaches the file before it returns.
class QBUserDefaults {
public:
    // The user's defaults file, in the configuration folder.
    static std::shared_ptr<QBUserDefaults> standard();
    static QString standardPath();

    // Defaults kept in this file (tests use a private one).
    explicit QBUserDefaults(const QString& fileName);
    ~QBUserDefaults();
    QBUserDefaults(const QBUserDefaults&) = delete;
    QBUserDefaults& operator=(const QBUserDefaults&) = delete;

    // An invalid value when the key is absent.
    QVariant value(const QString& key) const;
    // An invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
