/*
 * Works out the client's folders on first use and hands out the same paths for the rest of the
 * process. The first call to any of the getters fixes the profile and creates the data and cache
 * folders, whichever folder was asked for.
 */
#include "foundation/QBPathHelper.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

#include "foundation/QBProfile.h"

namespace {

const QString kAppFolder = QStringLiteral("Quillbox");
const QString kCacheFolder = QStringLiteral("com.72.quillbox");
const QString kTempFolder = QStringLiteral("temp");
const QString kConfigFolder = QStringLiteral("quillbox");

struct Folders {
    QString document;
    QString download;
    QString cache;
    QString config;
};

// Only joins the path; nothing is created here.
QString withFolder(QStandardPaths::StandardLocation base, const QString& folder) {
    return QDir(QStandardPaths::writableLocation(base)).filePath(folder);
}

const Folders& folders() {
    // The static's initializer runs once, even when several threads ask first at the same time.
    static const Folders instance = [] {
        Folders f;
        // Comes before the name is read, because the paths built from that name are never worked
        // out again.
        QBProfile::freeze();
        const QString profile = QBProfile::name();
        f.document = withFolder(QStandardPaths::GenericDataLocation,
                                QBProfile::suffixed(kAppFolder, profile));
        f.cache = withFolder(QStandardPaths::GenericCacheLocation,
                             QBProfile::suffixed(kCacheFolder, profile));
        f.config = withFolder(QStandardPaths::GenericConfigLocation,
                              QBProfile::suffixed(kConfigFolder, profile));
        // Gets no profile suffix, so all profiles share the user's own folder. The home folder's
        // "Downloads" stands in when Qt reports no location.
        f.download = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (f.download.isEmpty()) {
            f.download = QDir::home().filePath(QStringLiteral("Downloads"));
        }
        // On a fresh Linux account the XDG parents may not exist yet, so create them too.
        // A failure shows later, when something is written there.
        QDir().mkpath(f.document);
        QDir().mkpath(f.cache);
        return f;
    }();
    return instance;
}

}  // namespace

QString QBPathHelper::documentDir() { return folders().document; }

QString QBPathHelper::downloadDir() { return folders().download; }

QString QBPathHelper::cacheDir() { return folders().cache; }

QString QBPathHelper::configDir() {
    return folders().config;
}

// Inherits the profile suffix from documentDir, so profiles do not share temporary files.
QString QBPathHelper::tempDir() { return QDir(documentDir()).filePath(kTempFolder); }
