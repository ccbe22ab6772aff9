#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include "model/accounts/QBAccount.h"
#include "contacts/QBSearchContact.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBSearchContactTable.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBTestSupport.h"

namespace {

using Item = QBSearchContactItem;
constexpr quint64 kContact = QBSearchContactItem::kContactType;
constexpr quint64 kGroup = QBSearchContactItem::kGroupType;

// The rows the contact and group managers make for a name: the name, its full pinyin and its
// initials.
QList<Item> nameRows(const QString& id, quint64 type, const QString& name,
                     const QStringList& more = {}) {
    QList<Item> items{Item(id, type, name), Item(id, type, QBString::qb_pinyin(name)),
                      Item(id, type, QBString::qb_pinyinShort(name))};
    for (const QString& text : more) {
        items.append(Item(id, type, text));
    }
    return items;
}

class QBSearchContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        account = std::make_shared<QBAccount>();
        account->setEmail(QStringLiteral("owner@acme.com"));
        queue = QBStorageTest::openAccountQueue(QStringLiteral("search-contact"));
        ASSERT_TRUE(queue);
        search = std::make_unique<QBSearchContact>(account,
                                                   std::make_shared<QBSearchContactTable>(queue));
        search->updateItems(nameRows(QStringLiteral("zhang.san@acme.com"), kContact,
                                     QStringLiteral("张三"), {QStringLiteral("13800138000")}));
        search->updateItems(
            nameRows(QStringLiteral("li.si@example.cn"), kContact, QStringLiteral("李四")));
        search->updateItems(nameRows(QStringLiteral("zhao.liu@acme.com"), kContact,
                                     QStringLiteral("赵六"), {QStringLiteral("Sales")}));
        search->updateItems(nameRows(QStringLiteral("g-1001"), kGroup, QStringLiteral("项目组")));
        search->updateItems(nameRows(QStringLiteral("g-1002"), kGroup, QStringLiteral("张家口")));
    }

    struct Result {
        bool done = false;
        int calls = 0;
        bool onMainThread = false;
        QList<Item> items;
    };

    // Runs one search and waits for its completion on the main thread.
    Result run(const QString& text, bool contactsOnly) {
        auto result = std::make_shared<Result>();
        auto complete = [result](const QList<Item>& items) {
            result->done = true;
            ++result->calls;
            result->onMainThread = QBMainThread::isMainThread();
            result->items = items;
        };
        if (contactsOnly) {
            search->searchContactsWithText(text, complete);
        } else {
            search->searchWithText(text, complete);
        }
        EXPECT_TRUE(QBTest::waitUntil([result] { return result->done; }));
        return *result;
    }

    static QSet<QString> idsOf(const QList<Item>& items) {
        QSet<QString> ids;
        for (const Item& item : items) {
            EXPECT_FALSE(ids.contains(item.cid())) << "one item per id";
            EXPECT_TRUE(item.data().isEmpty());
            EXPECT_EQ(item.type(), item.cid().startsWith(u'g') ? kGroup : kContact);
            ids.insert(item.cid());
        }
        return ids;
    }

    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBDatabaseQueue> queue;
    std::unique_ptr<QBSearchContact> search;
};

