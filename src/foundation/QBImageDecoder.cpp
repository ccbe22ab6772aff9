#include "foundation/QBImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace QBImageDecoder {

QSize scaledSize(const QSize& imageSize, int maxPixelSize) {
    const int longest = std::max(imageSize.width(), imageSize.height());
    if (maxPixelSize <= 0 || imageSize.isEmpty() || longest <= maxPixelSize) {
        return imageSize;
    }
    const double factor = static_cast<double>(maxPixelSize) / longest;
    // A very thin picture keeps at least one pixel across.
    return {std::max(1, static_cast<int>(std::lround(imageSize.width() * factor))),
            std::max(1, static_cast<int>(std::lround(imageSize.height() * factor)))};
}

namespace {

Result failure(const QString& reason, bool tooLarge = false) {
    return Result{QImage(), tooLarge, reason};
}

// The one way every picture is read: the allocation limit, the size checked before reading,
// scaled while or after reading.
Result decodeWith(QImageReader& reader, int maxPixelSize) {
    reader.setAllocationLimit(kAllocationLimitMiB);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid()) {
        // Refused before reading: the full picture may be decoded before it is scaled down.
        if (static_cast<double>(declared.width()) * declared.height() * 4 >
            static_cast<double>(kAllocationLimitMiB) * 1024 * 1024) {
            return failure(QStringLiteral("The image is larger than %1 MiB when decoded.")
                               .arg(kAllocationLimitMiB),
                           true);
        }
        const QSize wanted = scaledSize(declared, maxPixelSize);
        if (wanted != declared) {
            reader.setScaledSize(wanted);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return failure(reader.errorString());
    }
    // Formats that give no size before reading are cut down afterwards.
    const QSize wanted = scaledSize(image.size(), maxPixelSize);
    if (wanted != image.size()) {
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return Result{std::move(image), false, QString()};
}

}  // namespace

Result decode(const QByteArray& data, int maxPixelSize) {
    if (data.isEmpty()) {
        return failure(QStringLiteral("No image data."));
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodeWith(reader, maxPixelSize);
}

Result decodeFile(const QString& path, int maxPixelSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(file.errorString());
    }
    QImageReader reader(&file);
    return decodeWith(reader, maxPixelSize);
}

}  // namespace QBImageDecoder
