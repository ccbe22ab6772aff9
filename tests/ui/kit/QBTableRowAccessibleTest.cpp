#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "support/QBAccessibleEventRecorder.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPageTabAccessible.h"
#include "ui/kit/QBTableViewDataSource.h"

namespace {

// A chat's row: its title and, for a branch, whether it is open.
class ChatCell : public QBBaseTableCellView {
public:
    explicit ChatCell(QWidget* parent = nullptr)
        : QBBaseTableCellView(parent), title(new QBLabel(this)) {}
    static QString identifier() { return QStringLiteral("ChatCell"); }
    std::optional<bool> expansionState() const override { return open; }
    void setOpen(std::optional<bool> now) {
        if (open != now) {
            open = now;
            noteExpansionChanged();
        }
    }
    QBLabel* title;
    std::optional<bool> open;

protected:
    void resizeEvent(QResizeEvent*) override { title->setGeometry(rect().adjusted(8, 0, -8, 0)); }
};

// Chats by id, in the order shown; with identities on, each row names its chat's id.
class ChatSource : public QBTableViewDataSource {
public:
    std::vector<int> ids;
    bool identities = true;
    std::vector<int> openBranches;

    static QString title(int id) { return QStringLiteral("Chat %1").arg(id); }
    int numberOfRowsInTableView(QBBaseTableView*) override { return static_cast<int>(ids.size()); }
    int heightOfRow(QBBaseTableView*, int) override { return kRowHeight; }
    QWidget* viewForRow(QBBaseTableView* table, int row) override {
        auto* cell = table->dequeueView<ChatCell>();
        const int id = ids[static_cast<size_t>(row)];
        cell->title->setText(title(id));
        cell->setOpen(std::find(openBranches.begin(), openBranches.end(), id) !=
                      openBranches.end());
        return cell;
    }
    QVariant identityOfRow(QBBaseTableView*, int row) override {
        return identities ? QVariant(ids[static_cast<size_t>(row)]) : QVariant();
    }
    int rowOf(int id) const {
        return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }

    static constexpr int kRowHeight = 30;
};

class QBTableRowAccessibleTest : public ::testing::TestWithParam<bool> {
protected:
    static constexpr int kRows = 8;

    void SetUp() override {
        for (int id = 0; id < kRows; ++id) {
            source.ids.push_back(id);
        }
        source.identities = GetParam();
        table = std::make_unique<QBBaseTableView>();
        table->setAccessibleName(QStringLiteral("Chats"));
        table->resize(300, ChatSource::kRowHeight * (kRows + 2));
        table->setDataSource(&source);
        ASSERT_TRUE(QBKitTest::showAndWait(table.get()));
        table->activateWindow();
        table->setFocus();
        ASSERT_TRUE(QBTest::waitUntil([&] { return table->hasFocus(); }));
    }

    QAccessibleInterface* rowNode(int row) const {
        return QAccessible::queryAccessibleInterface(table->rowViewAtRow(row));
    }
    // A screen reader browses the list: it holds each row's name from now on.
    void browse() {
        const auto [first, last] = table->rowsInViewport();
        for (int row = first; row <= last; ++row) {
            recorder.learn(table->rowViewAtRow(row));
        }
    }
    // Every row on screen: the name the reader holds, the name asked now and its place in the
    // list are its chat's.
    void expectRowsRead() {
        const auto [first, last] = table->rowsInViewport();
        ASSERT_GE(first, 0);
        for (int row = first; row <= last; ++row) {
            const QString expected = ChatSource::title(source.ids[static_cast<size_t>(row)]);
            QAccessibleInterface* node = rowNode(row);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->text(QAccessible::Name), expected) << row;
            EXPECT_EQ(recorder.clientName(table->rowViewAtRow(row)), expected) << row;
            ASSERT_NE(node->parent(), nullptr);
            EXPECT_EQ(node->parent()->indexOfChild(node), row - first) << row;
        }
    }
    // A message moves a chat to the top; the list keeps the open chat selected, wherever the
    // new order puts it (as the conversation list does).
    void moveToTop(int id) {
        const int open = source.ids[static_cast<size_t>(table->selectedRow())];
        source.ids.erase(source.ids.begin() + source.rowOf(id));
        source.ids.insert(source.ids.begin(), id);
        table->reloadData();
        table->selectRow(source.rowOf(open));
    }

    QBTest::QBAccessibleEventRecorder recorder;
    ChatSource source;
    std::unique_ptr<QBBaseTableView> table;
};

}  // namespace

// After a message moves a chat to the top, Home selects it and the reader is told the focus is
// on an object it names as that chat, first in the list, not another row's old text.
TEST_P(QBTableRowAccessibleTest, AfterAReSortHomeFocusesTheTopChatByItsOwnName) {
    QTest::keyClick(table.get(), Qt::Key_Down);
    QTest::keyClick(table.get(), Qt::Key_Down);
    ASSERT_EQ(table->selectedRow(), 1);
    browse();
    QBBaseTableRowView* openRow = table->rowViewAtRow(1);

    moveToTop(5);
    ASSERT_EQ(source.ids[2], 1);
    ASSERT_EQ(table->selectedRow(), 2);
    expectRowsRead();
    // The open chat is still where the reader's focus is.
    EXPECT_TRUE(rowNode(2)->state().focused);
    EXPECT_FALSE(rowNode(1)->state().focused);
    if (source.identities) {
        EXPECT_EQ(table->rowViewAtRow(2), openRow) << "the chat's object follows it";
    }

    recorder.clear();
    QTest::keyClick(table.get(), Qt::Key_Home);
    ASSERT_EQ(table->selectedRow(), 0);
    const auto* focus = recorder.last(QAccessible::Focus);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->object, table->rowViewAtRow(0));
    EXPECT_EQ(focus->name, ChatSource::title(5));
    EXPECT_EQ(focus->indexInParent, 0);
    EXPECT_TRUE(rowNode(0)->state().focused);
    EXPECT_TRUE(rowNode(0)->state().selected);
    expectRowsRead();

    // Moved again while the reader is on it: it still hears the top chat's name there.
    moveToTop(3);
    expectRowsRead();
    EXPECT_EQ(recorder.clientName(table->rowViewAtRow(table->selectedRow())), ChatSource::title(5));
}

