/*
 * Picks the theme in use and remembers its name between runs. The constructor and
 * applyThemeWithName() both go through makeTheme(), which turns a name into a theme object and
 * puts the default theme in place of a name without a folder.
 */
#include "ui/kit/QBThemeManager.h"

#include <utility>

#include "foundation/QBLog.h"
#include "foundation/QBUserDefaults.h"

QBThemeManager& QBThemeManager::sharedManager() {
    static QBThemeManager manager(QBUserDefaults::standard());
    return manager;
}

// Only a value that was never stored selects the default theme silently; a stored name without a
// folder also sets m_lastError and logs. Null defaults are allowed, and then nothing is
// remembered.
QBThemeManager::QBThemeManager(std::shared_ptr<QBUserDefaults> defaults, QString resourceRoot)
    : m_defaults(std::move(defaults)), m_resourceRoot(std::move(resourceRoot)) {
    const QVariant stored = m_defaults ? m_defaults->value(kThemeKey) : QVariant();
    const QString name = stored.isValid() ? stored.toString() : QBTheme::kDefaultThemeName;
    m_currentTheme = makeTheme(name);
}

std::shared_ptr<QBTheme> QBThemeManager::makeTheme(const QString& name) {
    const QString defaultPath =
        QBTheme::bundlePathForName(QBTheme::kDefaultThemeName, m_resourceRoot);
    QString path = QBTheme::bundlePathForName(name, m_resourceRoot);
    QString resolvedName = name;
    if (path.isEmpty()) {
        m_lastError = QBError(QBTheme::kErrorDomain, QBTheme::kErrorMissingTheme,
                              QStringLiteral("There is no theme named \"%1\".").arg(name));
        QB_LOG_WARN("ui", "no theme named \"{}\"; using {}", name, QBTheme::kDefaultThemeName);
        resolvedName = QBTheme::kDefaultThemeName;
        path = defaultPath;
    }
    // The default theme's folder is also passed as the fallback for single files.
    return std::make_shared<QBTheme>(resolvedName, path, defaultPath);
}

bool QBThemeManager::applyThemeWithName(const QString& name) {
    if (m_currentTheme && name == m_currentTheme->name()) {
        return true;
    }
    // Checked against the requested name, since the theme made below may already carry the
    // default's name instead. With "Dark" current, an unknown "Foo" makes the default theme
    // current, stores its name and returns false.
    const bool exists = !QBTheme::bundlePathForName(name, m_resourceRoot).isEmpty();
    std::shared_ptr<QBTheme> theme = makeTheme(name);
    // The default theme standing in for an unknown name is already current.
    if (!m_currentTheme || theme->name() != m_currentTheme->name()) {
        m_currentTheme = std::move(theme);
    }
    if (m_defaults) {
        // The name of what is shown, so the next start shows the same.
        m_defaults->setValue(kThemeKey, m_currentTheme->name());
    }
    return exists;
}
