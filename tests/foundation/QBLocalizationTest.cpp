#include <gtest/gtest.h>

#include "foundation/QBLocalization.h"

namespace {

class QBLocalizationTest : public ::testing::Test {
protected:
    void TearDown() override { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
};

TEST_F(QBLocalizationTest, NamedTablesFollowTheLanguage) {
    const QString table = QStringLiteral("EmailProvider");
    QBLocalization& strings = QBLocalization::shared();

    strings.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(strings.text(QStringLiteral("Star"), table), QStringLiteral("Starred"));
    strings.setLanguage(QStringLiteral("zh_CN"));
    EXPECT_EQ(QBLocalizedFromTable(QStringLiteral("Star"), table), QStringLiteral("星标邮件"));
    // A language without tables of its own falls back to English for named tables too.
    strings.setLanguage(QStringLiteral("fr_FR"));
    EXPECT_EQ(QBLocalizedFromTable(QStringLiteral("Star"), table), QStringLiteral("Starred"));
}

TEST_F(QBLocalizationTest, TablesKeepTheirOwnKeys) {
    QBLocalization& strings = QBLocalization::shared();
    strings.setLanguage(QStringLiteral("zh_CN"));
    const QString table = QStringLiteral("EmailProvider");
    // A key of the main table is not found in a named one, and the other way round.
    EXPECT_EQ(QBLocalizedFromTable(QStringLiteral("Image"), table), QStringLiteral("Image"));
    EXPECT_EQ(QBLocalized(QStringLiteral("Inbox")), QStringLiteral("Inbox"));
    EXPECT_EQ(QBLocalizedFromTable(QStringLiteral("Image"), QString()),
              QBLocalized(QStringLiteral("Image")));
    EXPECT_EQ(QBLocalizedFromTable(QStringLiteral("Inbox"), QStringLiteral("NoSuchTable")),
              QStringLiteral("Inbox"));
}

}  // namespace
