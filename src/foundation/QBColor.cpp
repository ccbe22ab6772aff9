/*
 * Turns colour texts and packed integers into QColor values. A text is trimmed and upper-cased,
 * stripped of its prefix and checked for length, then read two digits at a time; a wrong length
 * ends in grey.
 */
#include "foundation/QBColor.h"

#include <QStringView>

#include <algorithm>

namespace {

constexpr double kGreyLevel = 0.5;
constexpr double kChannelMax = 255.0;
constexpr qsizetype kHexDigits = 6;
// In upper case because the text is upper-cased before the comparison, which lets "0x" match too.
const QString kHexPrefix = QStringLiteral("0X");

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    return -1;
}

// Reads the hex digits a pair starts with, like a scanner would: "1G" reads 1, "G1" reads 0.
int readHexPair(QStringView pair) {
    int value = 0;
    for (QChar c : pair) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            break;
        }
        // "DC" reads as 13 * 16 + 12 = 220.
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

namespace QBColor {

QColor greyColor() {
    return QColor::fromRgbF(kGreyLevel, kGreyLevel, kGreyLevel);
}

QColor colorWithHexString(const QString& text, double alpha) {
    QString hex = text.trimmed().toUpper();
    if (hex.size() < kHexDigits) {
        return greyColor();
    }
    if (hex.startsWith(kHexPrefix)) {
        hex.remove(0, kHexPrefix.size());
    }
    // Checked again without the prefix: "0x3E82" has six characters and passes the first check,
    // but leaves only four digits.
    if (hex.size() != kHexDigits) {
        return greyColor();
    }
    const QStringView digits(hex);
    const int red = readHexPair(digits.mid(0, 2));
    const int green = readHexPair(digits.mid(2, 2));
    const int blue = readHexPair(digits.mid(4, 2));
    return QColor::fromRgbF(
        static_cast<float>(red / kChannelMax), static_cast<float>(green / kChannelMax),
        static_cast<float>(blue / kChannelMax), static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

QColor colorWithHexString(const QString& text) {
    return colorWithHexString(text, 1.0);
}

// 0x3E82DC gives 62, 130 and 220; bits above 23 are masked off.
QColor colorWithHexValue(int value) {
    const int red = (value >> 16) & 0xFF;
    const int green = (value >> 8) & 0xFF;
    const int blue = value & 0xFF;
    return QColor::fromRgb(red, green, blue);
}

}  // namespace QBColor
