#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Form encoding of request parameters. Every key and value is percent-encoded here, so "+",
// "&", "=" and non-ASCII text arrive intact (a "+" left as is would read as a space).
class QBFormEncoding {
public:
    // The text form of a parameter: texts as they are, numbers in decimal, flags "1" or "0".
    static QString textValue(const QVariant& value);
    // A number as plain decimal text, never with an exponent and with every digit needed to read
    // it back unchanged: 1700000000000 is "1700000000000", 1e-7 is "0.0000001". Not-a-number and
    // the infinities have no decimal form and are sent as "0".
    static QString numberText(double value);
    static QByteArray percentEncode(const QString& text);
    // "k1=v1&k2=v2" with keys in sorted order; absent (invalid or null) values are left out.
    static QByteArray encode(const QVariantMap& parameters);
};
