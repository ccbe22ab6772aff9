#pragma once

#include <QColor>
#include <QString>

// Colours from the hexadecimal texts of the theme files ("3E82DC", "0x3e82dc"). Stateless;
// safe on any thread.
namespace QBColor {

// The neutral grey every unreadable colour text falls back to.
QColor greyColor();

// Six hex digits, optionally after "0x"/"0X" and surrounded by white space, in either case.
// A leading "#" is not accepted. A two-digit part that does not start with a hex digit reads
// as 0; any text not of that shape gives greyColor(). Alpha is clamped into 0..1.
QColor colorWithHexString(const QString& text, double alpha);
QColor colorWithHexString(const QString& text);  // opaque

// Red in bits 16-23, green in bits 8-15, blue in bits 0-7; opaque.
QColor colorWithHexValue(int value);

}  // namespace QBColor
