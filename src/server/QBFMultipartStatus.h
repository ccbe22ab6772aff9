#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

#include "server/QBOSSClient.h"

// A part of a multipart upload plan, with its archive keys.
struct QBFPartInfo : QBOSSPartInfo {
    static inline const QString kPartNumberKey = QStringLiteral("partNumberKey");
    static inline const QString kETagKey = QStringLiteral("etagKey");
    static inline const QString kPartSizeKey = QStringLiteral("partSizeKey");

    QJsonObject toJson() const;
    static QBFPartInfo fromJson(const QJsonObject& json);
};

// The plan and progress of one multipart upload: its upload id and its parts by number. It is
// archived as "<uploadId>.sts" in the storage cache folder after every stored part, so an
// interrupted upload resumes with the parts it still lacks.
class QBFMultipartStatus {
public:
    static inline const QString kUploadIdKey = QStringLiteral("uploadId");
    static inline const QString kPartsKey = QStringLiteral("parts");
    static inline const QString kArchiveSuffix = QStringLiteral(".sts");
    static constexpr qint64 kPartSize = 5 * 1024 * 1024;
    static constexpr qint64 kLargePartSize = 10 * 1024 * 1024;
    // 10,000 parts of 5 MiB; at or above this the part size doubles from 10 MiB.
    static constexpr qint64 kLargeFileSize = 52'428'800'000;
    static constexpr qint64 kMaxFullParts = 9'999;

    QString uploadId;
    QMap<qint32, QBFPartInfo> parts;

    // Parts numbered from 1: full parts of the chosen size, then one with the remainder.
    static QBFMultipartStatus planWithFileSize(qint64 size);
    static qint64 partSizeForFileSize(qint64 size);
    // Where the plan of an upload id is archived; empty for an id unfit as a file name.
    static QString archivePath(const QString& folder, const QString& uploadId);

    QJsonObject toJson() const;
    static QBFMultipartStatus fromJson(const QJsonObject& json);
    bool save(const QString& folder) const;
    // The archived plan, when there is one that fits a file of this size.
    static std::optional<QBFMultipartStatus> load(const QString& folder, const QString& uploadId,
                                                  qint64 fileSize);
    static void remove(const QString& folder, const QString& uploadId);

    qint64 offsetOfPart(qint32 partNumber) const;
    qint64 totalSize() const;
};
