/*
 * Turns parsed JSON values into plain C++ types, testing the type of a value before converting it.
 * Numbers held in text pass through leadingNumber, and integer results that are not exact pass
 * through clampToInt64. The size readers add a range check on top, with wholeSize relying on size
 * for it. extent stands apart: it scans the raw bytes before parsing and keeps its state in local
 * variables.
 */
#include "foundation/QBJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/QBString.h"

namespace {

// Casting a double outside the 64-bit range is undefined, so both ends are tested before the cast.
// 1e30 gives the largest qint64, -2.9 gives -2.
qint64 clampToInt64(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    constexpr double kMax = 9223372036854774784.0;  // the largest double below 2^63
    if (value >= kMax) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -kMax) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(value);  // truncates toward zero
}

// Reads the numeric prefix of a text the way lenient number parsers do: leading spaces, an
// optional sign, then digits (and for floating point a fraction and exponent).
double leadingNumber(const QString& text, bool integerOnly) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        ++i;
    }
    while (i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
        ++i;
    }
    // With integerOnly the scan ends at the first non-digit, so "1e3" reads 1 here and 1000
    // otherwise.
    if (!integerOnly) {
        if (i < text.size() && text.at(i) == u'.') {
            ++i;
            while (i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
                ++i;
            }
        }
        if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
            qsizetype j = i + 1;
            if (j < text.size() && (text.at(j) == u'+' || text.at(j) == u'-')) {
                ++j;
            }
            const qsizetype digits = j;
            while (j < text.size() && text.at(j).unicode() >= '0' && text.at(j).unicode() <= '9') {
                ++j;
            }
            // An exponent counts only when digits follow it: "12e" and "12e+x" both read 12
            // instead of failing as a whole.
            if (j > digits) {
                i = j;
            }
        }
    }
    bool ok = false;
    // Text without digits, such as "-" or "abc", fails the conversion and reads 0.
    const double value = QStringView(text).mid(start, i - start).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

}  // namespace

namespace QBJson {

QJsonObject object(const QJsonValue& value) {
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray array(const QJsonValue& value) {
    return value.isArray() ? value.toArray() : QJsonArray();
}

QString string(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

QString stringOrEmpty(const QJsonValue& value) {
    return QBString::orEmpty(string(value));
}

qint64 integer(const QJsonValue& value) {
    if (value.isDouble()) {
        // Whole numbers that fit are exact; larger or fractional ones go through double.
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        // The minimum marks "not exactly an integer", as for 2.7, which then goes through double
        // and reads 2. A genuine minimum takes the same path and comes out unchanged.
        if (exact != std::numeric_limits<qint64>::min()) {
            return exact;
        }
        return clampToInt64(value.toDouble());
    }
    if (value.isString()) {
        return clampToInt64(leadingNumber(value.toString(), true));
    }
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    return 0;
}

double number(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) ? d : 0.0;
    }
    if (value.isString()) {
        return leadingNumber(value.toString(), false);
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return 0.0;
}

// A value above maximum is dropped, not clamped: with a maximum of 100, 100 passes and 100.5 reads
// 0. Unlike number(), true reads 0 here.
double size(const QJsonValue& value, double maximum) {
    double result = 0;
    if (value.isDouble()) {
        result = value.toDouble();
    } else if (value.isString()) {
        // The whole number, so that "1e999" is the infinity it says, not 1.
        result = leadingNumber(value.toString(), false);
    }
    // Written so that NaN fails too.
    return result > 0 && result <= maximum ? result : 0;
}

quint64 wholeSize(const QJsonValue& value, quint64 maximum) {
    // The range check comes before the cast, so a negative value reads 0 instead of being
    // converted to unsigned. 1.9 becomes 1.
    return static_cast<quint64>(size(value, static_cast<double>(maximum)));
}

bool boolean(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) {
            return false;
        }
        const char16_t first = text.at(0).unicode();
        // Only the first character after trimming decides: " Yes" is true, while "0", "01" and
        // "-1" are false.
        return first == u'y' || first == u'Y' || first == u't' || first == u'T' ||
               (first >= u'1' && first <= u'9');
    }
    return false;
}

QStringList stringList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& element : array(value)) {
        if (element.isString()) {
            list.append(element.toString());
        }
    }
    return list;
}

QJsonValue at(const QJsonObject& json, std::initializer_list<QLatin1String> path) {
    QJsonValue current = json;
    for (QLatin1String key : path) {
        // Checked before each step down, so the last value may have any type. An empty path
        // returns the object itself.
        if (!current.isObject()) {
            return QJsonValue(QJsonValue::Undefined);
        }
        current = current.toObject().value(key);
    }
    return current;
}

// Tracks nesting depth and counts separators. {"a":[1,2,3],"b":[]} has two braces or brackets
// besides the outer one, two colons and three commas, so values is 8 and longestInnerArray is 3.
Extent extent(QByteArrayView json, qsizetype stopAfter) {
    Extent extent;
    qsizetype depth = 0;
    bool innerArray = false;  // the container open at depth 2 is an array
    qsizetype elements = 0;
    const char* p = json.data();
    const char* const end = p + json.size();
    // A result above stopAfter means the scan stopped early, so longestInnerArray then covers only
    // the part read.
    while (p < end && extent.values <= stopAfter) {
        switch (*p++) {
            case '"':
                // Strings are short: a byte loop beats a search per string.
                while (p < end) {
                    const char c = *p++;
                    // Skipping the escaped character keeps \" from ending the string, after which
                    // commas and brackets inside it would be counted.
                    if (c == '\\' && p < end) {
                        ++p;  // the escaped character
                    } else if (c == '"') {
                        break;
                    }
                }
                break;
            case '[':
                ++extent.values;
                if (++depth == 2) {
                    innerArray = true;
                    // Starts at 1 because n elements have n - 1 commas.
                    elements = 1;
                    extent.longestInnerArray = std::max(extent.longestInnerArray, elements);
                }
                break;
            case '{':
                ++extent.values;
                ++depth;
                break;
            case ']':
            case '}':
                // Compares the depth before lowering it, so this holds when the container at depth
                // 2 closes. Closing a deeper one leaves innerArray set.
                if (depth-- == 2) {
                    innerArray = false;
                }
                break;
            case ',':
                ++extent.values;
                // Commas of deeper containers are left out: the inner array of [[1,[2,3],4]]
                // counts 3 elements.
                if (depth == 2 && innerArray) {
                    extent.longestInnerArray = std::max(extent.longestInnerArray, ++elements);
                }
                break;
            case ':':
                ++extent.values;
                break;
            default:
                break;
        }
    }
    return extent;
}

QJsonValue textOrNull(const QString& text) {
    // Empty text that is not null stays an empty JSON string.
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace QBJson
