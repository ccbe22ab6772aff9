/*
 * Guards one QSettings object with a mutex, so reads and writes from several threads take turns.
 * Each change goes through setValue, which syncs the file while still holding the lock. A failed
 * write is only logged, so callers get no sign of it.
 */
#include "foundation/QBUserDefaults.h"

#include <QDir>
#include <QSettings>

#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"

namespace {

const QString kFileName = QStringLiteral("userdefaults.ini");

// Writes what changed and reports a file that could not be written.
void flush(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        QB_LOG_WARN("app", "user defaults could not be written to {}", settings.fileName());
    }
}

}  // namespace

QString QBUserDefaults::standardPath() {
    return QDir(QBPathHelper::configDir()).filePath(kFileName);
}

std::shared_ptr<QBUserDefaults> QBUserDefaults::standard() {
    // Created on the first call and shared from then on; the path is worked out only that once.
    static const std::shared_ptr<QBUserDefaults> instance =
        std::make_shared<QBUserDefaults>(standardPath());
    return instance;
}

QBUserDefaults::QBUserDefaults(const QString& fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

QBUserDefaults::~QBUserDefaults() = default;

QVariant QBUserDefaults::value(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

void QBUserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    if (value.isValid()) {
        m_settings->setValue(key, value);
    } else {
        m_settings->remove(key);
    }
    flush(*m_settings);
}

void QBUserDefaults::remove(const QString& key) {
    // Takes no lock here: setValue locks the mutex, which is not recursive.
    setValue(key, QVariant());
}
