#pragma once

#include <QString>

#include <memory>

#include "ui/kit/QBTheme.h"

class QBUserDefaults;

// Holds the theme in use. Its name is kept in the user defaults under "theme"; a name with no
// theme folder (unknown, removed, or never stored) gives the default theme. Main thread only.
class QBThemeManager {
public:
    static inline const QString kThemeKey = QStringLiteral("theme");

    // The application's manager, on the user's defaults and the compiled-in themes.
    static QBThemeManager& sharedManager();

    // A manager of its own (tests): themes are folders "<name>.bundle" under resourceRoot.
    QBThemeManager(std::shared_ptr<QBUserDefaults> defaults,
                   QString resourceRoot = QBTheme::kResourceRoot);

    std::shared_ptr<QBTheme> currentTheme() const { return m_currentTheme; }

    // Makes the named theme current and stores its name. The current name changes nothing; a
    // name without a theme gives the default theme (false, and the error in lastError()).
    // Views keep the colours they have taken until they read the records again.
    bool applyThemeWithName(const QString& name);

    const QBError& lastError() const { return m_lastError; }

private:
    std::shared_ptr<QBTheme> makeTheme(const QString& name);

    std::shared_ptr<QBUserDefaults> m_defaults;
    QString m_resourceRoot;
    std::shared_ptr<QBTheme> m_currentTheme;
    QBError m_lastError;
};
