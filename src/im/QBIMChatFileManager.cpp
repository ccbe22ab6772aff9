/*
 * Keeps voice clips as files and makes their playable form when asked. Each name passes through
 * voicePathWithFileName before a file is touched, and a refused name ends as an empty result. A
 * converted WAV stays on disk, so later requests read it without converting again.
 */
#include "im/QBIMChatFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "foundation/QBFileManager.h"
#include "foundation/QBPathHelper.h"
#include "im/QBIMVoiceConverter.h"

namespace {

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

QString withSuffix(const QString& name, const QString& from, const QString& to) {
    // Changes the ending alone: "a.amr.amr" becomes "a.amr.wav".
    return name.endsWith(from) ? name.left(name.size() - from.size()) + to : name;
}

}  // namespace

QString QBIMChatFileManager::voiceDir() {
    const QString folder = QDir(QBPathHelper::documentDir()).filePath(kVoiceFolderName);
    // The result is ignored; if the folder cannot be made, opening a file in it fails later.
    QDir().mkpath(folder);
    return folder;
}

QString QBIMChatFileManager::voicePathWithFileName(const QString& fileName) {
    const QString safe = QBFileManager::safeFileName(fileName);
    if (safe.isEmpty()) {
        return QString();
    }
    const QString folder = QDir::cleanPath(voiceDir());
    const QString path = QDir::cleanPath(QDir(folder).filePath(safe));
    // Both sides are cleaned first because they are compared as text. A name of ".." would clean
    // to the parent folder, whose own absolutePath is one level higher, and be refused.
    if (QFileInfo(path).absolutePath() != folder) {
        return QString();
    }
    return path;
}

QString QBIMChatFileManager::saveVoiceData(const QByteArray& data, const QString& fileName) {
    const QString path = voicePathWithFileName(fileName);
    if (path.isEmpty()) {
        return QString();
    }
    // Tested before the bytes are, so a clip already stored gives its path even when data is
    // empty.
    if (QFileInfo::exists(path)) {
        return path;
    }
    if (data.isEmpty()) {
        return QString();
    }
    // The file appears under its name only on commit. A partly written one would otherwise pass
    // the exists test above as a finished clip on the next call.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return QString();
    }
    return path;
}

QByteArray QBIMChatFileManager::amrDataWithFileName(const QString& fileName) {
    const QString safe = QBFileManager::safeFileName(fileName);
    return readWhole(voicePathWithFileName(QString(safe).replace(kWavSuffix, kAmrSuffix)));
}

QByteArray QBIMChatFileManager::wavDataWithFileName(const QString& fileName) {
    const QString safe = QBFileManager::safeFileName(fileName);
    if (safe.isEmpty()) {
        return QByteArray();
    }
    QString wavName;
    QString amrName;
    // Either name finds the pair: "12.amr" gives "12.wav" for the WAV, and "12.wav" gives "12.amr"
    // for the source. A plain "12" gives "12" for both.
    if (safe.endsWith(kAmrSuffix)) {
        amrName = safe;
        wavName = withSuffix(safe, kAmrSuffix, kWavSuffix);
    } else {
        wavName = safe;
        amrName = QString(safe).replace(kWavSuffix, kAmrSuffix);
    }
    const QString wavPath = voicePathWithFileName(wavName);
    const QString amrPath = voicePathWithFileName(amrName);
    if (wavPath.isEmpty()) {
        return QByteArray();
    }
    if (QFileInfo::exists(wavPath)) {
        return readWhole(wavPath);
    }
    // Equal paths mean the name had neither suffix; converting would read and write the same file.
    if (amrPath.isEmpty() || amrPath == wavPath || !QFileInfo::exists(amrPath) ||
        !QBIMVoiceConverter::amrToWav(amrPath, wavPath)) {
        return QByteArray();
    }
    return readWhole(wavPath);
}

// Finds clips only if they were saved under the message id plus suffix. A missing file is no
// error, as the result of remove is ignored.
void QBIMChatFileManager::deleteVoiceFileWithMessageId(const QString& messageId) {
    for (const QString& suffix : {kAmrSuffix, kWavSuffix}) {
        const QString path = voicePathWithFileName(messageId + suffix);
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
    }
}
