/*
 * Stores one fixed directory reply for a test account, lets QBEnterpriseAddressManager build its
 * branch tree from it, and compares the result with hand-worked expectations. Builds are
 * asynchronous: a test starts one, waits until the completion has set a flag, and then reads the
 * returned roots or the lookup maps kept by the manager. The fixture stores the reply before
 * handing the account to the tree, so a build started by a test finds data. Helpers flatten nodes
 * and contacts into string lists, which lets one comparison check both membership and order. The
 * last tests rebuild, switch accounts during a build, and read while builds and syncs are running.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

#include "contacts/QBContactTestPeople.h"
#include "contacts/QBContactTestWorld.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "contacts/QBEnterpriseManager.h"
#include "foundation/QBMainThread.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"

namespace {

using World = QBContactTestWorld;
using Node = QBEnterpriseAddressManager::Node;
using Nodes = QBEnterpriseAddressManager::Nodes;
// Upper bound given to each wait on a build in this file.
constexpr std::chrono::seconds kDeadline{30};

// Listed in this order: B (sort 2), A (sort 1) with employees, then its sub-branches A1 (sort 5)
// and A2 (sort 3), an empty A-empty with a branch below it, C1 before its parent C (null sort,
// read as 1), and A1a below A1. "shared" sits in A1 and A2; "nobody" has no contact; B's
// "li@quill.example" is stored under the operator's own domain.
const char* kDirectory = R"({"result": 1, "name": "Tree Co", "ts": 10,
    "deps": [{"i": "10", "n": "B", "p": "0", "s": 2, "cnt": 3},
             {"i": "20", "n": "A", "p": "0", "s": 1, "cnt": 2},
             {"i": "21", "n": "A1", "p": "20", "s": 5, "cnt": 2},
             {"i": "22", "n": "A2", "p": "20", "s": 3, "cnt": 1},
             {"i": "23", "n": "A-empty", "p": "20", "s": 0, "cnt": 0},
             {"i": "24", "n": "below empty", "p": "23", "s": 1, "cnt": 1},
             {"i": "31", "n": "C1", "p": "30", "s": 1, "cnt": 1},
             {"i": "30", "n": "C", "p": "0", "s": null, "cnt": 1},
             {"i": "211", "n": "A1a", "p": "21", "s": 1, "cnt": 1}],
    "users": [{"e": "b1@corp.example", "n": "b1"}, {"e": "a1@corp.example", "n": "a1"},
              {"e": "a2@corp.example", "n": "a2"}, {"e": "a11@corp.example", "n": "a11"},
              {"e": "shared@corp.example", "n": "shared"}, {"e": "x@corp.example", "n": "x"},
              {"e": "c11@corp.example", "n": "c11"}, {"e": "c1@corp.example", "n": "c1"},
              {"e": "deep@corp.example", "n": "deep"}, {"e": "li@quillmail.example", "n": "li"}],
    "rels": [{"b": "10", "u": "b1@corp.example", "l": true},
             {"b": "10", "u": "nobody@corp.example"},
             {"b": "10", "u": "li@quill.example"},
             {"b": "20", "u": "a1@corp.example"}, {"b": "20", "u": "a2@corp.example"},
             {"b": "21", "u": "a11@corp.example"}, {"b": "21", "u": "shared@corp.example"},
             {"b": "22", "u": "shared@corp.example"},
             {"b": "24", "u": "x@corp.example"},
             {"b": "31", "u": "c11@corp.example"}, {"b": "30", "u": "c1@corp.example"},
             {"b": "211", "u": "deep@corp.example"}]})";

// Parses the text anew on each call, so SetUp and the syncing thread further down each store their
// own response object with identical content.
QBEnterpriseSyncResponse directoryReply() {
    return QBEnterpriseSyncResponse(QJsonDocument::fromJson(QByteArray(kDirectory)).object());
}

// "B" for a branch node (placeholders "?"), "email" for an employee node.
QString label(const Node& node) {
    // A branch node may lack its info, so that is checked first. An employee node must have one,
    // because it is dereferenced unchecked.
    if (node->isBranch()) {
        return node->branchInfo() ? node->branchInfo()->name() : QStringLiteral("?");
    }
    return node->emplyoeeInfo()->email();
}

// Keeps the order and any duplicates, so sibling order can be compared directly.
QStringList labels(const Nodes& nodes) {
    QStringList out;
    for (const Node& node : nodes) {
        out.append(label(node));
    }
    return out;
}

// Searches only the given list, not the levels below, and returns the first match or null. Deeper
// nodes are reached by chaining calls through nodes().
Node child(const Nodes& nodes, const QString& name) {
    for (const Node& node : nodes) {
        if (label(node) == name) {
            return node;
        }
    }
    return nullptr;
}

// Keeps duplicates, so a person found through two branches shows up twice.
QStringList addresses(const QBEnterpriseAddressManager::Contacts& contacts) {
    QStringList out;
    for (const auto& contact : contacts) {
        out.append(contact->account());
    }
    return out;
}

// Each test gets its own world and tree, so account switches and rebuilds in one test don't reach
// the next.
class QBDirectoryTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<World>(kMe);
        ASSERT_TRUE(QBEnterpriseManager::create(world->account, world->context)
                        ->storeSyncResponse(directoryReply()));
        // The resolver ignores which account it is asked about and always answers with this
        // world's context.
        tree = std::make_unique<QBEnterpriseAddressManager>(
            [this](const QBAccount&) { return world->context; });
        tree->setAccount(world->account);
    }

    // Turns the asynchronous build into a blocking call. The completion writes to locals by
    // reference, so the wait has to come before the return; it also checks that the completion
    // arrives on the main thread.
    Nodes fetch() {
        bool done = false;
        Nodes roots;
        tree->asyncFetchData([&](Nodes result) {
            EXPECT_TRUE(QBMainThread::isMainThread());
            roots = std::move(result);
            done = true;
        });
        EXPECT_TRUE(QBTest::waitUntil([&] { return done; }, kDeadline));
        return roots;
    }

    std::unique_ptr<World> world;
    // Declared after world and so destroyed before it, since the resolver passed to the tree reads
    // world.
    std::unique_ptr<QBEnterpriseAddressManager> tree;
};

TEST_F(QBDirectoryTreeTest, BranchesAreOrderedBySortValueAndEmptyOnesLeftOut) {
    const Nodes roots = fetch();
    // A and C both rank as 1 and keep their listed order, A before C; B follows with 2.
    EXPECT_EQ(labels(roots), (QStringList{"A", "C", "B"}));
    const Node a = child(roots, "A");
    ASSERT_TRUE(a);
    // A came before its sub-branches: its employees first, then A2 (3) and A1 (5); A-empty and
    // everything below it are missing.
    EXPECT_EQ(labels(*a->nodes()), (QStringList{"a1@corp.example", "a2@corp.example", "A2", "A1"}));
    // Employees stay in the order of the relations, and the sub-branch A1a follows them because A1
    // was listed before it.
    const Node a1 = child(*a->nodes(), "A1");
    EXPECT_EQ(labels(*a1->nodes()),
              (QStringList{"a11@corp.example", "shared@corp.example", "A1a"}));
    // C1 came before C: C's own employee is added after the sub-branch.
    const Node c = child(roots, "C");
    EXPECT_EQ(labels(*c->nodes()), (QStringList{"C1", "c1@corp.example"}));
    // The null sort is held as kNullSortId, and that value is what places C level with A and ahead
    // of B.
    EXPECT_EQ(c->branchInfo()->sortId(), QBEnterpriseSyncBranchItem::kNullSortId);

    const Node b = child(roots, "B");
    ASSERT_EQ(b->nodes()->size(), 3);
    // A relation without a matching contact still yields an employee node, in its listed place
    // between b1 and li, but with a null contact.
    const Node nobody = b->nodes()->at(1);
    EXPECT_FALSE(nobody->isBranch());
    EXPECT_EQ(nobody->contactModel(), nullptr);
    const Node li = b->nodes()->at(2);
    ASSERT_NE(li->contactModel(), nullptr);
    EXPECT_EQ(li->contactModel()->account(), QStringLiteral("li@quillmail.example"));
    const Node b1 = b->nodes()->at(0);
    EXPECT_EQ(b1->parentId(), QStringLiteral("10"));
    EXPECT_TRUE(b1->emplyoeeInfo()->isLeader());
    EXPECT_EQ(b1->contactModel()->enterpriseUserName(), QStringLiteral("b1"));
    // Employee nodes have no child list at all, unlike a branch, whose list is dereferenced above.
    EXPECT_FALSE(b1->nodes().has_value());

    const auto children = tree->childDict();
    // The map keeps ids in listed order, not sorted order: 21 precedes 22 here although A2 (3)
    // comes before A1 (5) in the tree.
    EXPECT_EQ(children.value("0"), (QStringList{"10", "20", "30"}));
    EXPECT_EQ(children.value("20"), (QStringList{"21", "22"}));
    EXPECT_FALSE(children.value("20").contains("23"));
    // The branch below the empty one is built, under a placeholder that no root leads to.
    EXPECT_EQ(children.value("23"), QStringList{"24"});
    EXPECT_EQ(tree->parentDict().value("31"), QStringList{"30"});
}

// Passes branches straight to the trimming step, so the sort values can vary without storing a new
// directory for each case.
TEST_F(QBDirectoryTreeTest, SortValuesOrderSiblingsStably) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, qint64>> siblings;
        QStringList expected;
    };
    const Case cases[] = {
        {"ascending", {{"x", 2}, {"y", 1}}, {"y", "x"}},
        {"equal values keep their order", {{"x", 1}, {"y", 1}, {"z", 0}}, {"z", "x", "y"}},
        {"negative first", {{"x", 3}, {"y", -1}, {"z", 3}}, {"y", "x", "z"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        QList<QBBranchInfo> branches;
        for (const auto& [name, sort] : test.siblings) {
            QBBranchInfo branch;
            branch.setBranchId(QLatin1String(name));
            branch.setName(QLatin1String(name));
            branch.setParentId(QStringLiteral("0"));
            branch.setSortId(sort);
            // These ids have no employees in the stored directory. The count is set above zero
            // because a branch with none, like A-empty, is left out of the tree.
            branch.setEmplyoeesCnt(1);
            branches.append(branch);
        }
        bool done = false;
        Nodes roots;
        tree->asyncTrimEnterpriseBranchs(branches, [&](Nodes result) {
            roots = std::move(result);
            done = true;
        });
        ASSERT_TRUE(QBTest::waitUntil([&] { return done; }, kDeadline));
        EXPECT_EQ(labels(roots), test.expected);
    }
}

TEST_F(QBDirectoryTreeTest, EveryoneBelowABranchAndTheBranchesAboveANode) {
    const Nodes roots = fetch();
    struct ChildrenCase {
        const char* branch;
        QStringList expected;
    };
    // The branch's own employees are not part of the result: 20 gives neither a1 nor a2, and 30
    // gives only c11. Deeper branches come first, so deep (211) precedes the people of 21, and
    // shared appears once for 21 and once for 22. A leaf and an unknown id both give an empty
    // list.
    const ChildrenCase children[] = {
        {"20",
         {"deep@corp.example", "a11@corp.example", "shared@corp.example", "shared@corp.example"}},
        {"21", {"deep@corp.example"}},
        {"211", {}},
        {"30", {"c11@corp.example"}},
        {"10", {}},
        {"unknown", {}},
    };
    for (const ChildrenCase& test : children) {
        SCOPED_TRACE(test.branch);
        EXPECT_EQ(addresses(tree->fetchAllChildrenContact(QLatin1String(test.branch))),
                  test.expected);
    }

    struct ParentsCase {
        const char* branch;
        std::optional<QStringList> expected;
    };
    // Parents run from the nearest upwards, so 211 gives 21 and then 20. A top-level branch and an
    // unknown id both give nullopt, not an empty list. For 24 the climb ends at the left-out
    // branch 23 and does not go on to 20.
    const ParentsCase parents[] = {
        {"20", std::nullopt},      {"21", QStringList{"20"}}, {"211", QStringList{"21", "20"}},
        {"31", QStringList{"30"}}, {"24", QStringList{"23"}}, {"unknown", std::nullopt},
    };
    for (const ParentsCase& test : parents) {
        SCOPED_TRACE(test.branch);
        EXPECT_EQ(tree->fetchParentsWithChildId(QLatin1String(test.branch)), test.expected);
    }

    const Node a = child(roots, "A");
    const Node deep =
        child(*child(*child(*a->nodes(), "A1")->nodes(), "A1a")->nodes(), "deep@corp.example");
    ASSERT_TRUE(deep);
    // For an employee the list starts with the branch it sits in; for a branch node it starts with
    // the parent, so A1 gives 20 and not itself. Here a top-level branch gives an empty list,
    // unlike the nullopt of the lookup by id.
    EXPECT_EQ(tree->fetchNodeAllParents(deep), (QStringList{"211", "21", "20"}));
    EXPECT_EQ(tree->fetchNodeAllParents(child(*a->nodes(), "a1@corp.example")), QStringList{"20"});
    EXPECT_EQ(tree->fetchNodeAllParents(child(*a->nodes(), "A1")), QStringList{"20"});
    EXPECT_EQ(tree->fetchNodeAllParents(a), QStringList());

    // Counts only the direct employees a11 and shared; deep belongs to 211.
    EXPECT_EQ(tree->fetchEnterpriseBranchEmployeeInfosByBranchId("21").size(), 2);
    EXPECT_EQ(tree->fetchContactWithEmail("li@quill.example")->account(),
              QStringLiteral("li@quillmail.example"));
}

TEST_F(QBDirectoryTreeTest, EachBuildReplacesTheMapsOfTheOneBefore) {
    const Nodes first = fetch();
    const auto nodes = tree->nodeDict();
    // One address maps to one node per branch it sits in, in the order of the relations: A1 (21),
    // then A2 (22).
    ASSERT_EQ(nodes.value("shared@corp.example").size(), 2);
    EXPECT_EQ(nodes.value("shared@corp.example")[0]->parentId(), QStringLiteral("21"));
    EXPECT_EQ(nodes.value("shared@corp.example")[1]->parentId(), QStringLiteral("22"));
    EXPECT_EQ(nodes.value("x@corp.example").size(), 1);

    const Nodes second = fetch();
    const auto again = tree->nodeDict();
    // Still two after the second build; adding to the old map instead of replacing it would give
    // four.
    EXPECT_EQ(again.value("shared@corp.example").size(), 2);
    EXPECT_NE(again.value("a1@corp.example").first(), nodes.value("a1@corp.example").first());
    EXPECT_EQ(again.size(), nodes.size());
    EXPECT_EQ(tree->childDict().value("0"), (QStringList{"10", "20", "30"}));
    // Contacts are shared with the account's cache, not copied per build.
    EXPECT_EQ(child(second, "B")->nodes()->at(0)->contactModel(),
              child(first, "B")->nodes()->at(0)->contactModel());
}

TEST_F(QBDirectoryTreeTest, SwitchingTheAccountEmptiesTheMapsAndDropsABuildInFlight) {
    fetch();
    ASSERT_FALSE(tree->nodeDict().isEmpty());

    // Hold the account's directory, as a sync storing it would, so the build waits.
    const auto directory =
        QBEnterpriseManager::create(world->account, world->context)->directoryMutex();
    // Taken before the build starts, so the build cannot finish ahead of the account switch. It
    // must be released before the wait below, or the build would stay blocked until the deadline.
    directory->lock();
    bool done = false;
    // Starts with one null entry, so the later check for an empty list passes only if the
    // completion really assigned its result.
    Nodes roots{nullptr};
    tree->asyncFetchData([&](Nodes result) {
        roots = std::move(result);
        done = true;
    });
    World other(QStringLiteral("other@corp.example"));
    tree->setAccount(other.account);
    EXPECT_TRUE(tree->nodeDict().isEmpty());
    EXPECT_TRUE(tree->childDict().isEmpty());
    EXPECT_TRUE(tree->datas().isEmpty());
    directory->unlock();
    ASSERT_TRUE(QBTest::waitUntil([&] { return done; }, kDeadline));
    // The dropped build still calls its completion, with no roots, and does not refill the maps
    // that the switch emptied.
    EXPECT_TRUE(roots.isEmpty());
    EXPECT_TRUE(tree->nodeDict().isEmpty());

    // The other account's own (empty) directory.
    tree->setAccount(nullptr);
    // Reset so that the next wait is for this build. With a null account the completion must still
    // run and deliver no roots.
    done = false;
    tree->asyncFetchData([&](Nodes result) {
        roots = std::move(result);
        done = true;
    });
    ASSERT_TRUE(QBTest::waitUntil([&] { return done; }, kDeadline));
    EXPECT_TRUE(roots.isEmpty());
}

// Builds and syncs on the pool while the main thread reads the maps: no reader sees a
// half-built map (ThreadSanitizer checks the rest).
TEST_F(QBDirectoryTreeTest, BuildsSyncsAndReadersRunSideBySide) {
    constexpr int kBuilds = 8;
    std::atomic<int> finished{0};
    std::atomic<bool> stop{false};
    // Stores the same directory over and over, so the expected tree stays the same whichever sync
    // a build happens to read.
    std::thread syncing([&] {
        auto enterprise = QBEnterpriseManager::create(world->account, world->context);
        while (!stop.load()) {
            EXPECT_TRUE(enterprise->storeSyncResponse(directoryReply()));
        }
    });
    // All eight builds are started without waiting in between, and each one must deliver the
    // complete set of roots.
    for (int i = 0; i < kBuilds; ++i) {
        tree->asyncFetchData([&](Nodes roots) {
            EXPECT_EQ(labels(roots), (QStringList{"A", "C", "B"}));
            ++finished;
        });
    }
    const bool allDone = QBTest::waitUntil(
        [&] {
            const auto nodes = tree->nodeDict();
            // The maps may be empty until the first build is in; after that they must be complete.
            // The parent lookup is a separate call, so it also requires the parent map to be
            // filled once the node map is.
            if (!nodes.isEmpty()) {
                EXPECT_EQ(nodes.value("shared@corp.example").size(), 2);
                EXPECT_EQ(tree->fetchParentsWithChildId("211"), (QStringList{"21", "20"}));
            }
            (void)tree->fetchAllChildrenContact("20");
            return finished.load() == kBuilds;
        },
        kDeadline);
    // The thread must be stopped and joined on every path, since destroying a joinable std::thread
    // ends the process. That is why the outcome is kept in allDone and checked only after the
    // join.
    stop = true;
    syncing.join();
    EXPECT_TRUE(allDone);
}

}  // namespace
