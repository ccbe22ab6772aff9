/*
 * Checks how QBColor builds colours from hex text and from integers. Each HexCase goes through
 * colorWithHexString in a parameterised test; the plain tests pin down the fallback grey, the
 * one-argument form and the integer form. The rows show the order of decisions: surrounding blanks
 * and a 0x prefix are dropped, then anything but six characters gives grey, and only then are the
 * three pairs read, where a bad pair costs its own channel and not the whole colour.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <ostream>

#include "foundation/QBColor.h"

namespace {

struct HexCase {
    const char* name;
    QString text;
    double alpha;
    QColor expected;  // channels compared at 8 bits, alpha as a float
};

QColor rgb(int red, int green, int blue, double alpha = 1.0) {
    QColor color(red, green, blue);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// HexCase; otherwise a failure would not show the case's name.
void PrintTo(const HexCase& c, std::ostream* out) {
    *out << c.name;
}

class QBColorHexStringTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(QBColorHexStringTest, ReadsText) {
    const HexCase& c = GetParam();
    const QColor color = QBColor::colorWithHexString(c.text, c.alpha);
    ASSERT_TRUE(color.isValid());
    EXPECT_EQ(color.red(), c.expected.red());
    EXPECT_EQ(color.green(), c.expected.green());
    EXPECT_EQ(color.blue(), c.expected.blue());
    // QColor stores alpha in 16 bits, so 0.25 comes back slightly off; one step is about 0.000015,
    // well inside the tolerance.
    EXPECT_NEAR(color.alphaF(), c.expected.alphaF(), 1e-4);
}

// Taken from greyColor() itself, so the rows show only that the fallback is this colour.
// GreyIsMidGreyOpaque pins its actual value.
const QColor kGrey = QBColor::greyColor();

// A pair is read up to its first character that is not a hex digit: "1G" gives 1, not 0x10, and
// "GG" gives 0. Eight digits give grey, so alpha cannot come from the text. Names become part of
// the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Texts, QBColorHexStringTest,
    ::testing::Values(
        HexCase{"SixFsIsWhite", QStringLiteral("FFFFFF"), 1.0, rgb(255, 255, 255)},
        HexCase{"UpperWithPrefix", QStringLiteral("0x3E82DC"), 1.0, rgb(0x3E, 0x82, 0xDC)},
        HexCase{"LowerPaddedWithPrefix", QStringLiteral(" 0x3e82dc \n"), 1.0,
                rgb(0x3E, 0x82, 0xDC)},
        HexCase{"UpperPrefix", QStringLiteral("0X3e82dc"), 1.0, rgb(0x3E, 0x82, 0xDC)},
        HexCase{"NoPrefixTabbed", QStringLiteral("\t3e82dc\r\n"), 1.0, rgb(0x3E, 0x82, 0xDC)},
        HexCase{"NumberSignIsGrey", QStringLiteral("#777777"), 1.0, kGrey},
        HexCase{"EmptyIsGrey", QString(), 1.0, kGrey},
        HexCase{"BlankIsGrey", QStringLiteral("   \n"), 1.0, kGrey},
        HexCase{"ThreeDigitsIsGrey", QStringLiteral("FFF"), 1.0, kGrey},
        HexCase{"PrefixAndThreeDigitsIsGrey", QStringLiteral("0xFFF"), 1.0, kGrey},
        HexCase{"SevenDigitsIsGrey", QStringLiteral("FFFFFFF"), 1.0, kGrey},
        HexCase{"EightDigitsIsGrey", QStringLiteral("0xFFFFFFFF"), 1.0, kGrey},
        HexCase{"AlphaPassedThrough", QStringLiteral("3E82DC"), 0.25, rgb(0x3E, 0x82, 0xDC, 0.25)},
        HexCase{"AlphaZero", QStringLiteral("000000"), 0.0, rgb(0, 0, 0, 0.0)},
        HexCase{"AlphaAboveOneClamped", QStringLiteral("102030"), 1.5, rgb(0x10, 0x20, 0x30)},
        HexCase{"BadPairReadsZero", QStringLiteral("GG0000"), 1.0, rgb(0, 0, 0)},
        HexCase{"BadMiddlePair", QStringLiteral("FFZZ80"), 1.0, rgb(0xFF, 0, 0x80)},
        HexCase{"PairReadsLeadingDigit", QStringLiteral("1G0000"), 1.0, rgb(1, 0, 0)}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

TEST(QBColorTest, GreyIsMidGreyOpaque) {
    EXPECT_NEAR(kGrey.redF(), 0.5, 1e-4);
    EXPECT_NEAR(kGrey.greenF(), 0.5, 1e-4);
    EXPECT_NEAR(kGrey.blueF(), 0.5, 1e-4);
    EXPECT_NEAR(kGrey.alphaF(), 1.0, 1e-6);
}

TEST(QBColorTest, OneArgumentFormIsOpaque) {
    // One text that parses and one that falls back to grey, so both ways out are compared.
    for (const QString& text : {QStringLiteral("0x3E82DC"), QStringLiteral("#777777")}) {
        EXPECT_EQ(QBColor::colorWithHexString(text), QBColor::colorWithHexString(text, 1.0))
            << text.toStdString();
    }
}

TEST(QBColorTest, HexValueTakesLowTwentyFourBits) {
    struct Case {
        int value;
        QRgb expected;
    };
    // In 0x7F010203 the top byte is ignored: red, green and blue are 1, 2 and 3, and alpha stays
    // at 255 because qRgb is opaque.
    const Case cases[] = {
        {0x000000, qRgb(0, 0, 0)},
        {0xFFFFFF, qRgb(255, 255, 255)},
        {0x3E82DC, qRgb(0x3E, 0x82, 0xDC)},
        {0x7F010203, qRgb(1, 2, 3)},
    };
    for (const Case& c : cases) {
        const QColor color = QBColor::colorWithHexValue(c.value);
        EXPECT_EQ(color.rgba(), c.expected) << std::hex << c.value;
    }
    EXPECT_EQ(QBColor::colorWithHexValue(0x3E82DC),
              QBColor::colorWithHexString(QStringLiteral("3E82DC")));
}

}  // namespace
