/*
 * Checks that a permission record read from a flat JSON object holds one entry of seven flags, and
 * that writing it back gives all seven keys as JSON booleans. A second test fills the list by hand
 * to fix which entry is written.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/accounts/QBPermissionService.h"

namespace {

TEST(QBPermissionServiceTest, ReadsSevenFlagsAndWritesThemBack) {
    struct Case {
        const char* name;
        const char* json;
        const char* written;
    };
    // Reading is lenient: the number 1 and the text "true" count as granted, 0 does not, and the
    // key other is gone from the written form.
    const Case cases[] = {
        {"all granted",
         R"({"external":true,"file":true,"group":true,"image":true,"login":true,"notice":true,"send":true})",
         R"({"external":true,"file":true,"group":true,"image":true,"login":true,"notice":true,"send":true})"},
        {"missing keys are not granted", R"({"login":true})",
         R"({"external":false,"file":false,"group":false,"image":false,"login":true,"notice":false,"send":false})"},
        {"numbers and unknown keys", R"({"file":1,"image":0,"send":"true","other":true})",
         R"({"external":false,"file":true,"group":false,"image":false,"login":false,"notice":false,"send":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBPermissionService record(QJsonDocument::fromJson(QByteArray(c.json)).object());
        ASSERT_EQ(record.permission().size(), 1);
        const auto written = record.toJson();
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, QJsonDocument::fromJson(QByteArray(c.written)).object());
        for (const QJsonValue& value : *written) {
            EXPECT_TRUE(value.isBool());
        }
    }
}

TEST(QBPermissionServiceTest, WritesTheLastEntryAndNothingForAnEmptyList) {
    QBPermissionService record;
    // With no entries the result tests false, so it must be checked before it is dereferenced.
    EXPECT_FALSE(record.toJson());
    QBPermissionServiceModel first;
    first.setSend(true);
    QBPermissionServiceModel last;
    last.setFile(true);
    // The entries are not merged: send, set only on the first, must not reach the output.
    record.setPermission({first, last});
    EXPECT_TRUE(record.toJson()->value(QStringLiteral("file")).toBool());
    EXPECT_FALSE(record.toJson()->value(QStringLiteral("send")).toBool());
}

}  // namespace
