#pragma once

#include <QByteArray>
#include <QString>

// Digests of byte strings. All bytes count, NUL bytes included; results are lower-case hex.
namespace QBData {
QString md5(const QByteArray& data);
QString sha1(const QByteArray& data);
}  // namespace QBData
