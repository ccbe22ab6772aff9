/*
 * Checks that notices decoded from JSON become model objects and can be written back unchanged.
 * Both tests turn a JSON array into a variant list and hand it to itemsWithDictionaryItems, one
 * with a page read from disk, the other with broken entries built inline.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/im/QBPublicNoticeModel.h"

namespace {

// A failed open is recorded but does not stop the test: the parse then yields an empty object, and
// the caller's size assertion ends the run. QB_FIXTURES_DIR must be a string literal, as it is
// joined to the path at compile time.
QJsonObject noticeFixture(const char* name) {
    QFile file(QStringLiteral(QB_FIXTURES_DIR "/notices/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(QBPublicNoticeModelTest, ANoticePageReadsEveryKeyAndWritesTheSameBack) {
    const QJsonObject reply = noticeFixture("get_notice_page.json");
    const QJsonArray data = reply["data"].toArray();
    const auto notices = QBPublicNoticeModel::itemsWithDictionaryItems(data.toVariantList());
    ASSERT_EQ(notices.size(), 2);
    const auto& first = notices[0];
    EXPECT_EQ(first->_id(), QStringLiteral("65f0c1a2e4b0a1b2c3d4e5f6"));
    EXPECT_EQ(first->subject(), QStringLiteral("春节放假通知"));
    EXPECT_EQ(first->sender(), QStringLiteral("人力资源部"));
    EXPECT_EQ(first->content(), QStringLiteral("各位同事：\r\n春节放假安排如下。"));
    EXPECT_EQ(first->name(), QStringLiteral("hr"));
    EXPECT_FALSE(first->reply());
    EXPECT_EQ(first->ts(), 1772443800000.0);
    EXPECT_EQ(first->type(), 1);
    EXPECT_TRUE(first->unread());
    EXPECT_TRUE(notices[1]->reply());
    EXPECT_FALSE(notices[1]->unread());
    // The half shows that the time stamp stays a double; this value is exactly representable, so
    // plain equality holds.
    EXPECT_EQ(notices[1]->ts(), 1772400000123.5);

    // Written back, each notice is the dictionary it was read from.
    for (int i = 0; i < notices.size(); ++i) {
        const auto written = ObjectItem::dictionaryItemWithItem(notices[i].get());
        ASSERT_TRUE(written);
        // Comparing JSON objects ignores key order but catches a lost key, an added key or a
        // changed value type.
        EXPECT_EQ(QJsonObject::fromVariantMap(*written), data[i].toObject()) << i;
    }
}

TEST(QBPublicNoticeModelTest, MissingNullAndForeignValuesLeaveTheNoticeUnset) {
    const QJsonArray data{
        QJsonObject{{"_id", "a"},
                    {"subject", QJsonValue::Null},
                    {"sender", QJsonValue::Null},
                    {"unread", QJsonValue::Null},
                    {"unknown", "ignored"}},
        "not a notice",
        42,
        QJsonValue::Null,
        QJsonArray{},
    };
    // Five entries go in and one comes out: the string, the number, the null and the array are
    // skipped instead of becoming blank notices.
    const auto notices = QBPublicNoticeModel::itemsWithDictionaryItems(data.toVariantList());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]->_id(), QStringLiteral("a"));
    EXPECT_TRUE(notices[0]->subject().isNull());
    EXPECT_TRUE(notices[0]->sender().isNull());
    // This key is absent, while subject and sender were present as null; both cases must end as a
    // null string.
    EXPECT_TRUE(notices[0]->content().isNull());
    EXPECT_FALSE(notices[0]->unread());
    EXPECT_EQ(notices[0]->ts(), 0);
    // A value that is not a list gives no notices.
    EXPECT_TRUE(QBPublicNoticeModel::itemsWithDictionaryItems(QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(QBPublicNoticeModel::itemsWithDictionaryItems(QVariant()).isEmpty());
}

}  // namespace
