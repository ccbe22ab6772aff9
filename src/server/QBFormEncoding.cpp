#include "server/QBFormEncoding.h"

#include <QLocale>

#include <charconv>
#include <cmath>

QString QBFormEncoding::numberText(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    // Fixed notation: servers read "1.7e+12" as 1 or refuse it. The fewest digits that read
    // back as the same double, padded with zeros where the number is large.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString QBFormEncoding::textValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Double:
            return numberText(value.toDouble());
        case QMetaType::Float: {
            // The float's own shortest digits: 0.1f is "0.1", not its double's
            // "0.10000000149011612".
            char digits[64];
            const auto written =
                std::to_chars(digits, digits + sizeof digits, value.value<float>());
            return numberText(QByteArray(digits, written.ptr - digits).toDouble());
        }
        default:
            return value.toString();
    }
}

QByteArray QBFormEncoding::percentEncode(const QString& text) {
    // Only the unreserved characters (letters, digits, "-", ".", "_", "~") stay as they are.
    return text.toUtf8().toPercentEncoding();
}

QByteArray QBFormEncoding::encode(const QVariantMap& parameters) {
    QByteArray body;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const QVariant& value = it.value();
        if (!value.isValid() || value.isNull() ||
            (value.metaType() == QMetaType::fromType<QString>() && value.toString().isNull())) {
            continue;
        }
        if (!body.isEmpty()) {
            body += '&';
        }
        body += percentEncode(it.key()) + '=' + percentEncode(textValue(value));
    }
    return body;
}
