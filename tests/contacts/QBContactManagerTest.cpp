/*
 * Runs the contact manager against a database and a running server stack, and checks that its
 * cache, contact rows, search index and server pushes agree. A test takes a manager from a
 * QBContactTestWorld, calls it, then reads the stores directly instead of trusting the returned
 * object. Local effects are expected as soon as a call returns, while anything the server takes
 * part in is awaited with a deadline. Pointer comparisons matter throughout, since contacts in use
 * must be updated in place.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "contacts/QBContactCache.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBContactTestWorld.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "server/QBContactDetailInfoConfig.h"
#include "server/QBContactsResponse.h"
#include "server/QBStackFixture.h"
#include "storage/QBDepartmentTable.h"

namespace {

using Contact = std::shared_ptr<QBContactModel>;
using World = QBContactTestWorld;

// The account's own address, which the server requests carry under the key "e".
const QString kOwner = QStringLiteral("owner@quillmail.example");

class QBContactManagerTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        // Built after the base class has been set up, because it takes the raw client pointer from
        // there.
        world = std::make_unique<World>(kOwner, api.get());
    }

    // A stored contact row (not cached, not indexed).
    static Contact store(World& in, const QString& email, const QString& nickName = QString()) {
        // Writes straight to the table, past the manager, so the contact is neither cached nor
        // pushed and a test can tell a row from a cache entry.
        Contact contact = QBContactModel::contactWithEmail(email, nickName);
        EXPECT_TRUE(in.table().insertOrReplaceContact(*contact));
        return contact;
    }

    // The addresses of every contact sent to the server's personal list so far.
    QStringList pushedAddresses() {
        QStringList addresses;
        for (const QJsonValue& request : requests(QBContactEndpoints::kContactsPath)) {
            const QJsonObject keys = request.toObject()[QStringLiteral("keys")].toObject();
            // Runs for each request on every call, so a test that polls this method checks the
            // owner of the pushes as well.
            EXPECT_EQ(keys[QStringLiteral("e")].toString(), kOwner);
            // The contacts travel as JSON text inside a JSON string. That text has to be parsed a
            // second time, and its own "data" array then holds the entries.
            const QJsonObject data =
                QJsonDocument::fromJson(keys[QStringLiteral("data")].toString().toUtf8()).object();
            for (const QJsonValue& item : data[QStringLiteral("data")].toArray()) {
                addresses.append(item.toObject()[QStringLiteral("e")].toString());
            }
        }
        return addresses;
    }

    std::unique_ptr<World> world;
};

// Lookup and get-or-create of one address in a fresh account holding: the rows
// li@quillmail.example, wang@peer.example and ghost@anon.example, and the cache entry (without
// a row) cached@quillmail.example.
struct LookupCase {
    const char* label;
    QString email;
    // The address of the contact the lookup finds; null for none.
    QString found;
    // The lookup's contact is the transient anonymous one.
    bool anonymous;
    // The address get-or-create returns, and whether it made (stored and pushed) a new one.
    QString created;
    // When true, the new contact must be stored, cached, indexed and pushed; when false,
    // get-or-create has to return what the lookup found or an anonymous contact.
    bool makesNew;
    // False empties the domain settings, so that no domain counts as corporate or anonymous.
    bool domainsSet = true;
};

TEST_F(QBContactManagerTest, LookupAndGetOrCreateFollowTheDomainRules) {
    const LookupCase cases[] = {
        {"a stored address", "wang@peer.example", "wang@peer.example", false, "wang@peer.example",
         false},
        {"the corporate domain finds the operator-domain row", "li@quill.example",
         "li@quillmail.example", false, "li@quillmail.example", false},
        {"the corporate domain finds the operator-domain cache entry", "cached@quill.example",
         "cached@quillmail.example", false, "cached@quillmail.example", false},
        {"a cache entry without a row", "cached@quillmail.example", "cached@quillmail.example",
         false, "cached@quillmail.example", false},
        {"lookups compare the domain exactly, inserts lower-cased",
         "neu@QUILL.example",
         {},
         false,
         "neu@quillmail.example",
         true},
        {"an anonymous address without a row", "x@anon.example", "x@anon.example", true,
         "x@anon.example", false},
        {"an anonymous address with a row", "ghost@anon.example", "ghost@anon.example", false,
         "ghost@anon.example", false},
        {"an unknown address", "new@peer.example", {}, false, "new@peer.example", true},
        {"an unknown corporate address is stored under the operator domain",
         "fresh@quill.example",
         {},
         false,
         "fresh@quillmail.example",
         true},
        {"without domain settings the corporate domain is just a domain",
         "li@quill.example",
         {},
         false,
         "li@quill.example",
         true,
         false},
        {"without domain settings nothing is anonymous",
         "x@anon.example",
         {},
         false,
         "x@anon.example",
         true,
         false},
    };
    for (const LookupCase& test : cases) {
        SCOPED_TRACE(test.label);
        // pushedAddresses() reads all recorded requests, so those of the earlier cases have to go
        // before this one counts its own.
        stack->control(QStringLiteral("requests/clear"));
        World fresh(kOwner, api.get());
        if (!test.domainsSet) {
            // Has to happen before the manager is made from this world.
            fresh.context.domains = {};
        }
        store(fresh, QStringLiteral("li@quillmail.example"), QStringLiteral("Li"));
        store(fresh, QStringLiteral("wang@peer.example"), QStringLiteral("Wang"));
        store(fresh, QStringLiteral("ghost@anon.example"), QStringLiteral("Ghost"));
        // Goes into the cache alone, so finding it proves that a lookup doesn't depend on a row.
        const Contact cachedOnly =
            QBContactModel::contactWithEmail(QStringLiteral("cached@quillmail.example"), {});
        QBContactManager manager = fresh.manager();
        manager.cache()->addContact(cachedOnly);

        const Contact found = manager.getContactWithEmail(test.email);
        // A null string, written as {} in the table, stands for no result.
        if (test.found.isNull()) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->account(), test.found);
            if (test.anonymous) {
                EXPECT_EQ(found->emailNickName(), QBContactManager::kAnonymousNickName);
                // The anonymous contact is made up for the caller and leaves no trace in the table
                // or the cache.
                EXPECT_EQ(fresh.table().getContactModelWithEmail(test.email), nullptr);
                EXPECT_EQ(manager.cache()->contactWithEmail(test.email), nullptr);
            } else {
                // Found instances are the cached ones from then on.
                EXPECT_EQ(manager.cache()->contactWithEmail(test.found), found);
                // A second lookup must return the same instance, not another one read from the
                // row.
                EXPECT_EQ(manager.getContactWithEmail(test.email), found);
            }
        }

        // The spaces around the name test the trimming: the stored row must hold the name without
        // them.
        const Contact made =
            manager.getOrCreateContactWithEmail(test.email, QStringLiteral(" 名字 "));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->account(), test.created);
        if (test.makesNew) {
            // Stored, cached and indexed before the server has answered anything.
            const Contact row = fresh.table().getContactModelWithEmail(test.created);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->emailNickName(), QStringLiteral("名字"));
            // The returned instance carries the id of the stored row, so later updates can refer
            // to it.
            EXPECT_EQ(made->uid(), row->uid());
            EXPECT_EQ(manager.cache()->contactWithEmail(test.created), made);
            EXPECT_GT(fresh.searchRowCount(test.created), 0);
            // The push is made in the background, which is why it is polled for while the row, the
            // cache and the index are checked at once.
            EXPECT_TRUE(QBTest::waitUntil([&] { return pushedAddresses().contains(test.created); },
                                          kCallDeadline));
            const QJsonObject pushed = lastRequest(QBContactEndpoints::kContactsPath);
            EXPECT_TRUE(pushed[QStringLiteral("problems")].toArray().isEmpty());
        } else if (test.anonymous) {
            EXPECT_EQ(made->emailNickName(), QBContactManager::kAnonymousNickName);
            EXPECT_EQ(fresh.table().getContactModelWithEmail(test.created), nullptr);
        } else {
            // Compares pointers: an existing contact is handed back as it is, not copied.
            EXPECT_EQ(made, found);
        }
    }
}

TEST_F(QBContactManagerTest, SearchItemsComeFromTheNonEmptyFieldsThenTheDisplayName) {
    struct Case {
        const char* label;
        std::function<void(QBContactModel&)> fill;
        QStringList expected;
    };
    // The last two texts are the pinyin and initials of the display name. With no name set that is
    // the local part "wei.li", which also appears as it stands; with all names set the remark
    // wins.
    const Case cases[] = {
        {"only an address: the local part, its pinyin and its initials",
         [](QBContactModel&) {},
         {"wei.li", QBString::qb_pinyin(QStringLiteral("wei.li")),
          QBString::qb_pinyinShort(QStringLiteral("wei.li"))}},
        {"every field, in order",
         [](QBContactModel& c) {
             // The fields are set in the order their texts are expected. The last three setters
             // fill fields that must not show up in the index.
             c.setEmailNickName(QStringLiteral("Mail Name"));
             c.setQuillaNickName(QStringLiteral("小李"));
             c.setNoteDisplayName(QStringLiteral("李总"));
             c.setPhoneNumbers(QStringLiteral("138"));
             c.setNotePhoneNumbers(QStringLiteral("139"));
             c.setNote(QStringLiteral("note"));
             c.setEnterpriseCompany(QStringLiteral("Acme"));
             c.setEnterpriseDepartMent(QStringLiteral("R&D"));
             c.setPosition(QStringLiteral("CTO"));
             c.setEnterpriseUserName(QStringLiteral("李伟"));
             c.setEnterpriseWork_phone(QStringLiteral("010-1"));
             c.setEnterpriseMobile_phone(QStringLiteral("not indexed"));
             c.setEnterpriseHome_phone(QStringLiteral("not indexed"));
             c.setAddress(QStringLiteral("not indexed"));
         },
         {"Mail Name", "小李", "李总", "138", "139", "note", "Acme", "R&D", "CTO", "李伟", "010-1",
          QBString::qb_pinyin(QStringLiteral("李总")),
          QBString::qb_pinyinShort(QStringLiteral("李总"))}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        Contact contact =
            QBContactModel::contactWithEmail(QStringLiteral("wei.li@peer.example"), {});
        test.fill(*contact);
        QStringList texts;
        for (const QBSearchContactItem& item : QBContactManager::searchItemsWithModel(*contact)) {
            EXPECT_EQ(item.cid(), contact->account());
            EXPECT_EQ(item.type(), QBSearchContactItem::kContactType);
            texts.append(item.data());
        }
        EXPECT_EQ(texts, test.expected);
    }
    // Inserting indexes exactly those rows, once.
    QBContactManager manager = world->manager();
    Contact bare = QBContactModel::contactWithEmail(QStringLiteral("wei.li@peer.example"), {});
    manager.insertContact(*bare);
    manager.insertContact(*bare);
    // Still three after two inserts, so indexing replaces a contact's rows instead of adding to
    // them.
    EXPECT_EQ(world->searchRowCount(bare->account()), 3);
    // The query has a space where the address has a dot, and a contact with three index rows comes
    // back once.
    EXPECT_EQ(manager.searchTable().searchContactsWithText(QStringLiteral("wei li")).size(), 1);
}

TEST_F(QBContactManagerTest, UpdatingAnUncachedContactDoesNotCacheIt) {
    QBContactManager manager = world->manager();
    Contact stored = store(*world, QStringLiteral("wang@peer.example"), QStringLiteral("Wang"));
    stored->setEnterpriseCompany(QStringLiteral("Acme"));
    manager.updateContact(stored);
    // Updating writes the row and the index but leaves the cache alone, so a bulk update doesn't
    // fill the cache with contacts nobody uses.
    EXPECT_EQ(manager.cache()->contactWithEmail(stored->account()), nullptr);
    EXPECT_FALSE(manager.cache()->hasCache());
    EXPECT_EQ(world->table().getContactModelWithEmail(stored->account())->enterpriseCompany(),
              QStringLiteral("Acme"));
    EXPECT_TRUE(world->searchTexts(stored->account()).contains(QStringLiteral("Acme")));

    // A cached contact replaced by another instance of it: the old one is marked dirty.
    Contact cached = manager.getContactWithEmail(stored->account());
    ASSERT_NE(cached, nullptr);
    // Reading the row gives a separate instance of the same contact, which is what makes the
    // update a replacement.
    Contact newer = world->table().getContactModelWithEmail(stored->account());
    manager.updateContact(newer);
    EXPECT_TRUE(cached->isDirty());
    // From here on lookups return the newer instance; whoever still holds the old one can tell
    // from its dirty flag.
    EXPECT_EQ(manager.getContactWithEmail(stored->account()), newer);
}

TEST_F(QBContactManagerTest, DeletedContactsLeaveTheListsButKeepTheirRows) {
    QBContactManager manager = world->manager();
    Contact gone = manager.getOrCreateContactWithEmail(QStringLiteral("gone@peer.example"), {});
    Contact kept = manager.getOrCreateContactWithEmail(QStringLiteral("kept@peer.example"), {});
    manager.addWeight(70, gone);
    manager.updateImportFlagWithEmail(gone->account(), true);
    // Fatal, because the later check for an empty list proves nothing unless the contact was in it
    // before.
    ASSERT_EQ(manager.getImportantAndWeightedContacts().size(), 1);

    // Deleting sets a flag and resets importance and weight on the given instance, then drops it
    // from the cache. The row stays, which lets the contact be revived.
    manager.deleteContacts({gone});
    EXPECT_TRUE(gone->deleteFlag());
    EXPECT_FALSE(gone->importantFlag());
    EXPECT_EQ(gone->weights(), 0);
    EXPECT_TRUE(gone->isDirty());
    EXPECT_EQ(manager.cache()->contactWithEmail(gone->account()), nullptr);
    const auto addresses = [](const QBContactManager::Contacts& list) {
        QStringList out;
        for (const Contact& c : list) {
            out.append(c->account());
        }
        return out;
    };
    EXPECT_EQ(addresses(manager.getContacts()), QStringList{kept->account()});
    EXPECT_EQ(addresses(manager.getPersonalContacts()), QStringList{kept->account()});
    EXPECT_TRUE(manager.getImportantAndWeightedContacts().isEmpty());
    const Contact row = world->table().getContactModelWithEmail(gone->account());
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->deleteFlag());
    // Marking it important again revives it.
    manager.updateImportFlagWithEmail(gone->account(), true);
    EXPECT_FALSE(world->table().getContactModelWithEmail(gone->account())->deleteFlag());
}

TEST_F(QBContactManagerTest, FrequentContactsAreImportantAndWeighMoreThanFifty) {
    QBContactManager manager = world->manager();
    struct Case {
        const char* email;
        qint64 weight;
        bool important;
    };
    // Weight 50 is just outside, since the limit is exclusive, and weight 90 without the mark
    // doesn't count either.
    const Case cases[] = {{"heavy@peer.example", 80, true},
                          {"edge@peer.example", 50, true},
                          {"light@peer.example", 10, true},
                          {"unstarred@peer.example", 90, false},
                          {"heavier@peer.example", 95, true}};
    for (const Case& c : cases) {
        Contact contact = manager.getOrCreateContactWithEmail(QLatin1String(c.email), {});
        manager.addWeight(c.weight, contact);
        manager.updateImportFlagWithEmail(contact->account(), c.important);
    }
    QStringList frequent;
    for (const Contact& c : manager.getImportantAndWeightedContacts()) {
        frequent.append(c->account());
    }
    // Heaviest first: 95 comes before 80 although it was added last.
    EXPECT_EQ(frequent, (QStringList{"heavier@peer.example", "heavy@peer.example"}));
}

TEST_F(QBContactManagerTest, UpdateEnterpriseContactsLeavesExactlyThoseDirectoryContactsLive) {
    QBContactManager manager = world->manager();
    // Builds a contact as the company directory delivers it: marked as a company user and named by
    // its enterprise name.
    const auto directory = [](const char* email, const char* name) {
        Contact c = QBContactModel::contactWithEmail(QLatin1String(email), {});
        c->setIsCompanyUser(true);
        c->setEnterpriseUserName(QString::fromUtf8(name));
        return c;
    };
    // The first list holds a and b and the second holds b and c, so one contact leaves, one stays
    // under a new name and one arrives. The personal contact made in between must be untouched.
    manager.updateEnterpriseContacts(
        {directory("a@corp.example", "甲"), directory("b@corp.example", "乙")});
    Contact personal = manager.getOrCreateContactWithEmail(QStringLiteral("p@peer.example"), {});
    // Looked up before the second list arrives, so there is an instance in use for it to update.
    Contact cachedB = manager.getContactWithEmail(QStringLiteral("b@corp.example"));
    ASSERT_NE(cachedB, nullptr);

    manager.updateEnterpriseContacts(
        {directory("b@corp.example", "乙二"), directory("c@corp.example", "丙")});
    QStringList live;
    for (const Contact& c : manager.getContacts()) {
        live.append(c->account());
    }
    // Sorted because the order of the list isn't what is being tested.
    live.sort();
    EXPECT_EQ(live, (QStringList{"b@corp.example", "c@corp.example", "p@peer.example"}));
    EXPECT_TRUE(
        world->table().getContactModelWithEmail(QStringLiteral("a@corp.example"))->deleteFlag());
    // The instance in use stays and shows the directory's new name.
    EXPECT_FALSE(cachedB->isDirty());
    EXPECT_EQ(manager.getContactWithEmail(QStringLiteral("b@corp.example")), cachedB);
    EXPECT_EQ(cachedB->displayName(), QStringLiteral("乙二"));
    EXPECT_TRUE(
        world->searchTexts(QStringLiteral("b@corp.example")).contains(QStringLiteral("乙二")));
    // The old name must be gone as an entry of its own. It is also the first character of the new
    // name, so this compares whole entries, not parts of them.
    EXPECT_FALSE(
        world->searchTexts(QStringLiteral("b@corp.example")).contains(QStringLiteral("乙")));
    EXPECT_GT(world->searchRowCount(QStringLiteral("c@corp.example")), 0);
}

TEST_F(QBContactManagerTest, AContactInUseTakesTheNameTheDirectoryBringsLater) {
    struct Case {
        const char* what;
        QString address;
        QString madeWithName;  // as the conversation list or a message made it
        QString remark;
        QString shownAfter;
    };
    // In the first two cases the directory's name replaces a name derived from the address. In the
    // third the user's remark keeps its place as the shown name, while the enterprise name is
    // still taken over underneath.
    const Case cases[] = {
        {"a chat peer made with its address as name", QStringLiteral("sun.jingjing@corp.example"),
         QStringLiteral("sun.jingjing@corp.example"), QString(), QStringLiteral("孙静静")},
        {"a message sender made without a name", QStringLiteral("li.si@corp.example"), QString(),
         QString(), QStringLiteral("孙静静")},
        {"a person with the user's remark", QStringLiteral("wang.wu@corp.example"), QString(),
         QStringLiteral("老王"), QStringLiteral("老王")},
    };
    QBContactManager manager = world->manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Contact held = manager.getOrCreateContactWithEmail(c.address, c.madeWithName);
        ASSERT_TRUE(held);
        if (!c.remark.isEmpty()) {
            held->setNoteDisplayName(c.remark);
            // Saves the remark to the row, which the check just below reads back.
            manager.updateContactWithNoteInfo(held);
        }
        // Read back as a later start reads it: the stored row, not the instance.
        const Contact row = world->table().getContactModelWithEmail(c.address);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->displayName(),
                  c.remark.isEmpty() ? QBString::mailName(c.address) : c.remark);
        // Attached after the remark is set, so it counts signals from the directory update alone.
        // One is expected even in the remark case, where the shown name stays the same.
        QSignalSpy renamed(held.get(), &QBContactModel::displayNameChanged);

        Contact directory = QBContactModel::contactWithEmail(c.address, {});
        directory->setIsCompanyUser(true);
        directory->setEnterpriseUserName(QStringLiteral("孙静静"));
        // A list with this one contact stands for the entire directory, so the person of the
        // previous case drops out of it. Each case therefore uses its own address.
        manager.updateEnterpriseContacts({directory});

        EXPECT_EQ(held->displayName(), c.shownAfter);
        EXPECT_EQ(held->enterpriseUserName(), QStringLiteral("孙静静"));
        EXPECT_EQ(held->noteDisplayName(), c.remark);
        // The contact was updated in place: lookups still return the instance that was held
        // before.
        EXPECT_EQ(manager.getContactWithEmail(c.address), held);
        EXPECT_EQ(renamed.count(), 1);
        EXPECT_EQ(world->table().getContactModelWithEmail(c.address)->displayName(), c.shownAfter);
    }
}

TEST_F(QBContactManagerTest, PersonalSyncUpdatesTheCachedContactsFromTheServerDetails) {
    seedStack(json(R"({"mailboxes": {
        "zhang@peer.example": {"name": "张三", "com": "Acme", "dep": "R&D", "title": "Engineer",
                               "checksum": "avatar/z", "address": "Road 1", "ts": 100},
        "other@peer.example": {"name": "Other", "com": "Other Co", "ts": 100}}})"));
    QBContactManager manager = world->manager();
    Contact zhang = manager.getOrCreateContactWithEmail(QStringLiteral("zhang@peer.example"), {});
    // Stored past the manager, so this contact has a row but no cache entry, unlike the first one.
    store(*world, QStringLiteral("other@peer.example"));
    Contact otherRow =
        world->table().getContactModelWithEmail(QStringLiteral("other@peer.example"));
    // Lets the push caused by creating the contact reach the server before the sync starts.
    ASSERT_TRUE(QBTest::waitUntil([&] { return pushedAddresses().contains(zhang->account()); },
                                  kCallDeadline));

    bool done = false;
    bool onMain = false;
    // Both contacts are sent, and the server has details for both, but just the cached one may
    // change.
    manager.updatePersonalContacts(
        {zhang, otherRow},
        [&] {
            done = true;
            onMain = QBMainThread::isMainThread();
        },
        [&](const QBError& error) {
            // Also sets the flag, so that a failure ends the wait at once instead of running into
            // the deadline.
            ADD_FAILURE() << error.description().toStdString();
            done = true;
        });
    ASSERT_TRUE(QBTest::waitUntil([&] { return done; }, kCallDeadline));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(zhang->enterpriseCompany(), QStringLiteral("Acme"));
    EXPECT_EQ(zhang->position(), QStringLiteral("Engineer"));
    EXPECT_EQ(zhang->enterpriseDepartMent(), QStringLiteral("R&D"));
    EXPECT_EQ(zhang->headChecksum(), QStringLiteral("avatar/z"));
    EXPECT_EQ(zhang->address(), QStringLiteral("Road 1"));
    EXPECT_TRUE(zhang->quillaFlag());
    // The pinyin must follow the display name that the server's details produced, not the one the
    // contact was created with.
    EXPECT_EQ(zhang->pinyin(), QBString::qb_pinyin(zhang->displayName()));
    const Contact zhangRow = world->table().getContactModelWithEmail(zhang->account());
    EXPECT_EQ(zhangRow->enterpriseCompany(), QStringLiteral("Acme"));
    EXPECT_TRUE(zhangRow->quillaFlag());
    EXPECT_TRUE(world->searchTexts(zhang->account()).contains(QStringLiteral("Acme")));
    // Not cached: the detail changes nothing.
    EXPECT_TRUE(otherRow->enterpriseCompany().isNull());
    EXPECT_TRUE(world->table()
                    .getContactModelWithEmail(QStringLiteral("other@peer.example"))
                    ->enterpriseCompany()
                    .isNull());
}

TEST_F(QBContactManagerTest, PersonalSyncFailureReachesTheFailureBlock) {
    // Makes the server answer this path with an error code and a text.
    addBehavior(
        QJsonObject{{"path", "user/contacts"}, {"mode", "code"}, {"code", 9}, {"error", "no way"}});
    QBError failed;
    bool done = false;
    // The manager is a temporary that is gone at the end of this statement, yet the failure still
    // has to be delivered.
    world->manager().updatePersonalContacts(
        {QBContactModel::contactWithEmail(QStringLiteral("x@peer.example"), {})},
        [&] { done = true; },
        [&](const QBError& error) {
            failed = error;
            done = true;
        });
    ASSERT_TRUE(QBTest::waitUntil([&] { return done; }, kCallDeadline));
    // The server's 9 doesn't appear as the code; its text is what reaches the caller.
    EXPECT_EQ(failed.code(), 0);
    EXPECT_EQ(failed.text(), QStringLiteral("no way"));

    // Without a server client the failure still arrives, on the main thread.
    World offline(kOwner);
    // Cleared again, or the wait below would end on the result of the first half.
    done = false;
    offline.manager().updatePersonalContacts({}, nullptr, [&](const QBError& error) {
        // Becomes true only for the right code on the main thread; otherwise the wait times out
        // and the test fails. The empty list and null success block show that neither is needed to
        // get the failure.
        done = QBMainThread::isMainThread() && error.code() == QBContactManager::kNoServerCode;
    });
    EXPECT_TRUE(QBTest::waitUntil([&] { return done; }, kCallDeadline));
}

TEST_F(QBContactManagerTest, DetailFetchTakesTheDepartmentFromTheLocalDirectory) {
    // The details hold no department, so the one expected later can't have come from the server.
    seedStack(json(R"({"mailboxes": {"zhang@peer.example": {"name": "张三", "real_name": "张 三",
                      "com": "Acme", "ts": 100}}})"));
    // Uses the world's own database, the one its managers work on.
    QBDepartmentTable departments(world->context.database);
    QBBranchInfo branch;
    branch.setBranchId(QStringLiteral("7"));
    branch.setName(QStringLiteral("研发部"));
    branch.setParentId(QStringLiteral("0"));
    ASSERT_TRUE(departments.updateBranchWithBranchList({branch}));
    // Ties the person to branch 7 by address; the department name is found by going from the
    // address to the branch id and on to the branch's name.
    QBBranchEmplyoeeInfo link;
    link.setBranch_id(QStringLiteral("7"));
    link.setEmail(QStringLiteral("zhang@peer.example"));
    ASSERT_TRUE(departments.updateBranchEmployeeWithBranchEmplyoeeList({link}));

    QBContactManager manager = world->manager();
    Contact zhang = manager.getOrCreateContactWithEmail(QStringLiteral("zhang@peer.example"), {});
    bool done = false;
    QString company;
    manager.synNewPersonalContactWithEmail(
        zhang->account(),
        [&](const QBContactDetailInfoConfig& config) {
            // Copied out inside the callback, because the config is passed by reference and may
            // not outlive it.
            company = config.company();
            done = true;
        },
        [&](const QBError& error) {
            ADD_FAILURE() << error.description().toStdString();
            done = true;
        });
    ASSERT_TRUE(QBTest::waitUntil([&] { return done; }, kCallDeadline));
    EXPECT_EQ(company, QStringLiteral("Acme"));
    // The server's "name" becomes the nickname and "real_name" the enterprise name; the two differ
    // by a space so that a mix-up shows.
    EXPECT_EQ(zhang->quillaNickName(), QStringLiteral("张三"));
    EXPECT_EQ(zhang->enterpriseUserName(), QStringLiteral("张 三"));
    EXPECT_EQ(zhang->enterpriseDepartMent(), QStringLiteral("研发部"));
    EXPECT_EQ(world->table().getContactModelWithEmail(zhang->account())->enterpriseDepartMent(),
              QStringLiteral("研发部"));
    const QJsonObject request = lastRequest(QBContactEndpoints::kNewGetUserPath);
    EXPECT_EQ(request["keys"].toObject()["e"].toString(), kOwner);
    EXPECT_EQ(request["keys"].toObject()["user"].toString(), zhang->account());
}

TEST_F(QBContactManagerTest, ContactsOfADomain) {
    QBContactManager manager = world->manager();
    manager.getOrCreateContactWithEmail(QStringLiteral("a@peer.example"), {});
    manager.getOrCreateContactWithEmail(QStringLiteral("b@PEER.example"), {});
    manager.getOrCreateContactWithEmail(QStringLiteral("c@other.example"), {});
    // The address entered with an upper-case domain counts too, so the result is two.
    EXPECT_EQ(manager.getContactsWithDomain(QStringLiteral("peer.example")).size(), 2);
    // An underscore stands for any one character in an SQL LIKE pattern, and "p_er" would then
    // match "peer". No hits means it is taken literally.
    EXPECT_EQ(manager.getContactsWithDomain(QStringLiteral("p_er.example")).size(), 0);
}

}  // namespace
