/*
 * Loads test fixtures from the "im" folder under QB_FIXTURES_DIR; a file that cannot be opened or
 * parsed gives an empty object, so callers must check.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace QBIMTestFixtures {

inline QByteArray bytes(const QString& relativePath) {
    QFile file(QStringLiteral(QB_FIXTURES_DIR "/im/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline QJsonObject object(const QString& relativePath) {
    return QJsonDocument::fromJson(bytes(relativePath)).object();
}

}  // namespace QBIMTestFixtures