// Rows put in and taken out: every row on screen keeps reading as its own chat, at its place.
TEST_P(QBTableRowAccessibleTest, NamesAndPlacesFollowRowsThroughInsertsAndRemovals) {
    struct Change {
        const char* what;
        std::function<void(ChatSource&, QBBaseTableView&)> apply;
    };
    const std::vector<Change> changes = {
        {"a chat put in at the top",
         [](ChatSource& s, QBBaseTableView& t) {
             s.ids.insert(s.ids.begin(), 100);
             t.insertRows(0);
         }},
        {"two put in between",
         [](ChatSource& s, QBBaseTableView& t) {
             s.ids.insert(s.ids.begin() + 3, {101, 102});
             t.insertRows(3, 2);
         }},
        {"the first taken out",
         [](ChatSource& s, QBBaseTableView& t) {
             s.ids.erase(s.ids.begin());
             t.removeRows(0);
         }},
        {"two in the middle taken out",
         [](ChatSource& s, QBBaseTableView& t) {
             s.ids.erase(s.ids.begin() + 2, s.ids.begin() + 4);
             t.removeRows(2, 2);
         }},
        {"a row's chat replaced",
         [](ChatSource& s, QBBaseTableView& t) {
             s.ids[1] = 103;
             t.reloadDataForRowIndexes({1});
         }},
        {"the order reversed",
         [](ChatSource& s, QBBaseTableView& t) {
             std::reverse(s.ids.begin(), s.ids.end());
             t.reloadData();
         }},
    };
    browse();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(source, *table);
        expectRowsRead();
    }
}

// A branch row reads as expandable, expanded or collapsed, and says so when it opens or closes.
TEST_P(QBTableRowAccessibleTest, ABranchRowSaysWhetherItIsOpen) {
    QAccessibleInterface* branch = rowNode(0);
    EXPECT_TRUE(branch->state().expandable);
    EXPECT_TRUE(branch->state().collapsed);
    EXPECT_FALSE(branch->state().expanded);

    recorder.clear();
    source.openBranches = {source.ids[0]};
    table->reloadDataForRowIndexes({0});
    EXPECT_TRUE(rowNode(0)->state().expanded);
    EXPECT_FALSE(rowNode(0)->state().collapsed);
    const auto* changed = recorder.last(QAccessible::StateChanged, table->rowViewAtRow(0));
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->changed.expanded);

    // Opened in place, without binding the row again.
    recorder.clear();
    dynamic_cast<ChatCell*>(table->viewAtRow(1))->setOpen(true);
    changed = recorder.last(QAccessible::StateChanged, table->rowViewAtRow(1));
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->changed.expanded);
    EXPECT_TRUE(rowNode(1)->state().expanded);

    // A row that opens nothing is no branch.
    dynamic_cast<ChatCell*>(table->viewAtRow(2))->setOpen(std::nullopt);
    EXPECT_FALSE(rowNode(2)->state().expandable);
}

INSTANTIATE_TEST_SUITE_P(ByIdentityAndByRow, QBTableRowAccessibleTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ByIdentity")
                                               : std::string("ByRowNumber");
                         });

// A strip's tab buttons read as page tabs, the current one selected; a change of the current
// tab is told, and pressing one accessibly clicks it.
TEST(QBPageTabAccessibleTest, TabsArePageTabsAndTheCurrentOneIsSelected) {
    QBTest::QBAccessibleEventRecorder recorder;
    QWidget strip;
    std::vector<QPushButton*> tabs;
    for (const char* name : {"Chats", "Contacts"}) {
        auto* tab = new QPushButton(&strip);
        QBPageTabAccessible::makePageTab(tab);
        tab->setAccessibleName(QString::fromLatin1(name));
        tabs.push_back(tab);
    }
    QBPageTabAccessible::setCurrent(tabs[0], true);
    ASSERT_TRUE(QBKitTest::showAndWait(&strip));

    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(tabs[0]);
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(tabs[1]);
    EXPECT_EQ(first->role(), QAccessible::PageTab);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Chats"));
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(second->state().selected);

    int clicks = 0;
    QObject::connect(tabs[1], &QAbstractButton::clicked, [&] {
        ++clicks;
        QBPageTabAccessible::setCurrent(tabs[0], false);
        QBPageTabAccessible::setCurrent(tabs[1], true);
    });
    ASSERT_NE(second->actionInterface(), nullptr);
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(second->state().selected);
    EXPECT_FALSE(first->state().selected);
    const auto* told = recorder.last(QAccessible::StateChanged, tabs[1]);
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->changed.selected);
    ASSERT_NE(recorder.last(QAccessible::StateChanged, tabs[0]), nullptr);
}
