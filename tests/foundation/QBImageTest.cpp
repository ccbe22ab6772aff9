/*
 * Exercises QBImage's functions on small images painted here, then reads back sizes and single
 * pixels. Solid blocks feed most checks, while a square with four coloured quadrants feeds
 * cropping and scaling, where a flip or shift would put the wrong colour in a corner. Two
 * table-driven suites cover tile sizes and crop rectangles; the other tests spell out their cases
 * inline. Placement is mostly given as probes, each a pixel with either an opaque colour or
 * transparency. In the tiling, crop and scale tests the size is asserted before probing, so a
 * wrong size ends the test rather than reading outside the image.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "foundation/QBImage.h"

namespace {

QImage solid(QSize size, const QColor& color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; the fill defines them all.
    image.fill(color);
    return image;
}

// Red, green, blue and white quadrants.
QImage quadrants(int side) {
    QImage image = solid(QSize(side, side), Qt::white);
    QPainter painter(&image);
    // For an odd side the spare pixel goes to the right and lower quadrants through side - half.
    // With side 20, red covers 0 to 9 and green starts at x = 10; white is what the three fills
    // leave bare.
    const int half = side / 2;
    painter.fillRect(0, 0, half, half, Qt::red);
    painter.fillRect(half, 0, side - half, half, Qt::green);
    painter.fillRect(0, half, half, side - half, Qt::blue);
    return image;
}

bool isTransparent(const QImage& image, int x, int y) {
    // Only alpha counts, so whatever colour a fully transparent pixel carries is ignored.
    return qAlpha(image.pixel(x, y)) == 0;
}

QRgb opaque(Qt::GlobalColor color) {
    // QImage::pixel returns unpremultiplied ARGB even for a premultiplied image, so it compares
    // directly with this value, whose alpha is 255.
    return QColor(color).rgba();
}

// ---- Tiling ----

struct TileSizeCase {
    const char* name;
    QList<QSize> sizes;
    double spacingX;
    double spacingY;
    bool vertically;
    QSize expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TileSizeCase& c, std::ostream* out) {
    *out << c.name;
}

class QBImageTileSizeTest : public ::testing::TestWithParam<TileSizeCase> {};

TEST_P(QBImageTileSizeTest, Size) {
    const TileSizeCase& c = GetParam();
    QList<QImage> images;
    for (const QSize& size : c.sizes) {
        images.append(solid(size, Qt::black));
    }
    const QImage tiled = QBImage::imageByTilingImages(images, c.spacingX, c.spacingY, c.vertically);
    EXPECT_EQ(tiled.size(), c.expected);
    // An empty list must give a null image, not merely a small one: {0, 0} is the one expected
    // size for which isEmpty holds.
    EXPECT_EQ(tiled.isNull(), c.expected.isEmpty());
}

// Along the tiling direction one spacing is added per image, across it one on both sides. Three
// 10-pixel squares with spacing 2 and 3 make a row of 3 * (10 + 2) = 36 by 10 + 2 * 3 = 16, and a
// column of 10 + 2 * 2 = 14 by 3 * (10 + 3) = 39. Fractions round up at the end: 10 + 0.5 and 10 +
// 2 * 0.25 both become 11.
INSTANTIATE_TEST_SUITE_P(
    Layouts, QBImageTileSizeTest,
    ::testing::Values(
        TileSizeCase{"RowOfThreeSquares", {{10, 10}, {10, 10}, {10, 10}}, 2, 3, false, {36, 16}},
        TileSizeCase{"ColumnOfThreeSquares", {{10, 10}, {10, 10}, {10, 10}}, 2, 3, true, {14, 39}},
        TileSizeCase{"RowTakesTallest", {{10, 20}, {5, 8}}, 1, 0, false, {17, 20}},
        TileSizeCase{"ColumnTakesWidest", {{10, 20}, {5, 8}}, 1, 2, true, {12, 32}},
        TileSizeCase{"NoSpacing", {{4, 6}, {7, 3}}, 0, 0, false, {11, 6}},
        TileSizeCase{"FractionalSpacingRoundsUp", {{10, 10}}, 0.5, 0.25, false, {11, 11}},
        TileSizeCase{"NothingToTile", {}, 2, 3, false, {0, 0}}),
    [](const ::testing::TestParamInfo<TileSizeCase>& info) {
        // The name becomes part of the test's name, so each must be unique and hold only letters,
        // digits or underscores.
        return std::string(info.param.name);
    });

struct Probe {
    int x;
    int y;
    std::optional<Qt::GlobalColor> color;  // empty: transparent
};

void expectProbes(const QImage& image, const std::vector<Probe>& probes) {
    for (const Probe& probe : probes) {
        // Adds the coordinates to a failure, which would otherwise point at the same line for each
        // probe.
        SCOPED_TRACE(::testing::Message() << "at " << probe.x << "," << probe.y);
        if (probe.color) {
            EXPECT_EQ(image.pixel(probe.x, probe.y), opaque(*probe.color));
        } else {
            EXPECT_TRUE(isTransparent(image, probe.x, probe.y));
        }
    }
}

// Three distinct colours of equal size, so a wrong order shows up as a wrong colour while the
// total size stays right.
const QList<QImage> kRedGreenBlue = {solid({10, 10}, Qt::red), solid({10, 10}, Qt::green),
                                     solid({10, 10}, Qt::blue)};

TEST(QBImageTest, RowPlacesImagesLeftToRightAfterSpacing) {
    const QImage row = QBImage::imageByTilingImages(kRedGreenBlue, 2, 3, false);
    ASSERT_EQ(row.size(), QSize(36, 16));
    // Spacing comes before each image, so they start at x = 2, 14 and 26. The last one fills 26 to
    // 35 and touches the right edge with no spacing after it. Vertically the images cover 3 to 12,
    // leaving rows 2 and 13 clear.
    expectProbes(row, {{2, 3, Qt::red},
                       {11, 12, Qt::red},
                       {14, 3, Qt::green},
                       {26, 12, Qt::blue},
                       {35, 7, Qt::blue},
                       {1, 7, {}},
                       {12, 7, {}},
                       {24, 7, {}},
                       {6, 2, {}},
                       {6, 13, {}}});
}

TEST(QBImageTest, ColumnPutsFirstImageOnTopAndSpacingBelow) {
    const QImage column = QBImage::imageByTilingImages(kRedGreenBlue, 2, 3, true);
    ASSERT_EQ(column.size(), QSize(14, 39));
    // Here the spacing follows each image: they start at y = 0, 13 and 26, and rows 36 to 38 stay
    // clear below the last. This is the reverse of the row, where the gap leads.
    expectProbes(column, {{2, 0, Qt::red},
                          {11, 9, Qt::red},
                          {6, 13, Qt::green},
                          {6, 22, Qt::green},
                          {6, 26, Qt::blue},
                          {6, 35, Qt::blue},
                          {6, 11, {}},
                          {6, 24, {}},
                          {6, 37, {}},
                          {1, 5, {}},
                          {12, 5, {}}});
}

TEST(QBImageTest, ShortImageRestsOnRowBottom) {
    const QImage row = QBImage::imageByTilingImages(
        {solid({10, 20}, Qt::red), solid({10, 10}, Qt::green)}, 0, 0, false);
    ASSERT_EQ(row.size(), QSize(20, 20));
    // The 10-pixel image in a 20-pixel row covers y = 10 to 19, so the pixel just above it at y =
    // 9 is clear.
    expectProbes(row, {{15, 9, {}}, {15, 10, Qt::green}, {15, 19, Qt::green}});
}

TEST(QBImageTest, NarrowImageKeepsToColumnLeft) {
    const QImage column = QBImage::imageByTilingImages(
        {solid({4, 5}, Qt::red), solid({10, 5}, Qt::green)}, 0, 0, true);
    ASSERT_EQ(column.size(), QSize(10, 10));
    expectProbes(column, {{3, 2, Qt::red}, {4, 2, {}}, {9, 7, Qt::green}});
}

// ---- Borders ----

TEST(QBImageTest, OutsetGrowsByTwiceTheWidthWithFrameAtEdge) {
    const QImage bordered = QBImage::imageBorderedWithOutset(solid({10, 10}, Qt::red), 3);
    ASSERT_EQ(bordered.size(), QSize(16, 16));
    // pixelColor undoes the premultiplication, so a half-transparent frame could not pass as
    // opaque mid grey; the alpha check below settles it.
    const QColor edge = bordered.pixelColor(0, 8);
    EXPECT_NEAR(edge.redF(), 0.5, 0.01);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_EQ(bordered.pixel(8, 8), opaque(Qt::red));
    // Between the 2-pixel frame and the image lies the bare margin.
    EXPECT_TRUE(isTransparent(bordered, 2, 8));
}

TEST(QBImageTest, InsetKeepsSizeAndFramesOverTheImage) {
    const QImage bordered = QBImage::imageBorderedWithInset(solid({20, 20}, Qt::white), 2);
    ASSERT_EQ(bordered.size(), QSize(20, 20));
    const auto isGrey = [&](int x, int y) {
        const QColor c = bordered.pixelColor(x, y);
        // The tolerance admits both 127 and 128 out of 255, as 0.5 has no exact 8-bit value. Red
        // alone tells the grey frame from the white image.
        return std::abs(c.redF() - 0.5) < 0.01 && c.alpha() == 255;
    };
    EXPECT_TRUE(isGrey(0, 10));   // left side
    EXPECT_TRUE(isGrey(10, 0));   // top side
    EXPECT_TRUE(isGrey(10, 19));  // bottom side
    EXPECT_TRUE(isGrey(16, 10));  // right side, drawn further in
    EXPECT_EQ(bordered.pixel(10, 10), opaque(Qt::white));
    // The image shows again beyond the right-hand line, so that side's position is not the mirror
    // of the left, which is grey at x = 0.
    EXPECT_EQ(bordered.pixel(18, 10), opaque(Qt::white));
}

TEST(QBImageTest, BordersOfNullImage) {
    EXPECT_TRUE(QBImage::imageBorderedWithInset(QImage(), 2).isNull());
    // An outset still adds its width around nothing: 0 + 2 * 2 = 4 on each axis. The inset adds no
    // size, so a null image stays null.
    EXPECT_EQ(QBImage::imageBorderedWithOutset(QImage(), 2).size(), QSize(4, 4));
}

// ---- Crop and scale ----

struct CropCase {
    const char* name;
    QRectF rect;
    QSize expectedSize;
    std::vector<Probe> probes;
};

void PrintTo(const CropCase& c, std::ostream* out) {
    *out << c.name;
}

class QBImageCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(QBImageCropTest, Content) {
    const CropCase& c = GetParam();
    const QImage cropped = QBImage::imageResize(quadrants(20), c.rect);
    ASSERT_EQ(cropped.size(), c.expectedSize);
    expectProbes(cropped, c.probes);
}

// Probes are in the crop's own coordinates. For the centre crop the quadrants meet at 10 - 5 = 5,
// so each corner falls in a different colour. A rectangle running past the image keeps its full
// size: starting at 15 in a 20-pixel image, only 0 to 4 hold pixels and the rest is transparent.
INSTANTIATE_TEST_SUITE_P(
    Rects, QBImageCropTest,
    ::testing::Values(
        CropCase{
            "TopRightQuadrant", {10, 0, 10, 10}, {10, 10}, {{0, 0, Qt::green}, {9, 9, Qt::green}}},
        CropCase{"Centre",
                 {5, 5, 10, 10},
                 {10, 10},
                 {{0, 0, Qt::red}, {9, 0, Qt::green}, {0, 9, Qt::blue}, {9, 9, Qt::white}}},
        CropCase{"PartlyOutside",
                 {15, 15, 10, 10},
                 {10, 10},
                 {{0, 0, Qt::white}, {4, 4, Qt::white}, {5, 5, {}}, {9, 0, {}}}},
        CropCase{"Whole", {0, 0, 20, 20}, {20, 20}, {{0, 19, Qt::blue}, {19, 19, Qt::white}}}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

TEST(QBImageTest, ScaleReachesTargetAndKeepsLayout) {
    struct Case {
        QSizeF target;
        QSize expected;
    };
    // The targets cover shrinking, enlarging and a changed aspect ratio. The 40 by 8 case must
    // stretch to exactly that size rather than fit inside it.
    for (const Case& c :
         {Case{{10, 10}, {10, 10}}, Case{{40, 8}, {40, 8}}, Case{{64, 64}, {64, 64}}}) {
        const QImage scaled = QBImage::imageResize(quadrants(20), c.target);
        ASSERT_EQ(scaled.size(), c.expected);
        const int w = scaled.width();
        const int h = scaled.height();
        expectProbes(scaled, {{0, 0, Qt::red},
                              {w - 1, 0, Qt::green},
                              {0, h - 1, Qt::blue},
                              {w - 1, h - 1, Qt::white}});
    }
}

TEST(QBImageTest, ScaleSmoothsRatherThanPicks) {
    // Halving alternating black and white columns must average them.
    QImage stripes(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    const QImage scaled = QBImage::imageResize(stripes, QSizeF(4, 4));
    ASSERT_EQ(scaled.size(), QSize(4, 4));
    // The mean of 0 and 255 is 127.5, while picking a single column would give 0 or 255, far
    // outside the tolerance.
    EXPECT_NEAR(qRed(scaled.pixel(1, 1)), 128, 10);
}

TEST(QBImageTest, ResizeOfNothingIsNull) {
    const QImage empty(0, 0, QImage::Format_ARGB32);
    EXPECT_TRUE(QBImage::imageResize(empty, QSizeF(10, 10)).isNull());
    EXPECT_TRUE(QBImage::imageResize(QImage(), QSizeF(10, 10)).isNull());
    // One zero dimension in the target is enough to give a null result, even from a valid image.
    EXPECT_TRUE(QBImage::imageResize(solid({4, 4}, Qt::red), QSizeF(0, 10)).isNull());
    EXPECT_TRUE(QBImage::imageResize(empty, QRectF(0, 0, 4, 4)).isNull());
    EXPECT_TRUE(QBImage::imageResize(QImage(), QRectF(0, 0, 4, 4)).isNull());
}

// ---- Blur ----

TEST(QBImageTest, BlurGrowsByThreeSigmaEachSide) {
    EXPECT_EQ(QBImage::gaussianBlurMargin(), 30);
    const QImage blurred = QBImage::gaussianBlurImage(solid({20, 12}, Qt::red));
    // The margin is added on both sides: 20 + 2 * 30 = 80 and 12 + 2 * 30 = 72.
    EXPECT_EQ(blurred.size(), QSize(80, 72));
    EXPECT_TRUE(isTransparent(blurred, 0, 0));
    EXPECT_TRUE(QBImage::gaussianBlurImage(QImage()).isNull());
}

TEST(QBImageTest, BlurSmoothsSharpEdgeAndKeepsCoverage) {
    // Black left half, white right half, opaque.
    QImage edge = solid({80, 80}, Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is read.
    QPainter(&edge).fillRect(0, 0, 40, 80, Qt::black);
    const QImage blurred = QBImage::gaussianBlurImage(edge);
    const int m = QBImage::gaussianBlurMargin();
    // The middle row lies 40 pixels from the top and bottom, beyond the 30-pixel reach of the
    // blur, so transparent surroundings do not bleed in.
    const int row = m + 40;

    const QColor atEdge = blurred.pixelColor(m + 40, row);
    EXPECT_NEAR(atEdge.redF(), 0.5, 0.08);
    EXPECT_EQ(atEdge.alpha(), 255);
    // Starts below any channel value so that the first pixel, which may be 0, passes.
    int previous = -1;
    for (int x = m + 25; x <= m + 55; ++x) {
        const int red = qRed(blurred.pixel(x, row));
        EXPECT_GE(red, previous) << "at " << x;
        previous = red;
    }
    // The margin of 30 is three sigma, so 10 pixels is one sigma. A Gaussian edge is there at
    // about 16% and 84% of white, or roughly 40 and 214, which leaves both limits some slack.
    EXPECT_LT(qRed(blurred.pixel(m + 30, row)), 60);
    EXPECT_GT(qRed(blurred.pixel(m + 50, row)), 195);

    // Spreading moves coverage around without adding or losing it.
    double alphaSum = 0;
    for (int y = 0; y < blurred.height(); ++y) {
        for (int x = 0; x < blurred.width(); ++x) {
            alphaSum += qAlpha(blurred.pixel(x, y));
        }
    }
    EXPECT_NEAR(alphaSum / (80.0 * 80.0 * 255.0), 1.0, 0.01);
}

// ---- Tag, size, JPEG ----

TEST(QBImageTest, TagDefaultsToZeroAndTravelsWithCopies) {
    QImage image = solid({4, 4}, Qt::red);
    EXPECT_EQ(QBImage::tag(image), 0u);
    // The largest value needs all 64 bits, so a tag kept as a double or a signed number would risk
    // coming back changed.
    for (const quint64 value : {quint64{1}, quint64{42}, std::numeric_limits<quint64>::max()}) {
        QBImage::setTag(image, value);
        const QImage copy = image;  // NOLINT(performance-unnecessary-copy-initialization)
        EXPECT_EQ(QBImage::tag(copy), value);
        // copy() makes a deep copy of the pixels, unlike the shared copy above; the tag must
        // survive both.
        EXPECT_EQ(QBImage::tag(image.copy()), value);
    }
    QImage other = image;
    QBImage::setTag(other, 7);
    // Tagging one copy must not reach the image it was shared with, which still holds the last
    // value from the loop.
    EXPECT_EQ(QBImage::tag(image), std::numeric_limits<quint64>::max());
    EXPECT_EQ(QBImage::tag(QImage()), 0u);
}

TEST(QBImageTest, ImageSizeIsPixelSize) {
    EXPECT_EQ(QBImage::imageSize(solid({7, 3}, Qt::red)), QSize(7, 3));
    EXPECT_TRUE(QBImage::imageSize(QImage()).isEmpty());
}

TEST(QBImageTest, JpegDecodesBackAndFactorTradesSize) {
    const QImage image = quadrants(32);
    const QByteArray data = QBImage::qb_jpegDataWithFactor(image, 0.9);
    // Guards the two reads below, as at() needs a valid index. The casts matter because char may
    // be signed, and 0xFF would then compare as -1.
    ASSERT_GE(data.size(), 2);
    EXPECT_EQ(static_cast<unsigned char>(data.at(0)), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(data.at(1)), 0xD8);
    const QImage decoded = QImage::fromData(data, "JPG");
    ASSERT_EQ(decoded.size(), image.size());
    const QColor corner = decoded.pixelColor(4, 4);
    // JPEG is lossy, so the red is tested with limits. The point lies well inside the 16-pixel red
    // quadrant, away from colour edges.
    EXPECT_GT(corner.red(), 220);
    EXPECT_LT(corner.green(), 40);

    // A busy picture shows the quality factor in its byte count.
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
        }
    }
    EXPECT_LT(QBImage::qb_jpegDataWithFactor(noise, 0.1).size(),
              QBImage::qb_jpegDataWithFactor(noise, 0.9).size());
    EXPECT_TRUE(QBImage::qb_jpegDataWithFactor(QImage(), 0.5).isEmpty());
}

}  // namespace
