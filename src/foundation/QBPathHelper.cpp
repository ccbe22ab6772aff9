#include "foundation/QBPathHelper.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace {

const QString kAppFolder = QStringLiteral("Quillbox");
const QString kCacheFolder = QStringLiteral("com.72.quillbox");
const QString kTempFolder = QStringLiteral("temp");

struct Folders {
    QString document;
    QString download;
    QString cache;
};

QString withFolder(QStandardPaths::StandardLocation base, const QString& folder) {
    return QDir(QStandardPaths::writableLocation(base)).filePath(folder);
}

const Folders& folders() {
    static const Folders instance = [] {
        Folders f;
        f.document = withFolder(QStandardPaths::GenericDataLocation, kAppFolder);
        f.cache = withFolder(QStandardPaths::GenericCacheLocation, kCacheFolder);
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

QString QBPathHelper::tempDir() { return QDir(documentDir()).filePath(kTempFolder); }
