#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace QBTest {

// A small valid PNG whose header then claims width x height pixels (its pixel data stays that of
// a 4 x 4 picture): what a hostile sender's picture looks like to a decoder.
inline QByteArray pngClaimingSize(quint32 width, quint32 height) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Signature (8), chunk length (4), "IHDR" (4), then width and height big-endian; the chunk's
    // CRC-32 (over type and data, 17 bytes from offset 12) follows at 29.
    const auto put = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
        }
    };
    put(16, width);
    put(20, height);
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes.mid(12, 17)) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    put(29, ~crc);
    return bytes;
}

}  // namespace QBTest
