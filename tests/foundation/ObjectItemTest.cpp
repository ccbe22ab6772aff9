/*
 * Checks that ObjectItem fills typed objects from server dictionaries and writes them back, with
 * Qt properties as the mapping between keys and fields. The tests parse JSON literals into
 * QVariant, hand them to the item factories and compare the members, then go the other way through
 * dictionaryItemWithItem. Member defaults differ from the values the first test sends, so a key
 * that was skipped can be told from one that was applied.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/ObjectItem.h"

// A notice as the server lists it; property names equal the reply's keys.
class TestNoticeItem : public ObjectItem {
    Q_OBJECT
    Q_PROPERTY(QString subject MEMBER subject)
    Q_PROPERTY(qint64 ts MEMBER ts)
    Q_PROPERTY(bool unread MEMBER unread)

public:
    QString subject = QStringLiteral("default");
    qint64 ts = -1;
    bool unread = false;
};

// Adds one property below the base class so a test can see in which order inherited properties are
// listed.
class TestPinnedNoticeItem : public TestNoticeItem {
    Q_OBJECT
    Q_PROPERTY(int pinOrder MEMBER pinOrder)

public:
    int pinOrder = 0;
};

namespace {

// The parse error is not looked at: a malformed literal gives an invalid QVariant, not a failure
// here.
QVariant json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

TEST(ObjectItemTest, FillsKnownKeysSkipsNullsAndIgnoresTheRest) {
    auto item = ObjectItem::itemWithDictionaryItem<TestNoticeItem>(
        json(R"({"subject":null,"ts":1700000000123,"unread":true,"other":"x"})"));
    ASSERT_TRUE(item);
    // The null in the input leaves the default standing; it does not clear the text.
    EXPECT_EQ(item->subject, QStringLiteral("default"));
    EXPECT_EQ(item->ts, 1700000000123);
    EXPECT_TRUE(item->unread);
}

TEST(ObjectItemTest, RejectsWhatIsNotADictionary) {
    EXPECT_EQ(ObjectItem::itemWithDictionaryItem<TestNoticeItem>(json("[1,2]")), nullptr);
    EXPECT_EQ(ObjectItem::itemWithDictionaryItem<TestNoticeItem>(QVariant(QStringLiteral("x"))),
              nullptr);
    EXPECT_EQ(ObjectItem::itemWithDictionaryItem<TestNoticeItem>(QVariant()), nullptr);
    // A QJsonObject wrapped in a QVariant counts as a dictionary too, not just the map that json()
    // yields.
    auto fromJsonObject = ObjectItem::itemWithDictionaryItem<TestNoticeItem>(
        QVariant(QJsonObject{{QStringLiteral("subject"), QStringLiteral("s")}}));
    ASSERT_TRUE(fromJsonObject);
    EXPECT_EQ(fromJsonObject->subject, QStringLiteral("s"));
}

TEST(ObjectItemTest, ListsSkipNonDictionariesAndNilGivesEmptyOrNothing) {
    const auto items = ObjectItem::itemsWithDictionaryItems<TestNoticeItem>(
        json(R"([{"subject":"a"},3,"x",{"subject":"b"},null])"));
    // Five elements go in. The 3, the "x" and the null are dropped without leaving gaps, so the
    // item for "b" moves from index 3 to index 1.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->subject, QStringLiteral("b"));
    EXPECT_TRUE(ObjectItem::itemsWithDictionaryItems<TestNoticeItem>(QVariant()).isEmpty());
    // An absent list stays absent on the way out, whereas on the way in a null variant gives an
    // empty list.
    EXPECT_FALSE(ObjectItem::dictionaryItemsWithItems<TestNoticeItem>(std::nullopt).has_value());
    const auto dictionaries = ObjectItem::dictionaryItemsWithItems<TestNoticeItem>(items);
    ASSERT_TRUE(dictionaries.has_value());
    EXPECT_EQ(dictionaries->size(), 2);
}

TEST(ObjectItemTest, PropertiesRunFromSubclassToBaseAndRoundTrip) {
    TestPinnedNoticeItem item;
    EXPECT_EQ(item.allProperties(),
              (QStringList{QStringLiteral("pinOrder"), QStringLiteral("subject"),
                           QStringLiteral("ts"), QStringLiteral("unread")}));
    item.subject = QStringLiteral("Notice");
    item.pinOrder = 2;
    const auto dictionary = ObjectItem::dictionaryItemWithItem(&item);
    ASSERT_TRUE(dictionary.has_value());
    auto copy = ObjectItem::itemWithDictionaryItem<TestPinnedNoticeItem>(*dictionary);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->subject, item.subject);
    EXPECT_EQ(copy->pinOrder, 2);
    EXPECT_EQ(copy->ts, -1);
    EXPECT_FALSE(ObjectItem::dictionaryItemWithItem(nullptr).has_value());
    EXPECT_TRUE(item.description().startsWith(QStringLiteral("pinOrder = 2,\r")));
}

TEST(ObjectItemTest, NullTextIsLeftOutOfTheDictionary) {
    TestNoticeItem item;
    // This replaces the non-null default, so the missing key below comes from the null value.
    item.subject = QString();
    const auto dictionary = ObjectItem::dictionaryItemWithItem(&item);
    ASSERT_TRUE(dictionary.has_value());
    EXPECT_FALSE(dictionary->contains(QStringLiteral("subject")));
    EXPECT_TRUE(dictionary->contains(QStringLiteral("ts")));
}

}  // namespace

#include "ObjectItemTest.moc"
