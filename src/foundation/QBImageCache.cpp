/*
 * Keeps decoded pictures in a bounded QCache in front of a folder of encoded files. Both sides
 * start from the same key: memory adds a size suffix for reduced pictures, while the disk hashes
 * the key into a file name. A full-size lookup tries memory, then decodes the file and puts the
 * result back in memory. The mutex covers the memory map alone, so file access and decoding run
 * without holding it.
 */
#include "foundation/QBImageCache.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "foundation/QBData.h"
#include "foundation/QBImageCacheKey.h"
#include "foundation/QBImageDecoder.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"

namespace {

// KiB of pixels, the unit of kMemoryCostKiB. Division rounds down, so a 10 by 10 picture of 400
// bytes would cost 0 and escape the budget; it counts as 1.
qsizetype costOf(const QImage& image) {
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

}  // namespace

QBImageCache& QBImageCache::shared() {
    static QBImageCache instance(QDir(QBPathHelper::cacheDir()).filePath(kFolderName));
    return instance;
}

QBImageCache::QBImageCache(QString diskDir) : m_diskDir(std::move(diskDir)) {}

QString QBImageCache::diskPathForAddress(const QString& address) const {
    return QDir(m_diskDir).filePath(QBData::md5(QBImageCacheKey::keyForAddress(address).toUtf8()));
}

QString QBImageCache::memoryKey(const QString& address, int maxPixelSize) {
    const QString key = QBImageCacheKey::keyForAddress(address);
    // The loader caches web addresses only, whose keys hold no space.
    return maxPixelSize > 0 ? key + QStringLiteral(" @") + QString::number(maxPixelSize) : key;
}

bool QBImageCache::storeImage(const QImage& image, const QByteArray& encoded,
                              const QString& address) {
    if (image.isNull() || encoded.isEmpty() || address.isEmpty()) {
        return false;
    }
    // Memory is filled first and stays filled when the disk write fails; the result speaks for the
    // disk copy alone.
    storeMemoryImage(image, address, 0);
    return storeEncodedData(encoded, address);
}

bool QBImageCache::storeEncodedData(const QByteArray& encoded, const QString& address) {
    if (encoded.isEmpty() || address.isEmpty()) {
        return false;
    }
    if (!QDir().mkpath(m_diskDir)) {
        QB_LOG_WARN("im", "the image cache folder cannot be made");
        return false;
    }
    QSaveFile file(diskPathForAddress(address));
    // A short write skips commit(), so the temporary file is discarded and an earlier picture at
    // this path stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() ||
        !file.commit()) {
        QB_LOG_WARN("im", "a picture could not be written to the image cache");
        return false;
    }
    return true;
}

void QBImageCache::storeMemoryImage(const QImage& image, const QString& address, int maxPixelSize) {
    if (image.isNull() || address.isEmpty()) {
        return;
    }
    const QString key = memoryKey(address, maxPixelSize);
    std::lock_guard lock(m_mutex);
    // The QCache owns the heap copy and replaces an entry of the same key. A picture costing more
    // than the whole budget is deleted at once: 5000 by 4000 at 4 bytes a pixel costs 78125, over
    // 65536.
    m_memory.insert(key, new QImage(image), costOf(image));
}

QImage QBImageCache::memoryImageForAddress(const QString& address, int maxPixelSize) {
    const QString key = memoryKey(address, maxPixelSize);
    std::lock_guard lock(m_mutex);
    const QImage* image = m_memory.object(key);
    // Copied under the lock, because the pointer belongs to the cache and another thread's insert
    // may delete its picture.
    return image ? *image : QImage();
}

QImage QBImageCache::imageForAddress(const QString& address) {
    if (QImage image = memoryImageForAddress(address); !image.isNull()) {
        return image;
    }
    const QImage image = QBImageDecoder::decode(diskDataForAddress(address)).image;
    // A failed decode gives a null image, which is not stored, so the next call tries the disk
    // again.
    storeMemoryImage(image, address, 0);
    return image;
}

bool QBImageCache::diskImageExists(const QString& address) const {
    return !address.isEmpty() && QFile::exists(diskPathForAddress(address));
}

QByteArray QBImageCache::diskDataForAddress(const QString& address) const {
    if (address.isEmpty()) {
        return {};
    }
    QFile file(diskPathForAddress(address));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void QBImageCache::removeImage(const QString& address) {
    {
        std::lock_guard lock(m_mutex);
        // Every decoded size of the address goes with it.
        const QString key = QBImageCacheKey::keyForAddress(address);
        const QString sizedPrefix = key + QStringLiteral(" @");
        // keys() returns a separate list, so entries can be removed while looping.
        for (const QString& held : m_memory.keys()) {
            if (held == key || held.startsWith(sizedPrefix)) {
                m_memory.remove(held);
            }
        }
    }
    QFile::remove(diskPathForAddress(address));
}
