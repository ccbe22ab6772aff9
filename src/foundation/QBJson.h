#pragma once

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Lenient readers for JSON that comes from the network: a value of the wrong type reads as
// empty (null text, 0, false, empty container) instead of failing. Numbers may also arrive as
// numeric strings; integers are cut toward zero and clamped to the 64-bit range.
namespace QBJson {

QJsonObject object(const QJsonValue& value);
QJsonArray array(const QJsonValue& value);
// The text of a string value; a null text for any other type.
QString string(const QJsonValue& value);
// A string value, or the empty text when there is none.
QString stringOrEmpty(const QJsonValue& value);
// Integer value of a number or of a string that begins with one ("12abc" reads 12).
qint64 integer(const QJsonValue& value);
// Floating-point value of a number or numeric string; non-finite values read 0.
double number(const QJsonValue& value);
// A size, length or duration from someone else's JSON: a number or numeric string from 0 to
// maximum. Anything else (negative, not finite, not a number at all, above maximum) reads 0,
// "unknown", so no hostile value reaches a model.
double size(const QJsonValue& value, double maximum);
// The same for whole sizes (bytes, pixels): fractions are cut off.
quint64 wholeSize(const QJsonValue& value, quint64 maximum);
// true, a non-zero number, or a string that begins with y, Y, t, T or a digit 1-9.
bool boolean(const QJsonValue& value);
// The string elements of an array, other elements skipped.
QStringList stringList(const QJsonValue& value);

// The size of what a JSON text would parse into, counted in one pass without parsing it, so a
// text can be refused before its parsed form is built. The text is not checked.
struct Extent {
    // An upper bound of its values and keys: the commas, colons and opening brackets outside
    // strings.
    qsizetype values = 0;
    // Elements of the longest array directly inside the top-level value (at least one for an
    // empty array).
    qsizetype longestInnerArray = 0;
};
// Counting stops soon after values passes stopAfter, so a huge text costs no more than that.
Extent extent(QByteArrayView json, qsizetype stopAfter);

// The writing side: a null text becomes JSON null, any other text a string.
QJsonValue textOrNull(const QString& text);

// Nested lookup: object(json)[k1][k2]... with every missing level reading as undefined.
QJsonValue at(const QJsonObject& json, std::initializer_list<QLatin1String> path);

}  // namespace QBJson
