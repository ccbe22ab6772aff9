#include "server/QBFormEncoding.h"

#include <QLocale>

QString QBFormEncoding::textValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Double:
        case QMetaType::Float:
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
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