TEST_F(QBSearchContactTest, FindsPeopleAndGroupsByNamePinyinInitialsAndAddress) {
    const QString zhang = QStringLiteral("zhang.san@acme.com");
    const QString li = QStringLiteral("li.si@example.cn");
    const QString zhao = QStringLiteral("zhao.liu@acme.com");
    const QString project = QStringLiteral("g-1001");
    const QString place = QStringLiteral("g-1002");
    const struct {
        const char* text;
        QSet<QString> all;
        QSet<QString> contacts;
    } cases[] = {
        {"张三", {zhang}, {zhang}},
        {"zhangsan", {zhang}, {zhang}},
        {"zh", {zhang, zhao, place}, {zhang, zhao}},  // pinyin prefix, and the addresses
        {"zs", {zhang}, {zhang}},                     // initials
        {"ZS", {zhang}, {zhang}},
        {"ls", {li}, {li}},
        {"xmz", {project}, {}},  // a group's initials
        {"xiangmu", {project}, {}},
        {"zjk", {place}, {}},
        {"acme", {zhang, zhao}, {zhang, zhao}},  // a word of the address
        {"example cn", {li}, {li}},              // every word must match
        {"lisi example", {li}, {li}},            // a name and a word of the address
        {"zhangsan acme", {zhang}, {zhang}},
        {"sales zhao", {zhao}, {zhao}},
        {"lisi acme", {}, {}},
        {"zs 0", {}, {}},  // the type is no word of a contact
        {"138001", {zhang}, {zhang}},
        {"sales", {zhao}, {zhao}},
        {"nobody", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result all = run(QString::fromUtf8(c.text), false);
        EXPECT_EQ(all.calls, 1);
        EXPECT_TRUE(all.onMainThread);
        EXPECT_EQ(idsOf(all.items), c.all);
        const Result contacts = run(QString::fromUtf8(c.text), true);
        EXPECT_TRUE(contacts.onMainThread);
        EXPECT_EQ(idsOf(contacts.items), c.contacts);
    }
}

TEST_F(QBSearchContactTest, UpdatesReplaceAndDeletesRemoveOneThingsRows) {
    const QString zhang = QStringLiteral("zhang.san@acme.com");
    // The contact was renamed: only the new texts find it.
    search->updateItems(nameRows(zhang, kContact, QStringLiteral("王五")));
    EXPECT_TRUE(idsOf(run(QStringLiteral("zhangsan"), false).items).isEmpty());
    EXPECT_EQ(idsOf(run(QStringLiteral("wangwu"), false).items), QSet<QString>{zhang});
    // An empty list changes nothing.
    search->updateItems({});
    EXPECT_EQ(idsOf(run(QStringLiteral("ww"), false).items), QSet<QString>{zhang});
    // One more row.
    search->updateItem(Item(zhang, kContact, QStringLiteral("Chief")));
    EXPECT_EQ(idsOf(run(QStringLiteral("chief"), false).items), QSet<QString>{zhang});

    // Deleting a group leaves the people alone, and the other group.
    search->deleteItemsWithId(QStringLiteral("g-1001"), kGroup);
    EXPECT_TRUE(idsOf(run(QStringLiteral("xmz"), false).items).isEmpty());
    EXPECT_EQ(idsOf(run(QStringLiteral("zjk"), false).items), QSet<QString>{"g-1002"});
    // The same id with the other type is another thing.
    search->deleteItemsWithId(zhang, kGroup);
    EXPECT_EQ(idsOf(run(QStringLiteral("ww"), false).items), QSet<QString>{zhang});
    search->deleteItemsWithId(zhang, kContact);
    EXPECT_TRUE(idsOf(run(QStringLiteral("ww"), false).items).isEmpty());
}

TEST_F(QBSearchContactTest, SearchesRunOffTheMainThread) {
    bool called = false;
    search->searchWithText(QStringLiteral("zs"), [&called](const QList<Item>&) { called = true; });
    // The main thread is held here, so the query can only finish on a pool thread; its
    // completion waits for the main event loop.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_FALSE(called);
    EXPECT_TRUE(QBTest::waitUntil([&called] { return called; }));

    // Without a completion the search still runs, and nothing is called back.
    search->searchContactsWithText(QStringLiteral("zs"), nullptr);
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

TEST_F(QBSearchContactTest, ASearchOutlivesItsFacade) {
    auto result = std::make_shared<QList<Item>>();
    auto done = std::make_shared<bool>(false);
    search->searchWithText(QStringLiteral("ls"), [result, done](const QList<Item>& items) {
        *result = items;
        *done = true;
    });
    search.reset();
    ASSERT_TRUE(QBTest::waitUntil([done] { return *done; }));
    EXPECT_EQ(idsOf(*result), QSet<QString>{"li.si@example.cn"});
}

TEST_F(QBSearchContactTest, AccessorsAndTheAccountsOwnDatabase) {
    EXPECT_EQ(search->account(), account);
    const auto other = std::make_shared<QBSearchContactTable>(nullptr);
    search->setSearchDb(other);
    EXPECT_EQ(search->searchDb(), other);
    // A table without a database finds nothing, and says so on the main thread.
    const Result empty = run(QStringLiteral("zs"), false);
    EXPECT_TRUE(empty.onMainThread);
    EXPECT_TRUE(empty.items.isEmpty());

    // Made for an account alone, the facade opens that account's database in its folder.
    auto owner = std::make_shared<QBAccount>();
    owner->setEmail(QStringLiteral("facade-owner@acme.com"));
    QBSearchContact own(owner);
    own.updateItems(nameRows(QStringLiteral("x@y.z"), kContact, QStringLiteral("钱七")));
    search = std::make_unique<QBSearchContact>(owner, own.searchDb());
    EXPECT_EQ(idsOf(run(QStringLiteral("qq"), false).items), QSet<QString>{"x@y.z"});
    EXPECT_TRUE(
        QFileInfo::exists(QDir(owner->dataFolder()).filePath(QBAccountDatabase::kFileName)));
    search->setAccount(nullptr);
    EXPECT_EQ(search->account(), nullptr);
}

}  // namespace
