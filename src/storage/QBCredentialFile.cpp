/*
 * Reads and changes a small JSON file of secrets. Reading goes through load, which sorts the file
 * into missing, usable, malformed or unusable; a change goes through loadForChange, edits the
 * parsed object in memory and hands all of it to store. The public methods read, write and remove
 * hold one process-wide lock around that whole sequence, and the helpers rely on it being held.
 * Nothing is cached, so each call sees the file as it is on disk.
 */
#include "storage/QBCredentialFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#include <unistd.h>

#include <cstdio>

#include "foundation/QBJson.h"
#include "foundation/QBLog.h"
#include "storage/QBCredentialStore.h"

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Mask tested against a file's mode: 0644 sets ReadGroup and ReadOther, so the test is non-zero,
// while 0600 gives zero.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

// One read-modify-write at a time, whichever store or thread asks.
std::mutex& fileMutex() {
    // Shared by the objects of all paths and not recursive, so a method that holds it must not
    // call another one that locks.
    static std::mutex mutex;
    return mutex;
}

// A missing file is the default state, readable with no secrets. When readable is false, malformed
// tells whether a change may move the file aside or must give up.
struct Contents {
    bool readable = true;
    bool malformed = false;  // there, but not a JSON object: kept aside, never overwritten
    QJsonObject secrets;
};

Contents load(const QString& path, QBError* error) {
    Contents contents;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test keeps such a link
    // from passing as a missing file.
    if (!info.exists() && !info.isSymLink()) {
        return contents;
    }
    if (info.isSymLink() || !info.isFile()) {
        contents.readable = false;
        QBCredentialStore::setError(
            error, QBCredentialStore::kFailed,
            QStringLiteral("%1 is not a plain file; the credentials in it are not used").arg(path));
        return contents;
    }
    if (info.permissions() & kOthers) {
        QB_LOG_WARN("app", "{} could be read by other users; it is made private again", path);
        QFile::setPermissions(path, kOwnerOnly);
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        contents.readable = false;
        QBCredentialStore::setError(
            error, QBCredentialStore::kFailed,
            QStringLiteral("Cannot read %1: %2").arg(path, in.errorString()));
        return contents;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        contents.readable = false;
        contents.malformed = true;
        QBCredentialStore::setError(
            error, QBCredentialStore::kFailed,
            QStringLiteral("%1 is not readable (%2)").arg(path, parseError.errorString()));
        return contents;
    }
    contents.secrets = document.object();
    return contents;
}

// Replaces the file by one holding these secrets, or removes it when there are none.
bool store(const QString& path, const QJsonObject& secrets, QBError* error) {
    if (secrets.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            QBCredentialStore::setError(error, QBCredentialStore::kFailed,
                                        QStringLiteral("Cannot remove %1").arg(path));
            return false;
        }
        return true;
    }
    QDir().mkpath(QFileInfo(path).path());
    // Per process, so that a second instance never writes into this one's file.
    const QString temp = QStringLiteral("%1.%2.new").arg(path).arg(::getpid());
    QFile::remove(temp);  // left by a run that stopped half-way
    QFile out(temp);
    // Created 0600 by open(2) itself: there is no moment at which others may open it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        QBCredentialStore::setError(
            error, QBCredentialStore::kFailed,
            QStringLiteral("Cannot write %1: %2").arg(temp, out.errorString()));
        return false;
    }
    const QByteArray bytes = QJsonDocument(secrets).toJson(QJsonDocument::Compact);
    // flush hands Qt's buffer to the system and fsync waits for the disk; both must precede the
    // rename, or a crash could leave the final name on incomplete data.
    bool written = out.write(bytes) == bytes.size() && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    // rename(2) replaces an existing file in one step, where QFile::rename would refuse; the
    // temporary file is in the same folder because a rename cannot cross file systems.
    written = written && std::rename(QFile::encodeName(temp).constData(),
                                     QFile::encodeName(path).constData()) == 0;
    if (!written) {
        // The old file is untouched at this point, so dropping the temporary one leaves the
        // earlier secrets in place.
        QFile::remove(temp);
        QBCredentialStore::setError(error, QBCredentialStore::kFailed,
                                    QStringLiteral("Cannot write %1").arg(path));
        return false;
    }
    return true;
}

// The contents to change; an unreadable JSON file is moved aside first, never overwritten.
bool loadForChange(const QString& path, Contents& contents, QBError* error) {
    contents = load(path, error);
    if (contents.readable) {
        return true;
    }
    // Links, directories and files that cannot be opened stay where they are, and the change fails
    // with the error load has set.
    if (!contents.malformed) {
        return false;
    }
    const QString aside = path + QBCredentialFile::kUnreadableSuffix;
    // QFile::rename does not overwrite, so an earlier set-aside file has to go first; only the
    // latest one is kept.
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) {
        QBCredentialStore::setError(
            error, QBCredentialStore::kFailed,
            QStringLiteral("%1 is not readable and cannot be moved aside").arg(path));
        return false;
    }
    QB_LOG_WARN("app", "{} was not readable; it is kept as {} and a new one is started", path,
                aside);
    contents = Contents();
    return true;
}
}  // namespace

QBCredentialFile::QBCredentialFile(QString path) : m_path(std::move(path)) {}

bool QBCredentialFile::exists() const {
    return QFileInfo::exists(m_path);
}

std::optional<QString> QBCredentialFile::read(const QString& service, const QString& key,
                                              QBError* error) const {
    std::lock_guard lock(fileMutex());
    const Contents contents = load(m_path, error);
    if (!contents.readable) {
        return std::nullopt;
    }
    const QJsonValue secret = QBJson::object(contents.secrets.value(service)).value(key);
    // An empty string counts as a stored secret; a value of another type, such as a number, is
    // reported as not found.
    if (!secret.isString()) {
        QBCredentialStore::setError(error, QBCredentialStore::kEntryNotFound,
                                    QStringLiteral("No password is stored for this account"));
        return std::nullopt;
    }
    return secret.toString();
}

bool QBCredentialFile::write(const QString& service, const QString& key, const QString& secret,
                             QBError* error) const {
    std::lock_guard lock(fileMutex());
    Contents contents;
    if (!loadForChange(m_path, contents, error)) {
        return false;
    }
    // entries is a copy, so it has to be inserted back under the service for the change to reach
    // the file.
    QJsonObject entries = QBJson::object(contents.secrets.value(service));
    entries.insert(key, secret);
    contents.secrets.insert(service, entries);
    return store(m_path, contents.secrets, error);
}

bool QBCredentialFile::remove(const QString& service, const QString& key, QBError* error) const {
    std::lock_guard lock(fileMutex());
    Contents contents;
    if (!loadForChange(m_path, contents, error)) {
        return false;
    }
    QJsonObject entries = QBJson::object(contents.secrets.value(service));
    if (!entries.contains(key)) {
        return true;
    }
    entries.remove(key);
    // An empty service object would keep the file alive: removing k from {"a":{"k":"s"}} must
    // leave {} so that store deletes the file.
    if (entries.isEmpty()) {
        contents.secrets.remove(service);
    } else {
        contents.secrets.insert(service, entries);
    }
    return store(m_path, contents.secrets, error);
}
