/*
 * Plans how a file is cut into numbered parts and keeps that plan on disk as JSON, named after the
 * upload id. A new plan has no upload id, and saving fails until one is set. Loading reverses the
 * saving but accepts the result only if it belongs to the same id, covers exactly the file's size
 * and has no gaps in its numbering. Part offsets are not stored; they are summed from the sizes in
 * number order.
 */
#include "server/QBFMultipartStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

QJsonObject QBFPartInfo::toJson() const {
    return {{kPartNumberKey, partNumber}, {kETagKey, eTag}, {kPartSizeKey, partSize}};
}

QBFPartInfo QBFPartInfo::fromJson(const QJsonObject& json) {
    QBFPartInfo part;
    // Missing or mistyped values become 0 or an empty string; a part that ends up with number 0 is
    // dropped by QBFMultipartStatus::fromJson.
    part.partNumber = json.value(kPartNumberKey).toInt();
    part.eTag = json.value(kETagKey).toString();
    part.partSize = json.value(kPartSizeKey).toInteger();
    return part;
}

qint64 QBFMultipartStatus::partSizeForFileSize(qint64 size) {
    if (size < kLargeFileSize) {
        return kPartSize;
    }
    qint64 partSize = kLargePartSize;
    // Counting full parts up to 9,999 leaves room for one remainder part, 10,000 in all. A file of
    // 104,857,600,000 bytes would need 10,000 full parts of 10 MiB, so the size doubles to 20 MiB
    // and 5,000 parts suffice.
    while (size / partSize > kMaxFullParts) {
        partSize *= 2;
    }
    return partSize;
}

QBFMultipartStatus QBFMultipartStatus::planWithFileSize(qint64 size) {
    QBFMultipartStatus status;
    // An empty or negative size gives a plan without parts, which load would not accept either.
    if (size <= 0) {
        return status;
    }
    const qint64 partSize = partSizeForFileSize(size);
    const qint64 fullParts = size / partSize;
    for (qint64 i = 0; i < fullParts; ++i) {
        QBFPartInfo part;
        part.partNumber = static_cast<qint32>(i + 1);
        part.partSize = partSize;
        status.parts.insert(part.partNumber, part);
    }
    // A file of 12 MiB gets two parts of 5 MiB and a third of 2 MiB; one of exactly 10 MiB gets
    // two parts and no empty third.
    if (const qint64 remainder = size % partSize; remainder != 0) {
        QBFPartInfo part;
        part.partNumber = static_cast<qint32>(fullParts + 1);
        part.partSize = remainder;
        status.parts.insert(part.partNumber, part);
    }
    return status;
}

QString QBFMultipartStatus::archivePath(const QString& folder, const QString& uploadId) {
    // The id comes from the server; only a plain token may become a file name.
    const bool plain = !uploadId.isEmpty() && uploadId.size() <= 128 &&
                       std::all_of(uploadId.cbegin(), uploadId.cend(), [](QChar c) {
                           // Dots and slashes are refused along with everything else outside this
                           // set, so the resulting path cannot leave the folder.
                           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                                  (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_';
                       });
    if (!plain || folder.isEmpty()) {
        return QString();
    }
    return QDir(folder).filePath(uploadId + kArchiveSuffix);
}

QJsonObject QBFMultipartStatus::toJson() const {
    QJsonObject partsJson;
    for (const QBFPartInfo& part : parts) {
        // JSON object keys must be strings, so the part number is written both as the key and
        // inside the part.
        partsJson.insert(QString::number(part.partNumber), part.toJson());
    }
    return {{kUploadIdKey, uploadId}, {kPartsKey, partsJson}};
}

QBFMultipartStatus QBFMultipartStatus::fromJson(const QJsonObject& json) {
    QBFMultipartStatus status;
    status.uploadId = json.value(kUploadIdKey).toString();
    const QJsonObject partsJson = json.value(kPartsKey).toObject();
    for (auto it = partsJson.begin(); it != partsJson.end(); ++it) {
        const QBFPartInfo part = QBFPartInfo::fromJson(it.value().toObject());
        // An entry counts only if its key and its inner number agree. The map is ordered by
        // number, so part 10 comes after part 2 again although "10" sorts before "2" as text.
        if (part.partNumber > 0 && QString::number(part.partNumber) == it.key()) {
            status.parts.insert(part.partNumber, part);
        }
    }
    return status;
}

bool QBFMultipartStatus::save(const QString& folder) const {
    const QString path = archivePath(folder, uploadId);
    if (path.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the archive only on commit, so an
    // interrupted save leaves the previous plan intact. A failed write also makes commit return
    // false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::optional<QBFMultipartStatus> QBFMultipartStatus::load(const QString& folder,
                                                           const QString& uploadId,
                                                           qint64 fileSize) {
    const QString path = archivePath(folder, uploadId);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that does not parse yields a null document, which ends here as well.
    if (!document.isObject()) {
        return std::nullopt;
    }
    // Part numbers are unique map keys, so a first key of 1 and a last key equal to the count
    // prove there are no gaps: parts 1, 2 and 4 fail because 4 is not 3. The emptiness test must
    // come before firstKey and lastKey, which need a non-empty map.
    QBFMultipartStatus status = fromJson(document.object());
    // A plan for other content (or a damaged archive) is not used.
    if (status.uploadId != uploadId || status.totalSize() != fileSize || status.parts.isEmpty() ||
        status.parts.firstKey() != 1 || status.parts.lastKey() != status.parts.size()) {
        return std::nullopt;
    }
    return status;
}

void QBFMultipartStatus::remove(const QString& folder, const QString& uploadId) {
    const QString path = archivePath(folder, uploadId);
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

qint64 QBFMultipartStatus::offsetOfPart(qint32 partNumber) const {
    qint64 offset = 0;
    // Relies on the map running in ascending part number. With parts of 5, 5 and 2 MiB, part 3
    // starts at 10 MiB; a number beyond the last part gives the total size.
    for (const QBFPartInfo& part : parts) {
        if (part.partNumber >= partNumber) {
            break;
        }
        offset += part.partSize;
    }
    return offset;
}

qint64 QBFMultipartStatus::totalSize() const {
    qint64 total = 0;
    for (const QBFPartInfo& part : parts) {
        total += part.partSize;
    }
    return total;
}
