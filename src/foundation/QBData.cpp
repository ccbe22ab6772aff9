/*
 * Hashes the bytes with QCryptographicHash and returns hex text: 32 characters for MD5, 40 for
 * SHA-1.
 */
#include "foundation/QBData.h"

#include <QCryptographicHash>

namespace QBData {

QString md5(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString sha1(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

}  // namespace QBData
