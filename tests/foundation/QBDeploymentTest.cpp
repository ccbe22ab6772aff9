/*
 * Checks how deployment settings are read from a JSON file: values in the file win, gaps are
 * filled by built-in defaults, and text that does not parse to an object gives the defaults plus
 * an error. The file tests write their JSON through writeFile, pass the path to fromFile and
 * compare the accessors with a default-constructed QBDeployment, so the default host names are not
 * repeated here.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "foundation/QBDeployment.h"
#include "support/QBTestSupport.h"

namespace {

// The QFile destructor closes and so flushes the file on return; the caller can read the whole
// text at once.
QString writeFile(const QString& name, const QByteArray& text) {
    const QString path = QDir(QBTest::makeTempDir(QStringLiteral("deployment"))).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

TEST(QBDeploymentTest, HostsDefaultUntilConfiguredAndSecretsNever) {
    const QBDeployment defaults;
    EXPECT_FALSE(defaults.apiHost(false).isEmpty());
    EXPECT_NE(defaults.apiHost(false), defaults.apiHost(true));
    EXPECT_EQ(defaults.mqttPort(), 80);
    EXPECT_TRUE(defaults.caFile().isNull());
    EXPECT_TRUE(defaults.string(QStringLiteral("storedPasswordKey")).isNull());
    EXPECT_TRUE(defaults.object(QStringLiteral("objectStore")).isEmpty());
}

TEST(QBDeploymentTest, FileValuesWin) {
    QString error;
    const QBDeployment deployment = QBDeployment::fromFile(
        writeFile(QStringLiteral("deployment.json"),
                  R"({"apiHost":{"production":"api.corp.example","test":"127.0.0.1:4443"},
                      "mqttHost":{"test":"127.0.0.1"},"mqttPort":8883,"caFile":"/tmp/ca.pem",
                      "objectStore":{"bucket":"b"},"freeMailDomains":["qq","163",7]})"),
        &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(deployment.apiHost(false), QStringLiteral("api.corp.example"));
    EXPECT_EQ(deployment.apiHost(true), QStringLiteral("127.0.0.1:4443"));
    EXPECT_EQ(deployment.mqttHost(true), QStringLiteral("127.0.0.1"));
    // Defaults apply per environment: mqttHost names only "test" in the file, so production keeps
    // its built-in host.
    EXPECT_EQ(deployment.mqttHost(false), QBDeployment().mqttHost(false));
    EXPECT_EQ(deployment.mqttPort(), 8883);
    EXPECT_EQ(deployment.caFile(), QStringLiteral("/tmp/ca.pem"));
    EXPECT_EQ(deployment.object(QStringLiteral("objectStore")).value(QStringLiteral("bucket")).toString(),
              QStringLiteral("b"));
    // The number 7 in the array is no string and is dropped without an error.
    EXPECT_EQ(deployment.stringList(QStringLiteral("freeMailDomains")), (QStringList{"qq", "163"}));
}

TEST(QBDeploymentTest, BrokenOrMissingFilesFallBackWithAnError) {
    QString error;
    const QBDeployment missing = QBDeployment::fromFile(QStringLiteral("/no/such/deployment.json"), &error);
    // A missing file counts as "not configured", not as a failure.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(missing.mqttPort(), 80);
    for (const QByteArray& broken : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("")}) {
        // Emptied so that the previous round's text cannot satisfy the check below.
        error.clear();
        const QBDeployment deployment = QBDeployment::fromFile(writeFile(QStringLiteral("bad.json"), broken), &error);
        EXPECT_FALSE(error.isEmpty()) << broken.constData();
        EXPECT_EQ(deployment.apiHost(false), QBDeployment().apiHost(false));
    }
    error.clear();
    QBDeployment::fromFile(writeFile(QStringLiteral("port.json"), R"({"mqttPort":"x"})"), &error);
    // One value of the wrong type does not make the file broken.
    EXPECT_TRUE(error.isEmpty());
}

}  // namespace
