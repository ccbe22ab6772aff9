#include "ui/shell/QBStartup.h"

#include <QDir>

#include "foundation/QBBackground.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBPinyin.h"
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
    // Off the main thread: the first name that is not plain Chinese or ASCII would otherwise
    // wait for it there.
    QBBackground::startOnPool([] { QBPinyin::prepare(); });
}

void QBStartup::setupLog() {
    QBLog::setup(logDirectory());
}

void QBStartup::setupCache() {
    // The loader's cache keys by QBImageCacheKey already; making it here sets up its folder
    // before the first picture is asked for.
    QBImageLoader::shared();
}
