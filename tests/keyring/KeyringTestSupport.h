#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>

#include <optional>

#include "storage/QBCredentialStore.h"
#include "support/QBTestSupport.h"

// What the tests against a real Secret Service (run-with-keyring.sh) share.
namespace QBKeyringSupport {

// The daemon registers on the bus shortly after it starts; asking before that would make the
// bus start a second one. Call it under ASSERT_NO_FATAL_FAILURE.
inline void waitForSecretService() {
    const bool up = QBTest::waitUntil(
        [] {
            QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
            return bus && bus->isServiceRegistered(QBCredentialStore::kSecretServiceName).value();
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(up) << "no Secret Service on the session bus";
    ASSERT_TRUE(QBCredentialStore::isSecretServiceAvailable());
}

// Every file below a folder that contains the bytes.
inline QStringList filesContaining(const QString& folder, const QByteArray& needle) {
    QStringList hits;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            hits.append(file.fileName());
        }
    }
    return hits;
}

// An entry as libsecret's own command-line tool reads it, independently of QtKeychain.
inline std::optional<QString> lookUpWithSecretTool(const QString& key) {
    QProcess process;
    process.start(
        QStringLiteral(QB_SECRET_TOOL),
        {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"),
         QBCredentialStore::kServiceName, QStringLiteral("type"), QStringLiteral("plaintext")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace QBKeyringSupport
