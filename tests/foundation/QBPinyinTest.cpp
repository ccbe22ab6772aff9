#include <gtest/gtest.h>

#include <QSet>

#include "foundation/QBPinyin.h"
#include "foundation/QBString.h"

namespace {

struct InitialCase {
    char16_t unit;
    char letter;
};

TEST(QBPinyinTest, InitialTableRows) {
    const InitialCase cases[] = {
        {0x4E00, 'y'}, {0x4E2D, 'z'}, {0x4E50, 'l'}, {0x4EBA, 'r'},
        {0x554A, 'a'}, {0x56FD, 'g'}, {0x66FE, 'c'}, {0x884C, 'x'},
        {0x91CD, 'z'}, {0x957F, 'z'}, {0x9FA5, 'y'},
    };
    for (const InitialCase& c : cases) {
        EXPECT_EQ(hanziInitialLetter(c.unit), c.letter) << std::hex << int(c.unit);
    }
}

TEST(QBPinyinTest, UnitsOutsideTheBlockGiveTheirLowByte) {
    EXPECT_EQ(hanziInitialLetter(u'a'), 'a');
    EXPECT_EQ(hanziInitialLetter(u'Q'), 'Q');
    EXPECT_EQ(hanziInitialLetter(u'7'), '7');
    EXPECT_EQ(hanziInitialLetter(0x4DFF), static_cast<char>(0xFF));
    EXPECT_EQ(hanziInitialLetter(0x9FA6), static_cast<char>(0xA6));
}

TEST(QBPinyinTest, TableHoldsOnlyPinyinInitials) {
    // Pinyin syllables never begin with i, u or v.
    QSet<char> letters;
    for (char16_t unit = 0x4E00; unit <= 0x9FA5; ++unit) {
        letters.insert(hanziInitialLetter(unit));
    }
    EXPECT_FALSE(letters.contains('i'));
    EXPECT_FALSE(letters.contains('u'));
    EXPECT_FALSE(letters.contains('v'));
    for (char letter : {'a', 'b', 'c', 'z', 'y', 'x', 'j', 'q'}) {
        EXPECT_TRUE(letters.contains(letter)) << letter;
    }
}

TEST(QBPinyinTest, ShortFormAndSectionLetter) {
    EXPECT_EQ(QBString::qb_pinyinShort(QStringLiteral("中a1")), QStringLiteral("za1"));
    EXPECT_EQ(QBString::qb_pinyinShort(QStringLiteral("张三丰")), QStringLiteral("zsf"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("张三")), QStringLiteral("Z"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("abc")), QStringLiteral("A"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("Bob")), QStringLiteral("B"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("9lives")), QStringLiteral("#"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("")), QStringLiteral("#"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("Émile")), QStringLiteral("#"));
}

TEST(QBPinyinTest, FullPinyinDropsTonesAndSpaces) {
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("张三")), QStringLiteral("zhangsan"));
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("中国 人")), QStringLiteral("zhongguoren"));
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("Li Lei")), QStringLiteral("LiLei"));
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("")), QStringLiteral(""));
}

}  // namespace
