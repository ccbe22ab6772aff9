/*
 * Checks how a run gets its profile name, which names are refused, and how the name separates
 * folders from those of the default profile. The tests share process-wide state: the environment
 * variables they set are unset again at their end, and the profile itself can no longer change
 * once folders have been read. The folder test expects the default profile, so no test may set a
 * valid name before it; the others either only parse a name or pass ones that are refused.
 */
#include <gtest/gtest.h>

#include "foundation/QBDeployment.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBProfile.h"
#include "foundation/QBUserDefaults.h"
#include "storage/QBCredentialStore.h"

namespace {

TEST(QBProfileTest, namesFromArgumentsAndEnvironment) {
    struct Case {
        QStringList arguments;
        QByteArray environment;
        QString expected;
        bool error;
    };
    // The argument wins over the environment, in both spellings. An absent option gives an empty
    // name without an error, while --profile without a value gives an empty name and an error.
    const Case cases[] = {
        {{"quillbox"}, {}, {}, false},
        {{"quillbox", "--profile", "work"}, {}, "work", false},
        {{"quillbox", "--profile=work"}, {}, "work", false},
        {{"quillbox"}, "other", "other", false},
        {{"quillbox", "--profile", "work"}, "other", "work", false},
        {{"quillbox", "--profile"}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Cases without an environment value set the variable to an empty one, which has to count
        // as no profile.
        qputenv("QUILLBOX_PROFILE", c.environment);
        QString error;
        EXPECT_EQ(QBProfile::nameFromArguments(c.arguments, &error), c.expected);
        EXPECT_EQ(!error.isEmpty(), c.error);
    }
    qunsetenv("QUILLBOX_PROFILE");
}

TEST(QBProfileTest, namesThatCannotBeFolderNamesAreRefused) {
    // A path separator, the parent folder, a space, 65 characters and a non-ASCII letter, each
    // refused for a reason of its own.
    for (const QString& name : {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("a b"),
                                QString(65, QLatin1Char('x')), QStringLiteral("ü")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QBProfile::isValidName(name));
        QString error;
        EXPECT_FALSE(QBProfile::setName(name, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(QBProfile::isValidName(QStringLiteral("other.demo_2-b")));
}

TEST(QBProfileTest, profileFoldersAndKeyringServiceAreSeparate) {
    EXPECT_EQ(QBProfile::suffixed(QStringLiteral("Quillbox"), QString()),
              QStringLiteral("Quillbox"));
    EXPECT_EQ(QBProfile::suffixed(QStringLiteral("Quillbox"), QStringLiteral("work")),
              QStringLiteral("Quillbox-work"));
    // The default profile keeps the folders and keyring entries an installation already has.
    EXPECT_TRUE(QBPathHelper::documentDir().endsWith(QStringLiteral("/Quillbox")));
    EXPECT_TRUE(QBPathHelper::cacheDir().endsWith(QStringLiteral("/com.72.quillbox")));
    EXPECT_TRUE(QBPathHelper::configDir().endsWith(QStringLiteral("/quillbox")));
    EXPECT_TRUE(QBUserDefaults::standardPath().startsWith(QBPathHelper::configDir()));
    EXPECT_EQ(QBCredentialStore::serviceName(), QBCredentialStore::kServiceName);
    // Once folders are in use the profile cannot change under them.
    QString error;
    // Has to come after the folder lookups above: "late" is refused because of them, not for its
    // spelling.
    EXPECT_FALSE(QBProfile::setName(QStringLiteral("late"), &error));
    EXPECT_TRUE(QBProfile::name().isEmpty());
}

TEST(QBProfileTest, deploymentFileFromEnvironmentWins) {
    qputenv("QUILLBOX_DEPLOYMENT", "/somewhere/deployment.json");
    EXPECT_EQ(QBDeployment::defaultPath(), QStringLiteral("/somewhere/deployment.json"));
    qunsetenv("QUILLBOX_DEPLOYMENT");
    EXPECT_NE(QBDeployment::defaultPath(), QStringLiteral("/somewhere/deployment.json"));
}

}  // namespace
