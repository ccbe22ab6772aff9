#include "foundation/QBImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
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

const std::array<const char*, 6> kRasterFormats{{"png", "jpeg", "gif", "bmp", "webp", "tiff"}};

}  // namespace

bool isDecodedFormat(const QByteArray& format) {
    const QByteArray lower = format.toLower();
    return std::any_of(kRasterFormats.begin(), kRasterFormats.end(),
                       [&lower](const char* known) { return lower == known; });
}

namespace {

Result failure(const QString& reason, bool tooLarge = false) {
    return Result{QImage(), tooLarge, reason};
}

// The one way every picture is read: the allocation limit, the size checked before reading,
// scaled while or after reading.
Result decodeWith(QIODevice& device, int maxPixelSize) {
    // The format is read from the content and the reader held to it: no other plugin (the SVG
    // one above all) gets a second try at the data.
    const QByteArray format = QImageReader::imageFormat(&device);
    if (format.isEmpty()) {
        return failure(QStringLiteral("The data is no picture."));
    }
    if (!isDecodedFormat(format)) {
        return failure(QStringLiteral("Pictures in the format \"%1\" are not shown.")
                           .arg(QString::fromLatin1(format)));
    }
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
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
    return decodeWith(buffer, maxPixelSize);
}

Result decodeFile(const QString& path, int maxPixelSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(file.errorString());
    }
    return decodeWith(file, maxPixelSize);
}

}  // namespace QBImageDecoder
