#include "foundation/QBFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <array>
#include <utility>

#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"

namespace {

const QString kFileErrorDomain = QStringLiteral("com.quillbox.error.file");
constexpr int kGeneralErrorCode = -1;

// Checked in this order; the first ending that matches wins (case-sensitive, no dot needed).
const std::array<std::pair<const char*, const char*>, 20> kTypeIcons{{
    {"doc", "FileDoc"},   {"docx", "FileDoc"}, {"txt", "FileTxt"},     {"xls", "FileXls"},
    {"xlsx", "FileXls"},  {"pdf", "FilePdf"},  {"html", "FileHtml"},   {"zip", "FileRar"},
    {"rar", "FileRar"},   {"apk", "FileApk"},  {"eml", "FileEml"},     {"jpg", "FilePic"},
    {"png", "FilePic"},   {"ppt", "FilePpt"},  {"pptx", "FilePpt"},    {"psd", "FilePs"},
    {"mov", "FileVideo"}, {"swf", "FileSwf"},  {"mp3", "FileAudio"},   {"ai", "FileAi"},
}};
const QString kUnknownIcon = QStringLiteral("FileUnknown");

void setError(QBError* error, const QString& text) {
    if (error) {
        *error = QBError(kFileErrorDomain, kGeneralErrorCode, text);
    }
}

}  // namespace

QBFileManager& QBFileManager::sharedManager() {
    static QBFileManager instance;
    return instance;
}

QString QBFileManager::safeFileName(const QString& name) {
    QString normalized = name;
    normalized.replace(u'\\', u'/');
    QString base = normalized.mid(normalized.lastIndexOf(u'/') + 1);
    base.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    base = base.trimmed();
    if (base == QStringLiteral(".") || base == QStringLiteral("..")) {
        return QString();
    }
    return base;
}

bool QBFileManager::writeFileToTempFolderWithFileName(const QString& fileName,
                                                      const QByteArray& fileData,
                                                      QBError* error) const {
    if (QBString::isBlank(fileName) || fileData.isNull()) {
        setError(error, QStringLiteral("File name or data must be nonnull"));
        return false;
    }
    const QString safeName = safeFileName(fileName);
    if (safeName.isEmpty()) {
        setError(error, QStringLiteral("File name is not usable"));
        return false;
    }
    const QString folder = QBPathHelper::tempDir();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Cannot create the folder %1").arg(folder));
        return false;
    }
    QSaveFile file(QDir(folder).filePath(safeName));
    if (!file.open(QIODevice::WriteOnly) || file.write(fileData) != fileData.size() ||
        !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

QString QBFileManager::fetchTempFolderPath() const {
    const QString folder = QBPathHelper::tempDir();
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString QBFileManager::fetchFilePlaceHolderImageWithFileName(const QString& fileName) const {
    for (const auto& [ending, icon] : kTypeIcons) {
        if (fileName.endsWith(QLatin1String(ending))) {
            return QString::fromLatin1(icon);
        }
    }
    return kUnknownIcon;
}

QString QBFileManager::pathEncoding(const QString& path) const {
    // Characters a URL fragment may hold stay as they are; everything else is encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "!$&'()*+,-./:;=?@_~"));
}

QString QBFileManager::convertFileOpenPathIfNeed(const QString& path) const {
    static const QString kScheme = QStringLiteral("file://");
    return path.startsWith(kScheme) ? path : kScheme + path;
}

bool QBFileManager::fileExistAtPath(const QString& path) const {
    return !path.isEmpty() && QFileInfo::exists(path);
}

void QBFileManager::openFileWithPath(const QString& path) const {
    const QUrl url(convertFileOpenPathIfNeed(pathEncoding(path)), QUrl::StrictMode);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

void QBFileManager::selectdFileInFolderWithPath(const QString& path) const {
    const QUrl url(convertFileOpenPathIfNeed(pathEncoding(path)), QUrl::StrictMode);
    if (!url.isValid()) {
        return;
    }
    // File managers that follow the freedesktop interface select the file; others get the
    // folder opened.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call),
                                                QCoreApplication::instance());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             QB_LOG_DEBUG("ui", "no file manager answered; opening the folder");
                             QDesktopServices::openUrl(folder);
                         }
                         finished->deleteLater();
                     });
}
