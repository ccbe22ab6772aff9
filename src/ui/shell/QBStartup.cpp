#include "ui/shell/QBStartup.h"

#include <QDir>

#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "ui/kit/QBImageLoader.h"

namespace {
const QString kLogFolder = QStringLiteral("Logs");
}

QBStartup& QBStartup::shared() {
    static QBStartup instance;
    return instance;
}

QString QBStartup::logDirectory() {
    return QDir(QBPathHelper::documentDir()).filePath(kLogFolder);
}

void QBStartup::setupAll() {
    setupLog();
    setupCache();
}

void QBStartup::setupLog() {
    QBLog::setup(logDirectory());
}

void QBStartup::setupCache() {
    // The loader's cache keys by QBImageCacheKey already; making it here sets up its folder
    // before the first picture is asked for.
    QBImageLoader::shared();
}
