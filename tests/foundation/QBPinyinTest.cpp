/*
 * Checks how Chinese characters are turned into Latin letters, from single initials to whole
 * texts. Initials are compared with fixed rows and with the limits of the table's block. Full
 * transliteration is compared with ICU, first one character at a time and then on random mixtures,
 * since a reading can depend on the neighbour. The QBString forms built for short names, section
 * letters and full pinyin are compared with written-out results.
 */
#include <gtest/gtest.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <QRandomGenerator>
#include <QSet>

#include <memory>

#include "foundation/QBPinyin.h"
#include "foundation/QBString.h"

namespace {

struct InitialCase {
    char16_t unit;
    char letter;
};

TEST(QBPinyinTest, InitialTableRows) {
    // The rows include both ends of the block, 0x4E00 and 0x9FA5, where a wrong offset would show
    // first. The table knows one letter per character and no context: 0x91CD gives z here, while
    // qb_pinyin reads the same character as chong in 重庆.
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
    // 0x4DFF lies just below the block and 0x9FA6 just above it. Both are cut to their low eight
    // bits, so 0x9FA6 becomes 0xA6. The cast gives the expected value the same signedness as the
    // returned char.
    EXPECT_EQ(hanziInitialLetter(0x4DFF), static_cast<char>(0xFF));
    EXPECT_EQ(hanziInitialLetter(0x9FA6), static_cast<char>(0xA6));
}

TEST(QBPinyinTest, TableHoldsOnlyPinyinInitials) {
    // Pinyin syllables never begin with i, u or v.
    QSet<char> letters;
    // Runs through all 20902 units of the block, both ends included.
    for (char16_t unit = 0x4E00; unit <= 0x9FA5; ++unit) {
        letters.insert(hanziInitialLetter(unit));
    }
    EXPECT_FALSE(letters.contains('i'));
    EXPECT_FALSE(letters.contains('u'));
    EXPECT_FALSE(letters.contains('v'));
    // Without this, a table filled with one permitted letter would pass the checks above.
    for (char letter : {'a', 'b', 'c', 'z', 'y', 'x', 'j', 'q'}) {
        EXPECT_TRUE(letters.contains(letter)) << letter;
    }
}

TEST(QBPinyinTest, ShortFormAndSectionLetter) {
    // One letter per character, and ASCII stays as it is: 中 gives z, then a and 1 follow
    // unchanged.
    EXPECT_EQ(QBString::qb_pinyinShort(QStringLiteral("中a1")), QStringLiteral("za1"));
    EXPECT_EQ(QBString::qb_pinyinShort(QStringLiteral("张三丰")), QStringLiteral("zsf"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("张三")), QStringLiteral("Z"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("abc")), QStringLiteral("A"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("Bob")), QStringLiteral("B"));
    // Anything that does not lead to a letter from A to Z falls under #: a digit, an empty text,
    // and also É, which is not reduced to E.
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("9lives")), QStringLiteral("#"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("")), QStringLiteral("#"));
    EXPECT_EQ(QBString::qb_pinyinFirstChar(QStringLiteral("Émile")), QStringLiteral("#"));
}

// ICU's own answer, the reference the table must agree with.
QString icuPinyin(const QString& text) {
    // Built on the first call and kept, as the tests below call this function tens of thousands of
    // times. The second step of the transform strips the tone marks that the first one writes.
    static const std::unique_ptr<icu::Transliterator> toLatin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(icu::Transliterator::createInstance(
            "Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        EXPECT_TRUE(U_SUCCESS(status));
        return created;
    }();
    // This constructor copies the text, so the transliteration can change the buffer in place
    // without touching the argument.
    icu::UnicodeString buffer(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
    toLatin->transliterate(buffer);
    // ICU sets spaces between syllables. Removing them also removes the spaces of the input, so
    // QBPinyin::transliterate has to drop those as well to agree.
    return QString(reinterpret_cast<const QChar*>(buffer.getBuffer()), buffer.length())
        .remove(u' ');
}

TEST(QBPinyinTest, EveryIdeographReadsAsIcuReadsIt) {
    // Wider than the block of the initials: units before 0x4E00 and after 0x9FA5 must also match
    // ICU, where hanziInitialLetter would just give a low byte.
    for (char16_t unit = 0x3400; unit <= 0x9FFF; ++unit) {
        const QString text(QChar{unit});
        ASSERT_EQ(QBPinyin::transliterate(text), icuPinyin(text)) << std::hex << int(unit);
    }
}

TEST(QBPinyinTest, MixedTextsReadAsIcuReadsThem) {
    // Names and phrases of ideographs (some that read differently beside a neighbour, some
    // outside any table) mixed with ASCII, punctuation, Latin letters with accents and emoji.
    const QString pieces[] = {
        QStringLiteral("张"),   QStringLiteral("三"),  QStringLiteral("重"),
        QStringLiteral("庆"),   QStringLiteral("沈"),  QStringLiteral("阳"),
        QStringLiteral("藏文"), QStringLiteral("秘鲁"), QStringLiteral("长"),
        QStringLiteral("行"),   QStringLiteral("㐀"),  QStringLiteral("鿯"),
        QStringLiteral(" "),    QStringLiteral("Li"),  QStringLiteral("7"),
        QStringLiteral("."),    QStringLiteral(","),   QStringLiteral("é"),
        QStringLiteral("，"),   QStringLiteral("Ａ"),  QStringLiteral("😀"),
        QStringLiteral("-"),    QStringLiteral("'"),   QStringLiteral("豈"),
    };
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = 1 + static_cast<int>(random.bounded(6));
        for (int i = 0; i < length; ++i) {
            // About one part in three is a random ideograph, the others come from the list. The
            // upper limit of bounded() is exclusive, so 0x9FA4 is the highest unit drawn. Pieces
            // are added whole, which keeps the two halves of the emoji together.
            if (random.bounded(3) == 0) {
                text += QChar{static_cast<char16_t>(0x4E00 + random.bounded(0x9FA5 - 0x4E00))};
            } else {
                text += pieces[random.bounded(static_cast<int>(std::size(pieces)))];
            }
        }
        ASSERT_EQ(QBPinyin::transliterate(text), icuPinyin(text)) << qPrintable(text);
    }
}

TEST(QBPinyinTest, FullPinyinDropsTonesAndSpaces) {
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("张三")), QStringLiteral("zhangsan"));
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("中国 人")), QStringLiteral("zhongguoren"));
    // Only the space goes; Latin letters keep their case.
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("Li Lei")), QStringLiteral("LiLei"));
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("")), QStringLiteral(""));
    // Readings that depend on the neighbour.
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("重庆")), QStringLiteral("chongqing"));
    EXPECT_EQ(QBString::qb_pinyin(QStringLiteral("重要")), QStringLiteral("zhongyao"));
}

}  // namespace
