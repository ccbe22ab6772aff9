/*
 * Writes preview files into a temp folder, picks icons by name ending, and opens files or reveals
 * them through the desktop. A name given for writing is cut to one cleaned path component before
 * it meets the disk. A path to open is percent-encoded, given the file scheme if it lacks one, and
 * parsed strictly as a URL. Chat files take an extra step: they are classified first, and the
 * result decides between opening, revealing and doing nothing. Revealing asks the file manager
 * over D-Bus without waiting, and falls back to opening the folder.
 */
#include "foundation/QBFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QUrl>

#include <array>
#include <utility>

#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"
#include "foundation/QBVisibleText.h"

namespace {

// Failures reported here share this domain and the one code below, so a caller can tell them apart
// only by their text.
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

// The text without hidden characters, or empty when nothing visible is left.
QString withoutHiddenCharacters(const QString& text) {
    const QString kept = QBVisibleText::withoutHidden(text);
    // Walks code points, not single QChars: a character that needs surrogates fills two, so the
    // index moves by 2 past it. One visible character is enough to keep the whole cleaned text.
    for (qsizetype i = 0; i < kept.size();) {
        const char32_t c = QBString::codePointAt(kept, i);
        if (QBVisibleText::isVisible(c)) {
            return kept;
        }
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return {};
}

// Endings that run on some desktop whatever its type database says (Wine, interpreters).
const std::array<const char*, 19> kRunnableEndings{{
    "exe",     "msi", "bat", "cmd",      "com", "scr", "pif", "vbs", "ps1",        "lnk",
    "desktop", "sh",  "run", "appimage", "jar", "py",  "pl",  "rb",  "flatpakref",
}};

// Types whose default handler runs the file instead of showing it. A type inheriting one of
// them (a Python script is a text file too, but also a script) counts as well.
const std::array<const char*, 27> kRunnableTypes{{
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-msdownload",
    "application/x-ms-dos-executable",
    "application/x-ms-ne-executable",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-java-archive",
    "application/java-archive",
    "application/x-java-jnlp-file",
    "application/x-python",
    "text/x-python",
    "text/x-python3",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "application/x-csh",
    "application/x-desktop",
    "application/x-appimage",
    "application/vnd.appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/x-executable-script",
}};

bool isRunnableType(const QMimeType& type) {
    for (const char* runnable : kRunnableTypes) {
        if (type.inherits(QLatin1String(runnable))) {
            return true;
        }
    }
    return false;
}

void setError(QBError* error, const QString& text) {
    // Callers that need only the returned bool pass null, and the text is dropped.
    if (error) {
        *error = QBError(kFileErrorDomain, kGeneralErrorCode, text);
    }
}

}  // namespace

QBFileManager& QBFileManager::sharedManager() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race for it.
    static QBFileManager instance;
    return instance;
}

QString QBFileManager::safeFileName(const QString& name) {
    QString normalized = name;
    // Both separators count, so a Windows path is cut too: "C:\docs\a.txt" becomes "C:/docs/a.txt"
    // and then "a.txt". A name that ends in a separator leaves an empty text.
    normalized.replace(u'\\', u'/');
    const QString base =
        withoutHiddenCharacters(normalized.mid(normalized.lastIndexOf(u'/') + 1)).trimmed();
    // Tested after the hidden characters and outer spaces are gone, because removing them can
    // leave a bare "..", which as a path component would mean the parent folder.
    if (base == QStringLiteral(".") || base == QStringLiteral("..")) {
        return QString();
    }
    return base;
}

QString QBFileManager::visibleFileName(const QString& name) {
    return withoutHiddenCharacters(name);
}

