#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QString>

#include <mutex>

// The picture cache of chat images and avatars: decoded images in memory and their encoded
// bytes on disk, both under the cache key of their address (QBImageCacheKey), so a picture
// stored under one signed address is found under the next signing. Memory keeps each size a
// picture was decoded at (its longest side, 0 for the full size) under a key of its own; the
// disk keeps the original bytes once. The sender seeds it with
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
    // Keeps the encoded bytes on disk only. False when they could not be written.
    bool storeEncodedData(const QByteArray& encoded, const QString& address);
    // Keeps a picture decoded with its longest side at most maxPixelSize (0: the full size) in
    // memory, apart from the other sizes of the same address.
    void storeMemoryImage(const QImage& image, const QString& address, int maxPixelSize);
    // The picture in memory; null when it is not there. Never reads the disk.
    QImage memoryImageForAddress(const QString& address, int maxPixelSize = 0);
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
    static QString memoryKey(const QString& address, int maxPixelSize);

    const QString m_diskDir;
    mutable std::mutex m_mutex;
    QCache<QString, QImage> m_memory{kMemoryCostKiB};
};
