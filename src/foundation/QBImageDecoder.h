#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Decodes encoded pictures that may come from a peer: never trusts the size a file declares.
// Every decode has an allocation limit, so a header claiming a huge picture fails instead of
// allocating gigabytes, and a decode may ask for a smaller picture, read at that size where
// the format can (JPEG) and scaled down after reading where it cannot. Only raster formats are
// read, told apart by their content whatever a file is called: a drawing (SVG) can name files of
// this computer that its renderer would read and show. Stateless; any thread.
namespace QBImageDecoder {

// The most a single decode may allocate, in MiB: a picture of about 8192 by 8192 pixels.
inline constexpr int kAllocationLimitMiB = 256;

// The size a picture of that size is decoded at for the longest side maxPixelSize: the aspect
// ratio kept, never larger than the picture; maxPixelSize 0 or less means the full size.
QSize scaledSize(const QSize& imageSize, int maxPixelSize);

// The formats read, as QImageReader names them.
bool isDecodedFormat(const QByteArray& format);

struct Result {
    // Null when the data is no picture, is no raster picture, is cut short or needs more memory
    // than the limit.
    QImage image;
    // The picture's declared size needs more than the limit.
    bool tooLarge = false;
    QString error;
};

// The picture, no side longer than maxPixelSize (0: the full size).
Result decode(const QByteArray& data, int maxPixelSize = 0);
// The same for a picture file, read as it is decoded (never wholly into memory first).
Result decodeFile(const QString& path, int maxPixelSize = 0);

}  // namespace QBImageDecoder