bool QBFileManager::writeFileToTempFolderWithFileName(const QString& fileName,
                                                      const QByteArray& fileData,
                                                      QBError* error) const {
    // A null array means no data and fails; an empty array that is not null passes and gives a
    // file of zero bytes.
    if (QBString::isBlank(fileName) || fileData.isNull()) {
        setError(error, QStringLiteral("File name or data must be nonnull"));
        return false;
    }
    // A name that is not blank can still come out empty here, for example "..", so it needs its
    // own check.
    const QString safeName = safeFileName(fileName);
    if (safeName.isEmpty()) {
        setError(error, QStringLiteral("File name is not usable"));
        return false;
    }
    const QString folder = QBPathHelper::tempDir();
    // mkpath also succeeds when the folder already exists, so repeated writes pass through here.
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Cannot create the folder %1").arg(folder));
        return false;
    }
    QSaveFile file(QDir(folder).filePath(safeName));
    // QSaveFile writes to a temporary file and renames it on commit. If opening, writing or
    // committing fails, the chain stops there and an older file of that name keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(fileData) != fileData.size() ||
        !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

QString QBFileManager::fetchTempFolderPath() const {
    const QString folder = QBPathHelper::tempDir();
    // Only looks, and does not create the folder; that happens on the first write.
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString QBFileManager::fetchFilePlaceHolderImageWithFileName(const QString& fileName) const {
    for (const auto& [ending, icon] : kTypeIcons) {
        // The case must match, so "a.pdf" gets FilePdf while "a.PDF" falls through to FileUnknown.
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
    // ShowItems takes a list of URIs, so the single file travels as a list of one, in encoded
    // form.
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
    // Without a session bus the call fails at once, and a watcher of it never finishes.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QB_LOG_DEBUG("ui", "no session bus for the file manager; opening the folder");
        QDesktopServices::openUrl(folder);
        return;
    }
    const QDBusPendingCall pending = bus.asyncCall(call);
    // The watcher must outlive this call to receive the reply, so it is on the heap with the
    // application as its parent. It deletes itself once the reply or the error has been handled.
    auto* watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             QB_LOG_DEBUG("ui", "no file manager answered; opening the folder");
                             QDesktopServices::openUrl(folder);
                         }
                         finished->deleteLater();
                     });
}

bool QBFileManager::isRunnableFile(const QString& path) {
    const QFileInfo info(path);
    // Folders usually carry this permission as well, so the answer is meaningful for regular files
    // only; receivedFileActionForPath tests for those first.
    if (info.isExecutable()) {
        return true;
    }
    // Only the part after the last dot counts, in any case: "invoice.pdf.EXE" gives "EXE" and
    // matches "exe".
    const QString suffix = info.suffix();
    for (const char* ending : kRunnableEndings) {
        if (suffix.compare(QLatin1String(ending), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    // The name decides what the desktop opens it with; the content catches a program named as
    // a document, which some handlers sniff and run anyway.
    const QMimeDatabase types;
    // One match in any of the three lookups is enough: by name alone, by content alone, and by the
    // database's default mix of both. They come last because content lookups have to read the
    // file.
    return isRunnableType(types.mimeTypeForFile(info, QMimeDatabase::MatchExtension)) ||
           isRunnableType(types.mimeTypeForFile(info, QMimeDatabase::MatchContent)) ||
           isRunnableType(types.mimeTypeForFile(info));
}

QBFileManager::ReceivedFileAction QBFileManager::receivedFileActionForPath(const QString& path) {
    const QFileInfo info(path);
    // A link whose target is gone does not exist for QFileInfo either, so it ends here too.
    if (path.isEmpty() || !info.exists()) {
        return ReceivedFileAction::Nothing;
    }
    // Folders, devices and sockets are not documents either.
    if (!info.isFile() || isRunnableFile(path)) {
        return ReceivedFileAction::Reveal;
    }
    return ReceivedFileAction::Open;
}

void QBFileManager::openReceivedFileWithPath(const QString& path) const {
    // The file is classified anew on each call, so a changed permission or content counts the next
    // time it is opened.
    switch (receivedFileActionForPath(path)) {
        case ReceivedFileAction::Open:
            openFileWithPath(path);
            break;
        case ReceivedFileAction::Reveal:
            QB_LOG_INFO("ui", "a chat file that could run code is shown in its folder instead");
            selectdFileInFolderWithPath(path);
            break;
        case ReceivedFileAction::Nothing:
            break;
    }
}
