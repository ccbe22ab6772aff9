#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "foundation/QBImageDecoder.h"
#include "support/QBTestImages.h"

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

}  // namespace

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
    for (const QByteArray& broken : {QByteArray(), QByteArrayLiteral("<html>no picture</html>"),
                                     encoded(QSize(300, 300), "PNG").left(80)}) {
        const QBImageDecoder::Result result = QBImageDecoder::decode(broken, 50);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_FALSE(result.tooLarge);
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(QBImageDecoderTest, AHeaderClaimingMoreThanTheLimitIsRefusedBeforeReading) {
    const QByteArray huge = QBTest::pngClaimingSize(60000, 60000);
    for (const int size : {0, 64}) {
        const QBImageDecoder::Result result = QBImageDecoder::decode(huge, size);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_TRUE(result.tooLarge);
    }
}
