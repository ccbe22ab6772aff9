#include <gtest/gtest.h>

#include <QImage>

#include "ui/kit/QBAvatarImageView.h"

// A picture with straight (not premultiplied) alpha, whose transparent pixels still carry a
// colour, as decoded PNG avatars often are: the round picture must be valid premultiplied
// pixels, with no colour brighter than its coverage (which shows as coloured dots at the edge).
TEST(QBAvatarImageViewTest, APictureWithStraightAlphaIsCutWithoutFringes) {
    QImage picture(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, (x + y) % 3 == 0 ? 0x1b8ab4e8 : 0x00ff40c0);
        }
    }
    QBAvatarImageView view;
    view.resize(32, 32);
    view.setImageWithUrl(QString(), picture);
    const QImage shown = view.shownImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(shown.isNull());
    int invalid = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            if (qRed(pixel) > qAlpha(pixel) || qGreen(pixel) > qAlpha(pixel) ||
                qBlue(pixel) > qAlpha(pixel)) {
                ++invalid;
            }
        }
    }
    EXPECT_EQ(invalid, 0);
}
