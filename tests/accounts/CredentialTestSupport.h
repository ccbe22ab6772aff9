#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include "model/accounts/QBUserInfo.h"
#include "support/QBTestSupport.h"

// What the credential tests share.
namespace QBCredentialTest {

// Points the session bus at a socket nobody listens on. Call it before anything connects to
// the bus: the test then never reaches a real keyring, whatever desktop it runs on.
inline void useABusThatIsNotThere() {
    const QString socket =
        QDir(QBTest::makeTempDir(QStringLiteral("no-bus"))).filePath(QStringLiteral("bus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toUtf8());
}

// A file's permission bits as the system holds them (the link itself for a link); -1 when there
// is no file.
inline int fileMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

// A complete device user; the suffix tells users apart.
inline QBUserInfo deviceUser(const QString& suffix, const QString& password) {
    QBUserInfo user;
    user.setServerId(QStringLiteral("5f0c1e2d3b4a5968776655") + suffix);
    user.setUserId(QStringLiteral("iosu_keyring_device_") + suffix);
    user.setUserName(QStringLiteral("设备 ") + suffix);
    user.setPassword(password);
    user.setRegisterDate(1234567890.75);
    user.setCreateDate(1700000000.123456);
    return user;
}

}  // namespace QBCredentialTest
