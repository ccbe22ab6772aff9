/*
 * Tests the full-text table behind the contact and group search, where a thing has one row per
 * searchable text, each row carrying its id and type. Typed text is split into tokens, turned into
 * a match expression and run against the rows, and matching rows are folded into one item per id.
 * The first tests check the two text steps alone, the next ones check searches, and later ones
 * check replacing, deleting, rollback, index use and stopping a running search. Helpers read the
 * table directly so that writes can be checked apart from the search.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <tuple>

#include "storage/QBSearchContactTable.h"
#include "storage/StorageTestDatabase.h"

namespace {

using Item = QBSearchContactItem;
// Items take the type as quint64, while SQLite integers come back signed; that is why Row holds a
// qint64 and some calls below cast.
constexpr quint64 kContact = QBSearchContactItem::kContactType;
constexpr quint64 kGroup = QBSearchContactItem::kGroupType;

using QBStorageTest::openAccountQueue;

// Builds the rows of one thing: the same id and type repeated for each text, in the order given.
// An empty text list gives no items.
QList<Item> rowsOf(const QString& id, quint64 type, const QStringList& texts) {
    QList<Item> items;
    for (const QString& text : texts) {
        items.append(Item(id, type, text));
    }
    return items;
}

using Row = std::tuple<QString, qint64, QString>;

// Every row of the index, sorted, as SQLite holds it.
QList<Row> allRows(QBDatabaseQueue& queue) {
    // Reads without a MATCH, so it shows stored rows, including repeated ones, rather than what a
    // search would find.
    QList<Row> rows;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet result =
            db.executeQuery(QStringLiteral("SELECT id, type, data FROM VCTSearch"));
        while (result.next()) {
            rows.append({result.stringForColumn(QStringLiteral("id")),
                         result.longLongForColumn(QStringLiteral("type")),
                         result.stringForColumn(QStringLiteral("data"))});
        }
    });
    // The query sets no order. Sorting by id, then type, then data lets two whole-table lists be
    // compared directly.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Besides collecting the ids, this checks each answer: an id may come once, and the item carries
// no text, since several texts of a thing may have matched. The checks are EXPECTs, so a failure
// is recorded and the set is still returned.
QSet<QString> idsOf(const QList<Item>& items) {
    QSet<QString> ids;
    for (const Item& item : items) {
        EXPECT_FALSE(ids.contains(item.cid())) << "one item per id";
        EXPECT_TRUE(item.data().isEmpty());
        ids.insert(item.cid());
    }
    return ids;
}

TEST(QBSearchContactTableTest, TokensFollowTheDefaultTokenizer) {
    // ASCII punctuation and spaces separate tokens, while Chinese characters stay together as one
    // token. Case is kept: OR stays OR. NEAR/3 splits into NEAR and 3, and text made of
    // punctuation alone gives an empty list.
    const struct {
        QString text;
        QStringList tokens;
    } cases[] = {
        {QStringLiteral("zhang.san@example.com"), {"zhang", "san", "example", "com"}},
        {QStringLiteral("  a--b  "), {"a", "b"}},
        {QStringLiteral("张三 li4"), {QStringLiteral("张三"), "li4"}},
        {QStringLiteral("王小明@例子.cn"),
         {QStringLiteral("王小明"), QStringLiteral("例子"), "cn"}},
        {QStringLiteral("**"), {}},
        {QString(), {}},
        {QStringLiteral("\"OR\" (NOT) NEAR/3 x*"), {"OR", "NOT", "NEAR", "3", "x"}},
    };
    for (const auto& c : cases) {
        // Adds the current input to failure messages, so a failing row of the table can be told
        // from the others.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QBSearchContactTable::tokens(c.text), c.tokens);
    }
}

TEST(QBSearchContactTableTest, TypedWordsBecomeQuotedPrefixPhrases) {
    // Input is first cut at white space, then each piece into tokens that form one quoted phrase
    // with a star on its last word. So zhang.sa becomes one phrase of two words, but zhang san
    // becomes two phrases, which must both match. A piece that is one number is instead limited to
    // id and data. The phrase from 1.5 needs no such limit, because a phrase of two words cannot
    // match a type column holding one number.
    const struct {
        QString typed;
        QString expression;
    } cases[] = {
        {QStringLiteral("zh"), QStringLiteral("\"zh*\"")},
        {QStringLiteral("zhang san"), QStringLiteral("\"zhang*\" \"san*\"")},
        {QStringLiteral("zhang.sa"), QStringLiteral("\"zhang sa*\"")},
        {QStringLiteral("\"zh"), QStringLiteral("\"zh*\"")},
        {QStringLiteral("zh\" OR \"x"), QStringLiteral("\"zh*\" \"OR*\" \"x*\"")},
        {QStringLiteral("NOT -zh* (li)"), QStringLiteral("\"NOT*\" \"zh*\" \"li*\"")},
        {QStringLiteral("data:zh type:1"), QStringLiteral("\"data zh*\" \"type 1*\"")},
        // A lone number stays out of the type column; the column names are ours, not typed.
        {QStringLiteral("0"), QStringLiteral("(id:0* OR data:0*)")},
        {QStringLiteral("lilei \"138\")"), QStringLiteral("\"lilei*\" (id:138* OR data:138*)")},
        {QStringLiteral("1.5"), QStringLiteral("\"1 5*\"")},
        {QStringLiteral("\t张\n"), QStringLiteral("\"张*\"")},
        {QStringLiteral("\"\" * ( ) -"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(QBSearchContactTable::prefixMatchExpression(c.typed), c.expression);
    }
}

class SearchFixture {
public:
    // The texts are chosen to tell rows apart. Both zhang.san contacts share zhangsan and the
    // address words up to the domain ending, but just the .com one has zs, the Chinese name and a
    // phone number, so those searches must find it alone.
    SearchFixture() : queue(openAccountQueue(QStringLiteral("search"))), table(queue) {
        const QList<Item> things[] = {
            rowsOf(QStringLiteral("zhang.san@example.com"), kContact,
                   {QStringLiteral("张三"), "zhangsan", "zs", "13800001111", "Quill Co"}),
            rowsOf(QStringLiteral("zhang.san@example.org"), kContact, {"zhangsan"}),
            rowsOf(QStringLiteral("li.si@corp.cn"), kContact,
                   {QStringLiteral("李四"), "lisi", "ls", "0571 8888"}),
            rowsOf(QStringLiteral("orange@fruit.net"), kContact, {"Orange"}),
            rowsOf(QStringLiteral("g1"), kGroup, {QStringLiteral("项目组"), "xmz", "xiangmuzu"}),
            rowsOf(QStringLiteral("3f2a"), kGroup, {"Zeta team", "zt"}),
        };
        for (const auto& items : things) {
            // EXPECT is used because the fatal ASSERT macros return from the function and cannot
            // be used in a constructor.
            EXPECT_TRUE(table.updateSearchItems(items));
        }
    }
    // Must stay above table: members are initialised in declaration order, and table is built from
    // this queue.
    std::shared_ptr<QBDatabaseQueue> queue;
    QBSearchContactTable table;
};

// These repeat the ids in the fixture's rows and have to change together with them.
const QString kZhangCom = QStringLiteral("zhang.san@example.com");
const QString kZhangOrg = QStringLiteral("zhang.san@example.org");
const QString kLi = QStringLiteral("li.si@corp.cn");
const QString kOrange = QStringLiteral("orange@fruit.net");
const QString kProject = QStringLiteral("g1");
const QString kZeta = QStringLiteral("3f2a");

TEST(QBSearchContactTableTest, PrefixSearchFindsNamesPinyinInitialsAndAddressWords) {
    SearchFixture f;
    ASSERT_TRUE(f.queue);
    const struct {
        QString typed;
        QSet<QString> all;
        QSet<QString> contacts;
    } cases[] = {
        {QStringLiteral("zh"), {kZhangCom, kZhangOrg}, {kZhangCom, kZhangOrg}},
        {QStringLiteral("ZH"), {kZhangCom, kZhangOrg}, {kZhangCom, kZhangOrg}},
        {QStringLiteral("zs"), {kZhangCom}, {kZhangCom}},
        {QStringLiteral("张"), {kZhangCom}, {kZhangCom}},
        {QStringLiteral("张三"), {kZhangCom}, {kZhangCom}},
        {QStringLiteral("li"), {kLi}, {kLi}},
        {QStringLiteral("李"), {kLi}, {kLi}},
        {QStringLiteral("xm"), {kProject}, {}},
        {QStringLiteral("项目"), {kProject}, {}},
        {QStringLiteral("xiangm"), {kProject}, {}},
        {QStringLiteral("z"), {kZhangCom, kZhangOrg, kZeta}, {kZhangCom, kZhangOrg}},
        {QStringLiteral("exam"),
         {kZhangCom, kZhangOrg},
         {kZhangCom, kZhangOrg}},  // a word of the address
        {QStringLiteral("corp"), {kLi}, {kLi}},
        {QStringLiteral("zhang san"), {kZhangCom, kZhangOrg}, {kZhangCom, kZhangOrg}},
        {QStringLiteral("zhang.san@example.c"), {kZhangCom}, {kZhangCom}},
        {QStringLiteral("quill co"), {kZhangCom}, {kZhangCom}},
        {QStringLiteral("138"), {kZhangCom}, {kZhangCom}},
        {QStringLiteral("0571"), {kLi}, {kLi}},
        {QStringLiteral("nobody"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(idsOf(f.table.searchWithText(c.typed)), c.all);
        // The same input goes through both searches, so a difference between the sets can come
        // only from the type limit.
        EXPECT_EQ(idsOf(f.table.searchContactsWithText(c.typed)), c.contacts);
    }
    // Items carry the type of the thing.
    const QList<Item> found = f.table.searchWithText(QStringLiteral("xmz"));
    // Stops the test before first() would be called on an empty list.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().type(), kGroup);
}

TEST(QBSearchContactTableTest, TypedOperatorsQuotesAndLoneDigitsAreJustText) {
    SearchFixture f;
    // Operators are searched as words, and a row must match each of them. OR becomes the prefix
    // or*, which finds orange and org, while zh OR li needs all three prefixes in one row and
    // finds nothing. Signs such as -, ^ and ( are dropped, so -li finds what li finds. A colon
    // joins its two sides into a phrase: id:zh looks for the word id followed by zh.
    const struct {
        QString typed;
        QSet<QString> expected;
    } cases[] = {
        // The type column holds 0 and 1; a lone digit only finds texts that begin with it.
        {QStringLiteral("0"), {kLi}},
        {QStringLiteral("1"), {kZhangCom}},
        {QStringLiteral("\""), {}},
        {QStringLiteral("zh\""), {kZhangCom, kZhangOrg}},
        {QStringLiteral("\"zh"), {kZhangCom, kZhangOrg}},
        {QStringLiteral("\"zh\" \"li"), {}},
        {QStringLiteral("OR"), {kOrange, kZhangOrg}},  // the words "orange" and "org"
        {QStringLiteral("zh OR li"), {}},
        {QStringLiteral("zh NOT li"), {}},
        {QStringLiteral("NOT zh"), {}},
        {QStringLiteral("zh AND li"), {}},
        {QStringLiteral("-li"), {kLi}},
        {QStringLiteral("zh -li"), {}},
        {QStringLiteral("*"), {}},
        {QStringLiteral("zh*"), {kZhangCom, kZhangOrg}},
        {QStringLiteral("(zh"), {kZhangCom, kZhangOrg}},
        {QStringLiteral("(zh OR li)"), {}},
        {QStringLiteral("zh NEAR li"), {}},
        {QStringLiteral("NEAR/2"), {}},
        {QStringLiteral("id:zh"), {}},
        {QStringLiteral("type:1"), {}},
        {QStringLiteral("data:zh"), {}},
        {QStringLiteral("^zh"), {kZhangCom, kZhangOrg}},
        {QStringLiteral(""), {}},
        {QStringLiteral("   "), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(idsOf(f.table.searchWithText(c.typed)), c.expected);
        // The contact search never lets a typed word widen it to groups.
        for (const Item& item : f.table.searchContactsWithText(c.typed)) {
            EXPECT_EQ(item.type(), kContact);
            // Checks for a subset rather than equality, since the contact search may leave out
            // groups but may not add anything.
            EXPECT_TRUE(c.expected.contains(item.cid()));
        }
    }
}

TEST(QBSearchContactTableTest, EveryTypedWordMayMatchTheTextOrTheAddressOfARow) {
    auto queue = openAccountQueue(QStringLiteral("search-words"));
    QBSearchContactTable table(queue);
    const QString lilei = QStringLiteral("lei.li@example.com");
    const QString han = QStringLiteral("han.mei@sample.com");
    const QString fans = QStringLiteral("g7");
    // Each text becomes its own row, and each of these rows repeats the address in its id. That is
    // what lets a name match in data while a word of the address matches in id.
    ASSERT_TRUE(table.updateSearchItems(rowsOf(
        lilei, kContact,
        {QStringLiteral("李雷"), "lilei", "ll", "13912345678", "Acme Ltd", "type:2 (note)"})));
    ASSERT_TRUE(table.updateSearchItems(
        rowsOf(han, kContact, {QStringLiteral("韩梅梅"), "hanmeimei", "hmm"})));
    // A group that shares lilei and example with the contact, but in two different rows, so a
    // search for both words must not return it.
    ASSERT_TRUE(table.updateSearchItems(rowsOf(fans, kGroup, {"lilei fans", "example club"})));
    // For lilei example, the row with data lilei also has example in its id, so one row holds both
    // words. For lilei 139 the name and the phone number are in different rows of the same
    // contact, and nothing is found. The input type:2 is a phrase and matches the note; type 2
    // lilei asks for three separate words, and the note's row has no lilei in either column.
    const struct {
        QString typed;
        QSet<QString> all;
        QSet<QString> contacts;
    } cases[] = {
        // One word in the text, the other among the address's words.
        {QStringLiteral("lilei example"), {lilei}, {lilei}},
        {QStringLiteral("lilei"), {lilei, fans}, {lilei}},
        {QStringLiteral("example"), {lilei, fans}, {lilei}},
        {QStringLiteral("example lilei"), {lilei}, {lilei}},
        {QStringLiteral("lile exam"), {lilei}, {lilei}},
        {QStringLiteral("LiLei Example.Com"), {lilei}, {lilei}},
        {QStringLiteral("lei.li@example.com lilei"), {lilei}, {lilei}},
        {QStringLiteral("李雷 example"), {lilei}, {lilei}},
        {QStringLiteral("李 exam"), {lilei}, {lilei}},
        {QStringLiteral("acme lei"), {lilei}, {lilei}},
        {QStringLiteral("139 example"), {lilei}, {lilei}},
        {QStringLiteral("example 139"), {lilei}, {lilei}},
        {QStringLiteral("lilei fans"), {fans}, {}},
        // Words of two things never make one match.
        {QStringLiteral("lilei sample"), {}, {}},
        {QStringLiteral("hanmeimei example"), {}, {}},
        // The words of a search belong to one text of a thing (with its address).
        {QStringLiteral("lilei 139"), {}, {}},
        {QStringLiteral("lilei club"), {}, {}},
        // The type digit is no word of a row.
        {QStringLiteral("0"), {}, {}},
        {QStringLiteral("1"), {lilei}, {lilei}},  // the phone number, not the group's type
        {QStringLiteral("lilei 0"), {}, {}},
        {QStringLiteral("0 lilei"), {}, {}},
        {QStringLiteral("lilei 1"), {}, {}},
        {QStringLiteral("fans 1"), {}, {}},
        {QStringLiteral("example 0"), {}, {}},
        {QStringLiteral("type:2"), {lilei}, {lilei}},  // the note's words, in order
        {QStringLiteral("type:0"), {}, {}},
        {QStringLiteral("type:1"), {}, {}},
        {QStringLiteral("type 2 lilei"), {}, {}},
        // Typed syntax is text: none of it widens or breaks the query.
        {QStringLiteral("\"lilei\" \"example\""), {lilei}, {lilei}},
        {QStringLiteral("\"lilei example"), {lilei}, {lilei}},
        {QStringLiteral("lilei\" example\""), {lilei}, {lilei}},
        {QStringLiteral("\"lilei example\""), {lilei}, {lilei}},
        {QStringLiteral("lilei* example*"), {lilei}, {lilei}},
        {QStringLiteral("(lilei example)"), {lilei}, {lilei}},
        {QStringLiteral("(lilei OR hanmeimei)"), {}, {}},
        {QStringLiteral("lilei OR hanmeimei"), {}, {}},
        {QStringLiteral("lilei AND example"), {}, {}},
        {QStringLiteral("lilei NOT example"), {}, {}},
        {QStringLiteral("lilei NEAR example"), {}, {}},
        {QStringLiteral("lilei NEAR/3 example"), {}, {}},
        {QStringLiteral("lilei -example"), {lilei}, {lilei}},
        {QStringLiteral("-hanmeimei"), {han}, {han}},
        {QStringLiteral("^lilei ^example"), {lilei}, {lilei}},
        {QStringLiteral("lilei: :example"), {lilei}, {lilei}},
        {QStringLiteral("id:lei"), {}, {}},
        {QStringLiteral("data:lilei"), {}, {}},
        {QStringLiteral("VCTSearch:lilei"), {}, {}},
        {QStringLiteral("* - ^ : ( ) \" \"\""), {}, {}},
        {QStringLiteral("韩梅梅 sample"), {han}, {han}},
        {QStringLiteral("韩梅 李雷"), {}, {}},
        {QStringLiteral("\t\n "), {}, {}},
        {QString(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(idsOf(table.searchWithText(c.typed)), c.all);
        EXPECT_EQ(idsOf(table.searchContactsWithText(c.typed)), c.contacts);
    }
}

// One id is stored both as a contact and as a group. The general search must fold the two into one
// item, without a promise here about which type it reports; the contact search folds two matching
// texts and must report the contact type.
TEST(QBSearchContactTableTest, OneItemPerIdEvenAcrossTypes) {
    auto queue = openAccountQueue(QStringLiteral("search-same-id"));
    QBSearchContactTable table(queue);
    ASSERT_TRUE(
        table.updateSearchItems(rowsOf(QStringLiteral("team@x.com"), kContact, {"alpha", "alps"})));
    ASSERT_TRUE(table.updateSearchItems(rowsOf(QStringLiteral("team@x.com"), kGroup, {"alpha"})));
    EXPECT_EQ(table.searchWithText(QStringLiteral("al")).size(), 1);
    const QList<Item> contacts = table.searchContactsWithText(QStringLiteral("al"));
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts.first().type(), kContact);
}

// Uses a list as a model of the table: each write is repeated on the list, and the whole table is
// compared afterwards, so a row removed by mistake shows up even when its id is not the one being
// tested.
TEST(QBSearchContactTableTest, ReplacingAndDeletingTouchExactlyOneIdAndType) {
    auto queue = openAccountQueue(QStringLiteral("search-delete"));
    QBSearchContactTable table(queue);
    // Ids that share words with "a.b@x.com", the same id as a group, and ids without words.
    const QList<Item> things[] = {
        rowsOf(QStringLiteral("a.b@x.com"), kContact, {"one", "two"}),
        rowsOf(QStringLiteral("a.b@x.com"), kGroup, {"one"}),
        rowsOf(QStringLiteral("b.a@x.com"), kContact, {"one"}),
        rowsOf(QStringLiteral("a b x com"), kContact, {"one"}),
        rowsOf(QStringLiteral("a.b@x.com.cn"), kContact, {"one"}),
        rowsOf(QStringLiteral("A.B@X.COM"), kContact, {"one"}),
        rowsOf(QStringLiteral("**"), kContact, {"everybody"}),
        rowsOf(QStringLiteral("**"), kGroup, {"everybody"}),
    };
    for (const auto& items : things) {
        ASSERT_TRUE(table.updateSearchItems(items));
    }
    QList<Row> expected = allRows(*queue);
    // Models a delete: id and type must both be equal, with case. Erasing keeps the remaining rows
    // in sorted order, so no new sort is needed after it.
    const auto without = [&expected](const QString& id, qint64 type) {
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](const Row& row) {
                                          return std::get<0>(row) == id && std::get<1>(row) == type;
                                      }),
                       expected.end());
    };

    // Replacing the rows of one thing.
    ASSERT_TRUE(table.updateSearchItems(rowsOf(QStringLiteral("a.b@x.com"), kContact, {"three"})));
    without(QStringLiteral("a.b@x.com"), kContact);
    expected.append({QStringLiteral("a.b@x.com"), kContact, QStringLiteral("three")});
    // The new row was appended at the end, and allRows() returns sorted rows, so the model has to
    // be sorted again.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(allRows(*queue), expected);

    // An empty replacement changes nothing.
    ASSERT_TRUE(table.updateSearchItems({}));
    EXPECT_EQ(allRows(*queue), expected);

    // Deleting an id that has no rows is expected to succeed and change nothing. Deleting ** as a
    // group must leave the contact row with the same id.
    const struct {
        QString id;
        quint64 type;
    } deletions[] = {
        {QStringLiteral("a.b@x.com"), kContact}, {QStringLiteral("**"), kGroup},
        {QStringLiteral("a.b@x.com"), kGroup},   {QStringLiteral("missing@x.com"), kContact},
        {QStringLiteral("A.B@X.COM"), kContact},
    };
    for (const auto& d : deletions) {
        SCOPED_TRACE(d.id.toStdString());
        ASSERT_TRUE(table.deleteItemsById(d.id, d.type));
        without(d.id, static_cast<qint64>(d.type));
        EXPECT_EQ(allRows(*queue), expected);
    }
    // The exact id was replaced and then deleted, and its group and upper-case forms were deleted
    // too. The three ids left share its words and must still be found through the index.
    EXPECT_EQ(idsOf(table.searchWithText(QStringLiteral("one"))),
              (QSet<QString>{QStringLiteral("b.a@x.com"), QStringLiteral("a b x com"),
                             QStringLiteral("a.b@x.com.cn")}));
}

TEST(QBSearchContactTableTest, ItemsOfSeveralThingsReplaceEachThingsRows) {
    auto queue = openAccountQueue(QStringLiteral("search-several"));
    QBSearchContactTable table(queue);
    ASSERT_TRUE(table.updateSearchItems(rowsOf(QStringLiteral("a@x.com"), kContact, {"old"})));
    ASSERT_TRUE(table.updateSearchItems(rowsOf(QStringLiteral("b@x.com"), kContact, {"old"})));
    // One call carries rows of two contacts, and the old rows of both must go, not just those of
    // the first id in the list.
    ASSERT_TRUE(table.updateSearchItems(
        {Item(QStringLiteral("a@x.com"), kContact, QStringLiteral("new")),
         Item(QStringLiteral("b@x.com"), kContact, QStringLiteral("new"))}));
    EXPECT_TRUE(table.searchWithText(QStringLiteral("old")).isEmpty());
    EXPECT_EQ(table.searchWithText(QStringLiteral("new")).size(), 2);

    // Single rows are added beside the others.
    ASSERT_TRUE(
        table.updateSearchItem(Item(QStringLiteral("a@x.com"), kContact, QStringLiteral("extra"))));
    EXPECT_EQ(idsOf(table.searchWithText(QStringLiteral("extra"))),
              QSet<QString>{QStringLiteral("a@x.com")});
    EXPECT_EQ(idsOf(table.searchWithText(QStringLiteral("new"))).size(), 2);
}

TEST(QBSearchContactTableTest, AFailedReplacementKeepsTheOldRows) {
    auto queue = openAccountQueue(QStringLiteral("search-rollback"));
    QBSearchContactTable table(queue);
    ASSERT_TRUE(
        table.updateSearchItems(rowsOf(QStringLiteral("a@x.com"), kContact, {"before", "kept"})));
    // Taken before the trigger is created, as the state that the failed call must leave behind.
    const QList<Row> before = allRows(*queue);
    // The index's own content table refuses one text.
    queue->inDatabase([](QBDatabase& db) {
        // The full-text module keeps its rows in VCTSearch_content, naming columns by position and
        // name, so data, the third column, is c2data. The trigger makes the insert of one chosen
        // text fail with an error.
        ASSERT_TRUE(
            db.executeStatements(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                                "VCTSearch_content WHEN NEW.c2data = 'boom' BEGIN "
                                                "SELECT RAISE(ABORT, 'injected'); END;")));
    });
    // The refused text is in the middle on purpose: when it fails, the old rows may be gone and
    // "after" already written, so both changes have to be undone together.
    EXPECT_FALSE(table.updateSearchItems(
        rowsOf(QStringLiteral("a@x.com"), kContact, {"after", "boom", "later"})));
    EXPECT_EQ(allRows(*queue), before);
    // Goes through the word index as well, since the stored rows and the index both have to return
    // to their earlier state.
    EXPECT_EQ(idsOf(table.searchWithText(QStringLiteral("before"))),
              QSet<QString>{QStringLiteral("a@x.com")});
    EXPECT_TRUE(table.searchWithText(QStringLiteral("after")).isEmpty());
}

TEST(QBSearchContactTableTest, SearchesAndDeletesUseTheFullTextIndex) {
    auto queue = openAccountQueue(QStringLiteral("search-plan"));
    // Uses the table's own SQL constants, so the plans belong to the statements in use. The third
    // entry mixes a phrase with the number form that has an OR inside. The delete binds a phrase
    // of the id's words and then the exact id and type: the phrase narrows the rows through the
    // index, and equality picks the right ones.
    const struct {
        QString sql;
        QVariantList values;
    } statements[] = {
        {QBSearchContactTable::kSearchSql, {QStringLiteral("\"a*\" \"b*\"")}},
        {QBSearchContactTable::kSearchContactsSql, {QStringLiteral("\"a*\" \"b*\""), 0}},
        {QBSearchContactTable::kSearchContactsSql,
         {QBSearchContactTable::prefixMatchExpression(QStringLiteral("a 1")), 0}},
        {QBSearchContactTable::kDeleteByIdWordsSql,
         {QStringLiteral("\"a b\""), QStringLiteral("a.b"), 0}},
    };
    for (const auto& s : statements) {
        SCOPED_TRACE(s.sql.toStdString());
        QStringList plan;
        queue->inDatabase([&](QBDatabase& db) {
            QBResultSet rows =
                db.executeQuery(QStringLiteral("EXPLAIN QUERY PLAN ") + s.sql, s.values);
            while (rows.next()) {
                plan.append(rows.stringForColumn(QStringLiteral("detail")));
            }
        });
        // A statement that gave no plan would skip the loop below and pass without checking
        // anything.
        ASSERT_FALSE(plan.isEmpty());
        for (const QString& step : plan) {
            // Index 0 of the full-text module is a scan of every row.
            EXPECT_FALSE(step.contains(QStringLiteral("VIRTUAL TABLE INDEX 0:")))
                << step.toStdString();
        }
    }
}

TEST(QBSearchContactTableTest, WithoutADatabaseWritesFailAndSearchesAreEmpty) {
    // A null queue is an accepted state. Writes return false, even for an empty list, which
    // returns true when there is a database.
    QBSearchContactTable table(nullptr);
    const Item item(QStringLiteral("a@x.com"), kContact, QStringLiteral("alpha"));
    EXPECT_FALSE(table.updateSearchItem(item));
    EXPECT_FALSE(table.updateSearchItems({item}));
    EXPECT_FALSE(table.updateSearchItems({}));
    EXPECT_FALSE(table.deleteItemsById(item.cid(), kContact));
    EXPECT_TRUE(table.searchWithText(QStringLiteral("al")).isEmpty());
    EXPECT_TRUE(table.searchContactsWithText(QStringLiteral("al")).isEmpty());
}

}  // namespace

namespace {

// docid -> (id, type, data) of every row.
QMap<qint64, Row> rowsByDocid(QBDatabaseQueue& queue) {
    // docid is the full-text table's row id. Comparing these maps before and after a write tells a
    // row left in place from one deleted and inserted again with the same text.
    QMap<qint64, Row> rows;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet result =
            db.executeQuery(QStringLiteral("SELECT docid, id, type, data FROM VCTSearch"));
        while (result.next()) {
            rows.insert(result.longLongForColumn("docid"),
                        {result.stringForColumn("id"), result.longLongForColumn("type"),
                         result.stringForColumn("data")});
        }
    });
    return rows;
}

TEST(QBSearchContactTableTest, ReplacingChangedItemsRewritesOnlyChangedTexts) {
    auto queue = openAccountQueue(QStringLiteral("search-replace-changed"));
    QBSearchContactTable table(queue);
    const QString a = QStringLiteral("a@x.com");
    const QString b = QStringLiteral("b@x.com");
    const QString c = QStringLiteral("c@x.com");
    const QString group = QStringLiteral("a@x.com");  // a group id equal to a contact's
    // Nine rows: five for a, two for b, one for c and one for the group with a's id. The text
    // "twice" is stored in two rows, so the replacement has to count equal texts and not just ask
    // whether one exists.
    ASSERT_TRUE(
        table.insertSearchItems(rowsOf(a, kContact, {"Ann", "Old Co", "ann", "twice", "twice"}) +
                                rowsOf(b, kContact, {"Bob", "Old Co"}) +
                                rowsOf(c, kContact, {"Cy"}) + rowsOf(group, kGroup, {"Old Co"})));
    const QMap<qint64, Row> before = rowsByDocid(*queue);

    const QStringList ids = {a, b, QStringLiteral("nobody@x.com")};
    // The result is limited to the asked ids and type: a has 5 rows, not 6, because the group row
    // with the same id is left out. An id that is not in the request has no entry.
    const auto stored = table.storedRowsOfIds(QSet<QString>(ids.cbegin(), ids.cend()), kContact);
    EXPECT_EQ(stored.value(a).size(), 5);
    EXPECT_EQ(stored.value(b).size(), 2);
    EXPECT_FALSE(stored.contains(c));
    // a: the company changes, one "twice" goes, a new text comes; b: no texts left;
    // an id without rows gets its first.
    const QList<Item> items = rowsOf(a, kContact, {"Ann", "New Co", "ann", "twice", "extra"}) +
                              rowsOf(QStringLiteral("nobody@x.com"), kContact, {"Nobody"});
    // ids names everything to be brought in line, including b, which has no items and so loses its
    // rows. For a, the stored and wanted texts differ by "Old Co" and one "twice" going, and "New
    // Co" and "extra" coming.
    ASSERT_TRUE(table.replaceChangedItems(ids, kContact, items, stored));

    const QList<Row> expected = {
        {a, kContact, "Ann"},   {a, kContact, "New Co"},
        {a, kContact, "ann"},   {a, kContact, "extra"},
        {a, kContact, "twice"}, {a, kGroup, "Old Co"},
        {c, kContact, "Cy"},    {QStringLiteral("nobody@x.com"), kContact, "Nobody"},
    };
    QList<Row> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(allRows(*queue), sortedExpected);

    // Unchanged texts keep their rows: no index work for them.
    const QMap<qint64, Row> after = rowsByDocid(*queue);
    int kept = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.contains(it.key())) {
            // A docid found in both maps must still hold the same id, type and text, so a number
            // reused for another row would fail here.
            EXPECT_EQ(before.value(it.key()), it.value());
            ++kept;
        }
    }
    // Of the nine rows four are deleted, two from a and two from b, which leaves five; the three
    // inserted ones bring the table to the eight rows expected above.
    EXPECT_EQ(kept, 5);  // Ann, ann, one "twice", the group row and Cy
    // And the index agrees with the rows.
    EXPECT_EQ(idsOf(table.searchWithText(QStringLiteral("new"))), QSet<QString>{a});
    // No contact has the old company any more, but the group row with the same id still does, so
    // the general search below must return that id.
    EXPECT_TRUE(table.searchContactsWithText(QStringLiteral("old")).isEmpty());
    EXPECT_EQ(idsOf(table.searchWithText(QStringLiteral("old"))), QSet<QString>{group});
}

}  // namespace

namespace {

TEST(QBSearchContactTableTest, ASearchNobodyWantsAnyMoreStopsAndAnswersNothing) {
    auto queue = openAccountQueue(QStringLiteral("search-unwanted"));
    QBSearchContactTable table(queue);
    // All 3000 texts begin with zhang, so zh matches every row, which gives the query enough work
    // to be asked more than once before it ends.
    QList<Item> people;
    for (int i = 0; i < 3000; ++i) {
        people.append(Item(QStringLiteral("p%1@x.com").arg(i), kContact,
                           QStringLiteral("zhang wei %1").arg(i)));
    }
    ASSERT_TRUE(table.updateSearchItems(people));

    // Wanted throughout: asked while the query runs, and the whole answer comes.
    int asks = 0;
    const auto wanted = [&asks] {
        ++asks;
        return true;
    };
    EXPECT_EQ(table.searchWithText(QStringLiteral("zh"), wanted).size(), 3000);
    // Shows that the callback was really called, so the full answer above does not come from a
    // search that ignored it.
    EXPECT_GT(asks, 0);
    EXPECT_EQ(table.searchContactsWithText(QStringLiteral("zh"), wanted).size(), 3000);

    // Overtaken during the query: it stops at the next ask and answers nothing.
    asks = 0;
    // Answers true on the first ask (1 < 2) and false on the second (2 < 2).
    const auto overtaken = [&asks] { return ++asks < 2; };
    EXPECT_TRUE(table.searchWithText(QStringLiteral("zh"), overtaken).isEmpty());
    // Exactly two asks: the search did not stop early, and it did not ask again after being told
    // to stop.
    EXPECT_EQ(asks, 2);

    // The connection has no handler left: the next search without one runs to the end, and
    // so does a write.
    EXPECT_EQ(table.searchWithText(QStringLiteral("zh")).size(), 3000);
    // A callback left behind by the stopped search would keep answering false, as its count is
    // already past 2, and would break off later work on this connection. The new text zhao also
    // starts with zh, so the count rises by one.
    ASSERT_TRUE(table.updateSearchItems({Item(QStringLiteral("q@x.com"), kContact,
                                              QStringLiteral("zhao"))}));
    EXPECT_EQ(table.searchWithText(QStringLiteral("zh")).size(), 3001);
}

}  // namespace
