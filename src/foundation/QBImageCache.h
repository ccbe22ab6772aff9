#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QString>

#include <mutex>

// The picture cache of chat images and avatars: decoded images in memory and their encoded
// bytes on disk, both under the cache key of their address (QBImageCacheKey), so a picture
// stored under one signed address is found under the next signing. The sender seeds it with
// a picture it has just sent, so its own cells need no download.
//
// Safe from any thread: the memory part is guarded by the cache's lock, and each disk file is
// written whole (temporary file, then rename).
class QBImageCache {
public:
    static inline const QString kFolderName = QStringLiteral("images");
    // Decoded pictures kept in memory, in KiB of pixels.
    static constexpr qsizetype kMemoryCostKiB = 64 * 1024;

    // The instance of the process, in the cache folder + "images".
    static QBImageCache& shared();
    explicit QBImageCache(QString diskDir);

    QBImageCache(const QBImageCache&) = delete;
    QBImageCache& operator=(const QBImageCache&) = delete;

    // Keeps the picture in memory and its encoded bytes on disk; nothing for a null image or
    // empty bytes. False when the disk copy could not be written.
    bool storeImage(const QImage& image, const QByteArray& encoded, const QString& address);
    // The picture in memory; null when it is not there. Never reads the disk.
    QImage memoryImageForAddress(const QString& address);
    // The picture in memory, else decoded from disk (and kept in memory); null when neither.
    QImage imageForAddress(const QString& address);
    bool diskImageExists(const QString& address) const;
    // The encoded bytes on disk; empty when none.
    QByteArray diskDataForAddress(const QString& address) const;
    void removeImage(const QString& address);

    const QString& diskDir() const { return m_diskDir; }
    // Where the bytes of an address live: the MD5 of its cache key, in the disk folder.
    QString diskPathForAddress(const QString& address) const;

private:
    const QString m_diskDir;
    mutable std::mutex m_mutex;
    QCache<QString, QImage> m_memory{kMemoryCostKiB};
};
