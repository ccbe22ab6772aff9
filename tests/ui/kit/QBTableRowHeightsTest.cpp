/*
 * Runs the row-height table next to a plain vector that goes through the same edits, and compares
 * the two after each edit that is carried out. The vector is the reference: tops are running sums
 * over it, so a wrong offset shows up at the first row it touches. A second test covers rows that
 * hold an estimate until a real height is set for them.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ui/kit/QBTableRowHeights.h"

namespace {

// Checks every row's top and the row found at each row's first and last pixel against plain
// sums over the heights.
void expectMatches(const QBTableRowHeights& heights, const std::vector<int>& expected) {
    // The counts must agree before the loop, which runs over the table's count and uses it to
    // index the vector.
    ASSERT_EQ(heights.count(), static_cast<int>(expected.size()));
    qint64 top = 0;
    for (int row = 0; row < heights.count(); ++row) {
        const int height = expected[static_cast<size_t>(row)];
        ASSERT_EQ(heights.height(row), height) << "row " << row;
        ASSERT_EQ(heights.top(row), top) << "row " << row;
        // A row of height 0 owns no pixel, so the position at its top belongs to a later row or to
        // none, and looking it up would not give this row.
        if (height > 0) {
            ASSERT_EQ(heights.rowAt(top), row);
            ASSERT_EQ(heights.rowAt(top + height - 1), row);
        }
        top += height;
    }
    EXPECT_EQ(heights.total(), top);
    // The total lies one past the last pixel, so it finds no row, just like a negative position.
    EXPECT_EQ(heights.rowAt(top), -1);
    EXPECT_EQ(heights.rowAt(-1), -1);
}

TEST(QBTableRowHeightsTest, FollowsEveryKindOfChange) {
    std::mt19937 random(7);
    // The range starts at 0 so that rows without any pixels can turn up among the others.
    std::uniform_int_distribution<int> heightOf(0, 60);
    std::vector<int> expected(37);
    for (int& height : expected) {
        height = heightOf(random);
    }
    QBTableRowHeights heights;
    heights.reset(static_cast<int>(expected.size()), 0,
                  [&](int row) { return expected[static_cast<size_t>(row)]; });
    expectMatches(heights, expected);

    enum class Change { InsertTop, InsertMiddle, Append, RemoveTop, RemoveMiddle, RemoveLast, Set };
    for (int step = 0; step < 300; ++step) {
        const auto change = static_cast<Change>(step % 7);
        const int rows = static_cast<int>(expected.size());
        // Kinds repeat every 7 steps and counts every 3, so within 21 steps each kind meets each
        // count from 1 to 3.
        const int count = 1 + step % 3;
        std::vector<int> added(static_cast<size_t>(count));
        for (int& height : added) {
            height = heightOf(random);
        }
        switch (change) {
            case Change::InsertTop:
            case Change::InsertMiddle:
            case Change::Append: {
                const int at = change == Change::InsertTop ? 0
                               : change == Change::Append  ? rows
                                                           : rows / 2;
                heights.insert(at, added, false);
                expected.insert(expected.begin() + at, added.begin(), added.end());
                break;
            }
            case Change::RemoveTop:
            case Change::RemoveMiddle:
            case Change::RemoveLast: {
                // A removal that would empty the table is skipped. At least one row is therefore
                // left, which the modulo by rows under Set depends on.
                if (rows <= count) {
                    continue;
                }
                const int at = change == Change::RemoveTop    ? 0
                               : change == Change::RemoveLast ? rows - count
                                                              : rows / 3;
                heights.remove(at, count);
                expected.erase(expected.begin() + at, expected.begin() + at + count);
                break;
            }
            case Change::Set: {
                const int row = step % rows;
                heights.setHeight(row, added[0]);
                expected[static_cast<size_t>(row)] = added[0];
                break;
            }
        }
        // A fatal failure inside the helper returns only from the helper. This wrapper stops the
        // test at the first bad step and names it.
        ASSERT_NO_FATAL_FAILURE(expectMatches(heights, expected)) << "step " << step;
    }
}

TEST(QBTableRowHeightsTest, EstimatedRowsAreMarkedUntilMeasured) {
    QBTableRowHeights heights;
    int asked = 0;
    // With an estimate of 30 the callback is not called, whereas the estimate of 0 in the test
    // above takes the heights from it.
    heights.reset(1000, 30, [&](int) { return ++asked; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(heights.total(), 30000);
    EXPECT_TRUE(heights.isEstimated(10));
    // setHeight returns the change in height, here 50 - 30 = 20.
    EXPECT_EQ(heights.setHeight(10, 50), 20);
    EXPECT_FALSE(heights.isEstimated(10));
    // Rows 0 to 10 come before row 11: ten at 30 and one at 50 give 350.
    EXPECT_EQ(heights.top(11), 11 * 30 + 20);
}

}  // namespace
