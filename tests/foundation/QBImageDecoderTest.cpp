/*
 * Checks the image decoder against pictures built in memory: the size it decodes to, the limit on
 * claimed dimensions, and the formats it accepts. Helpers encode plain raster pictures and
 * assemble SVG and gzip data by hand, so no sample files are needed. A Result is read as a whole:
 * a null image means failure, and tooLarge sets the size limit apart from other failures. The
 * format tests pass the same bytes through decode and, under various file names, through
 * decodeFile, since content must decide and not the name.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

#include "foundation/QBImageDecoder.h"
#include "support/QBTestImages.h"
#include "support/QBTestSupport.h"

namespace {

QByteArray encoded(const QSize& size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bitwise CRC-32 that gzip uses: it starts with all ones and is inverted at the end. The text
// "123456789" gives 0xCBF43926.
quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits where
        // char is signed.
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The bytes wrapped as a gzip member of stored (uncompressed) deflate blocks: an "svgz".
QByteArray gzipStored(const QByteArray& data) {
    // The length is explicit because the gzip header contains zero bytes.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // Lowest byte first, as gzip and stored blocks need: 0x1234 in two bytes becomes 34 12.
    const auto putLittle = [&out](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    qsizetype at = 0;
    // The body runs at least once, so empty data still gets the one final block that a deflate
    // stream must have.
    do {
        // A stored block has a 16-bit length, so longer data is split: 70000 bytes become blocks
        // of 65535 and 4465.
        const qsizetype length = std::min<qsizetype>(0xFFFF, data.size() - at);
        // The low bit marks the last block and the two type bits are zero for "stored". The rest
        // of the byte is padding, so a whole byte can be written.
        out.append(static_cast<char>(at + length >= data.size() ? 1 : 0));
        putLittle(static_cast<quint32>(length), 2);
        // The length is repeated as its complement, which a reader checks: 5 is followed by
        // 0xFFFA.
        putLittle(static_cast<quint32>(~length & 0xFFFF), 2);
        out.append(data.mid(at, length));
        at += length;
    } while (at < data.size());
    // The trailer holds the checksum and then the size, both of the uncompressed data.
    putLittle(crc32Of(data), 4);
    putLittle(static_cast<quint32>(data.size()), 4);
    return out;
}

// A drawing that shows the picture file at path over its whole area.
QByteArray svgShowingFile(const QString& path, const QByteArray& prolog = QByteArray()) {
    // The path is inserted unescaped into a single-quoted attribute, so it must not contain an
    // apostrophe, & or <.
    return prolog +
           "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='16' height='16'><image x='0' y='0' width='16' height='16' xlink:href='" +
           path.toUtf8() + "'/></svg>";
}

// The smallest GIF: one pixel.
const QByteArray kOnePixelGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00"
    "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

}  // namespace

// The limit applies to the longer side: 1600x1200 at 200 is divided by 8 and gives 200x150. Zero
// or a negative limit means full size. A side never shrinks to nothing: 10000x10 at 100 would give
// a height of 0.1, which is raised to 1.
TEST(QBImageDecoderTest, TheDecodeSizeKeepsTheAspectRatioAndNeverEnlarges) {
    struct Case {
        QSize image;
        int maxPixelSize;
        QSize expected;
    };
    const Case cases[] = {
        {{1600, 1200}, 200, {200, 150}},  {{1200, 1600}, 200, {150, 200}},
        {{100, 50}, 200, {100, 50}},      {{1600, 1200}, 0, {1600, 1200}},
        {{1600, 1200}, -5, {1600, 1200}}, {{10000, 10}, 100, {100, 1}},
        {{10, 10000}, 100, {1, 100}},     {{200, 200}, 200, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.image.width() << "x" << c.image.height() << " at " << c.maxPixelSize);
        EXPECT_EQ(QBImageDecoder::scaledSize(c.image, c.maxPixelSize), c.expected);
    }
}

TEST(QBImageDecoderTest, DecodesAtTheAskedSizeOrFailsWithAReason) {
    for (const char* format : {"PNG", "JPEG", "BMP"}) {
        SCOPED_TRACE(format);
        const QByteArray data = encoded(QSize(900, 600), format);
        const QBImageDecoder::Result small = QBImageDecoder::decode(data, 90);
        EXPECT_EQ(small.image.size(), QSize(90, 60));
        EXPECT_TRUE(small.error.isEmpty());
        EXPECT_EQ(QBImageDecoder::decode(data).image.size(), QSize(900, 600));
    }
    // The PNG cut to 80 bytes still has its complete header, so its size can be read but its
    // pixels cannot; that must fail too, not give a partial picture.
    for (const QByteArray& broken : {QByteArray(), QByteArrayLiteral("<html>no picture</html>"),
                                     encoded(QSize(300, 300), "PNG").left(80)}) {
        const QBImageDecoder::Result result = QBImageDecoder::decode(broken, 50);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_FALSE(result.tooLarge);
        EXPECT_FALSE(result.error.isEmpty());
    }
}

// 60000x60000 pixels at 4 bytes each would need about 14 GB, so the refusal has to come from the
// header. Asking for 64 pixels does not lift the limit.
TEST(QBImageDecoderTest, AHeaderClaimingMoreThanTheLimitIsRefusedBeforeReading) {
    const QByteArray huge = QBTest::pngClaimingSize(60000, 60000);
    for (const int size : {0, 64}) {
        const QBImageDecoder::Result result = QBImageDecoder::decode(huge, size);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_TRUE(result.tooLarge);
    }
}

TEST(QBImageDecoderTest, ADrawingThatNamesALocalFileIsRefusedWhateverItIsCalled) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("svg-decoder"));
    const QString secret = QDir(folder).filePath(QStringLiteral("secret.png"));
    {
        // The scope closes the file, so the picture is fully on disk before a drawing refers to
        // it. It is a valid PNG, so the refusals below do not come from a broken target.
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QBTest::pngBytes(QSize(16, 16), Qt::red));
    }
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The prolog, the white space and the gzip wrapper each change the first bytes, so looking
    // only for "<svg" at the start would miss them.
    const Case cases[] = {
        {"svg", svgShowingFile(secret)},
        {"svg with a prolog", svgShowingFile(secret, "<?xml version='1.0' encoding='UTF-8'?>\n")},
        {"svg after white space", svgShowingFile(secret, "\n  \n")},
        {"svgz", gzipStored(svgShowingFile(secret))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QBImageDecoder::Result fromData = QBImageDecoder::decode(c.data);
        // The whole drawing is refused; a blank picture with the reference left out would not
        // pass.
        EXPECT_TRUE(fromData.image.isNull());
        EXPECT_FALSE(fromData.tooLarge);
        EXPECT_FALSE(fromData.error.isEmpty());
        EXPECT_TRUE(QBImageDecoder::decode(c.data, 8).image.isNull());
        // A file is judged by its content, not by its name.
        for (const char* fileName : {"received.png", "received.jpg", "received.svg", "received"}) {
            SCOPED_TRACE(fileName);
            const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
            QFile file(path);
            // The same four names are reused for each case, so the previous content must be cut
            // off first.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.data);
            // Closed before decoding, or the decoder might read a file whose content is still in
            // the buffer.
            file.close();
            const QBImageDecoder::Result fromFile = QBImageDecoder::decodeFile(path);
            EXPECT_TRUE(fromFile.image.isNull());
            EXPECT_FALSE(fromFile.error.isEmpty());
        }
    }
}

// The counterpart of the SVG test: a raster picture named "picture.svg" still decodes, so the
// refusal does not hang on the ending either.
TEST(QBImageDecoderTest, RasterPicturesDecodeByTheirContentWhateverTheyAreCalled) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("raster-decoder"));
    struct Case {
        const char* format;
        QByteArray data;
        QSize size;
    };
    const Case cases[] = {
        {"png", encoded(QSize(30, 20), "PNG"), QSize(30, 20)},
        {"jpeg", encoded(QSize(30, 20), "JPEG"), QSize(30, 20)},
        {"bmp", encoded(QSize(30, 20), "BMP"), QSize(30, 20)},
        {"gif", kOnePixelGif, QSize(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_TRUE(QBImageDecoder::isDecodedFormat(c.format));
        EXPECT_EQ(QBImageDecoder::decode(c.data).image.size(), c.size);
        for (const char* fileName : {"picture.svg", "picture.txt", "picture"}) {
            SCOPED_TRACE(fileName);
            const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.data);
            file.close();
            EXPECT_EQ(QBImageDecoder::decodeFile(path).image.size(), c.size);
        }
    }
    // Upper case does not get SVG accepted, and an empty format name is refused as well.
    for (const char* format : {"svg", "svgz", "SVG", "xpm", "xbm", ""}) {
        EXPECT_FALSE(QBImageDecoder::isDecodedFormat(format)) << format;
    }
}
