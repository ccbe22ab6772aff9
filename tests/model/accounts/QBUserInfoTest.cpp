/*
 * Checks that a user record is read from JSON into the expected fields and comes back equal after
 * being written and read again. Defaults are covered too, since the written form keeps its six
 * keys even when the input was empty.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/accounts/QBUserInfo.h"

namespace {

TEST(QBUserInfoTest, JsonRoundTrip) {
    struct Case {
        const char* name;
        const char* json;
        QBUserInfo expected;
    };
    QBUserInfo full;
    full.setServerId(QStringLiteral("5f1a"));
    full.setUserId(QStringLiteral("d-1"));
    full.setUserName(QStringLiteral("iosu_0f8fad5bd9cb469fa16570867728950e"));
    full.setPassword(QStringLiteral("p@ss"));
    full.setCreateDate(1700000000.25);
    full.setRegisterDate(1700000100);
    const Case cases[] = {
        {"every key",
         R"({"serverId":"5f1a","userId":"d-1","userName":"iosu_0f8fad5bd9cb469fa16570867728950e",
             "password":"p@ss","createDate":1700000000.25,"registerDate":1700000100})",
         full},
        {"missing keys", R"({})", QBUserInfo()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBUserInfo user =
            QBUserInfo::fromJson(QJsonDocument::fromJson(QByteArray(c.json)).object());
        EXPECT_EQ(user, c.expected);
        EXPECT_EQ(QBUserInfo::fromJson(user.toJson()), user);
        EXPECT_EQ(user.toJson().size(), 6);
    }
    // An unset text is written as null and not left out; a missing key would read as undefined,
    // for which isNull is false.
    EXPECT_TRUE(QBUserInfo().toJson().value(QBUserInfo::kPasswordKey).isNull());
    // The fallback of -1 would show if the key were missing or not a number.
    EXPECT_EQ(QBUserInfo().toJson().value(QBUserInfo::kCreateDateKey).toDouble(-1), 0.0);
}

}  // namespace
