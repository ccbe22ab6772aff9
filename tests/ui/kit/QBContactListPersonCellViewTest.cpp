// A picker row's mark: ticked people who cannot be unticked show it faded.

#include <gtest/gtest.h>

#include <QLabel>

#include "ui/kit/QBContactListPersonCellView.h"

namespace {

// The most opaque pixel of the mark as shown.
int strongestAlpha(QBContactListPersonCellView& cell) {
    const QImage image = cell.selectedImageView()->pixmap().toImage();
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        }
    }
    return strongest;
}

TEST(QBContactListPersonCellViewTest, ALockedMarkIsFaded) {
    QBContactListPersonCellView cell;
    cell.setIsEdit(true);
    cell.setIsSelected(true);
    const int normal = strongestAlpha(cell);
    ASSERT_GT(normal, 200);
    cell.setIsLocked(true);
    EXPECT_TRUE(cell.isLocked());
    EXPECT_EQ(cell.selectedImageName(), QBContactListPersonCellView::kSelectedImage);
    EXPECT_LT(strongestAlpha(cell), normal * 6 / 10);
    // Rebound to someone else, the mark is full again.
    cell.setIsLocked(false);
    EXPECT_EQ(strongestAlpha(cell), normal);
}

}  // namespace
