/*
 * Checks the blurred backdrop in two parts: the picture that the static maker produces, and the
 * way the cache shares one making between callers. The first test runs the real maker on four
 * pictures and samples the result for opacity and brightness. The second swaps in a counting
 * maker, so it can tell how often work was done for a given key and size. Answers come back
 * through the event loop, so that test has to wait for them.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

#include "support/QBTestSupport.h"
#include "ui/shell/QBBlurredAvatarCache.h"

namespace {

// A light picture with a face-like shape: the hardest case for white text on the backdrop.
QImage lightPicture() {
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(QColor(0xf4, 0xee, 0xe2));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xf9, 0xd9, 0xb8));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(30, 20, 60, 70));
    return image;
}

}  // namespace

TEST(QBBlurredAvatarCacheTest, ABackdropCoversItsSizeOpaquelyUnderAVeilForWhiteText) {
    const QSize size(120, 250);
    // Weighs the channels by how bright they look, on a scale from 0 to 1: white gives 0.2126 +
    // 0.7152 + 0.0722 = 1.
    const auto luminance = [](const QColor& c) {
        return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    };
    QImage white(80, 80, QImage::Format_ARGB32);
    white.fill(Qt::white);
    QImage dark(80, 80, QImage::Format_ARGB32);
    dark.fill(QColor(0x2c, 0x3e, 0x50));
    // A round letter avatar: transparent corners must not show through.
    QImage round(80, 80, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    {
        // The block ends the painter before the picture is copied into the table of cases.
        QPainter painter(&round);
        painter.setBrush(QColor(0xe8, 0x83, 0x3a));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(round.rect());
    }
    const struct {
        const char* what;
        QImage picture;
    } cases[] = {{"white", white}, {"light", lightPicture()}, {"dark", dark}, {"round", round}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage backdrop = QBBlurredAvatarCache::makeBackdrop(c.picture, size);
        ASSERT_EQ(backdrop.size(), size);
        double brightest = 0;
        double total = 0;
        int samples = 0;
        // A step of 5 over 120 by 250 gives 24 by 50, so 1200 samples stand for the whole
        // backdrop.
        for (int y = 0; y < size.height(); y += 5) {
            for (int x = 0; x < size.width(); x += 5) {
                const QColor pixel = backdrop.pixelColor(x, y);
                ASSERT_EQ(pixel.alpha(), 255) << x << "," << y;
                brightest = std::max(brightest, luminance(pixel));
                total += luminance(pixel);
                ++samples;
            }
        }
        // White text reads on it, and a dark picture is still recognisably its colour.
        EXPECT_LE(total / samples, QBBlurredAvatarCache::kMaxLuminance + 0.02);
        // The average could hide a small glaring spot, so the brightest sample has a limit of its
        // own.
        EXPECT_LE(brightest, 0.6);
        // The dark picture starts at a luminance of about 0.23, so this floor leaves room for the
        // veil but rules out plain black.
        EXPECT_GT(total / samples, 0.02);
    }
    EXPECT_TRUE(QBBlurredAvatarCache::makeBackdrop(QImage(), size).isNull());
    EXPECT_TRUE(QBBlurredAvatarCache::makeBackdrop(lightPicture(), QSize()).isNull());
}

TEST(QBBlurredAvatarCacheTest, OneMakingServesEveryoneWaitingForIt) {
    std::atomic<int> calls{0};
    QBBlurredAvatarCache cache([&](const QImage&, const QSize& size) {
        ++calls;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::green);
        return image;
    });
    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    int answers = 0;
    bool answeredBeforeReturn = false;
    for (int i = 0; i < 3; ++i) {
        cache.backdrop(QStringLiteral("k"), picture, QSize(4, 4), [&](const QImage& image) {
            EXPECT_EQ(image.size(), QSize(4, 4));
            ++answers;
        });
        // Stays true once an answer has arrived before the loop is done; answers may come only
        // when waitUntil runs the event loop.
        answeredBeforeReturn = answeredBeforeReturn || answers > 0;
    }
    ASSERT_TRUE(QBTest::waitUntil([&] { return answers == 3; }));
    EXPECT_FALSE(answeredBeforeReturn);
    EXPECT_EQ(calls, 1);
    // Another size is another backdrop.
    cache.backdrop(QStringLiteral("k"), picture, QSize(8, 8), [&](const QImage&) { ++answers; });
    ASSERT_TRUE(QBTest::waitUntil([&] { return answers == 4; }));
    EXPECT_EQ(calls, 2);
    // The maker refers to the local counter, so the pool has to be idle before the locals go.
    QThreadPool::globalInstance()->waitForDone();
}
