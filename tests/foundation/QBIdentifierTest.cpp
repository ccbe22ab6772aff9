/*
 * Checks generated identifiers and range containment. Each new id is passed back to isUUID, so the
 * generator and the recogniser must agree on one form.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "foundation/QBUDID.h"
#include "foundation/QBUtility.h"

namespace {

TEST(QBUDIDTest, NewIdsAre32LowerHexDigitsAndDistinct) {
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = QBUDID::newUUID();
        ASSERT_EQ(id.size(), 32);
        ASSERT_TRUE(QBUDID::isUUID(id)) << id.toStdString();
        seen.insert(id);
    }
    // A set ignores repeats, so a single duplicate would leave fewer than 1000 entries.
    EXPECT_EQ(seen.size(), 1000);
}

TEST(QBUDIDTest, RecognisesOnlyTheGeneratedForm) {
    EXPECT_TRUE(QBUDID::isUUID(QStringLiteral("0123456789abcdef0123456789abcdef")));
    // Covers upper case, 31 and 33 digits, path characters, and a hyphen in a string of the right
    // length.
    for (const char* bad : {"", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                            "0123456789abcdef0123456789abcdef0", "../../etc/passwd/0123456789abcd",
                            "0123456789abcdef-123456789abcdef"}) {
        EXPECT_FALSE(QBUDID::isUUID(QString::fromLatin1(bad))) << bad;
    }
}

struct RangeCase {
    QBRange range1;
    QBRange range2;
    bool contained;
};

// Both the start and the end (location + length) of range2 must lie below the end of range1. For
// {0, 10}, the range {0, 9} ends at 9 and fits, while {0, 10} ends at 10 and does not. In the last
// case the sum would wrap to 0 and seem to lie inside.
TEST(QBUtilityTest, RangeContainment) {
    const RangeCase cases[] = {
        {{0, 10}, {2, 3}, true},
        {{0, 10}, {0, 10}, false},  // the end of a range does not lie in it
        {{0, 10}, {0, 9}, true},
        {{5, 5}, {4, 1}, false},
        {{0, 0}, {0, 0}, false},  // nothing lies in an empty range1
        {{3, 0}, {3, 0}, false},
        {{0, 10}, {9, 0}, true},
        {{0, UINT64_MAX}, {UINT64_MAX - 1, 2}, false},  // the end would overflow
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(QBUtility::rangeIsContainRangeWithRange1(c.range1, c.range2), c.contained)
            << c.range1.location << "+" << c.range1.length << " vs " << c.range2.location << "+"
            << c.range2.length;
    }
}

}  // namespace
