#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

#include "support/QBTestSupport.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBTableViewDataSource.h"

namespace {

// A text cell whose label is placed by hand.
class TextCell : public QBBaseTableCellView {
public:
    explicit TextCell(QWidget* parent = nullptr)
        : QBBaseTableCellView(parent), label(new QLabel(this)) {}
    static QString identifier() { return QStringLiteral("TextCell"); }
    QLabel* label;
    // Set: the label is the part with a menu of its own (a message's bubble).
    bool labelHasMenu = false;
    QWidget* menuWidget() const override { return labelHasMenu ? label : nullptr; }

protected:
    void resizeEvent(QResizeEvent*) override { label->setGeometry(rect().adjusted(8, 0, -8, 0)); }
};

struct Counts {
    int heights = 0;
    int views = 0;
    int cellsMade = 0;
};

class TextSource : public QBTableViewDataSource {
public:
    std::vector<QString> texts;
    std::vector<int> heights;
    Counts counts;
    // Cells that fill their own background, as a message's does.
    bool opaqueCells = false;

    void fill(int rows) {
        texts.clear();
        heights.clear();
        for (int row = 0; row < rows; ++row) {
            texts.push_back(QStringLiteral("row %1").arg(row));
            heights.push_back(20 + row % 3 * 10);
        }
    }
    int numberOfRowsInTableView(QBBaseTableView*) override {
        return static_cast<int>(texts.size());
    }
    int heightOfRow(QBBaseTableView*, int row) override {
        ++counts.heights;
        return heights[static_cast<size_t>(row)];
    }
    QWidget* viewForRow(QBBaseTableView* table, int row) override {
        ++counts.views;
        auto* cell = table->makeView<TextCell>(TextCell::identifier());
        if (cell == nullptr) {
            ++counts.cellsMade;
            cell = new TextCell;
            QBBaseTableView::setViewIdentifier(cell, TextCell::identifier());
        }
        cell->label->setText(texts[static_cast<size_t>(row)]);
        cell->setAutoFillBackground(opaqueCells);
        return cell;
    }
};

QString textAt(QBBaseTableView& table, int row) {
    auto* cell = dynamic_cast<TextCell*>(table.viewAtRow(row));
    return cell != nullptr ? cell->label->text() : QString();
}

class QBBaseTableViewTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 300;
    // Rows are at least 20 px: a viewport shows at most this many, part rows included.
    static constexpr int kMaxVisible = kHeight / 20 + 1;
    static constexpr int kMargin = 4;

    void SetUp() override {
        table = std::make_unique<QBBaseTableView>();
        table->resize(kWidth, kHeight);
    }

    void show(int rows) {
        source.fill(rows);
        table->setDataSource(&source);
        table->show();
        QCoreApplication::processEvents();
    }

    // Gives the table the keys and moves its selection to the second row with them.
    ::testing::AssertionResult arrowToSecondRow() {
        table->activateWindow();
        table->setFocus();
        if (!QBTest::waitUntil([&] { return table->hasFocus(); })) {
            return ::testing::AssertionFailure() << "the table never got the keys";
        }
        QTest::keyClick(table.get(), Qt::Key_Down);
        QTest::keyClick(table.get(), Qt::Key_Down);
        if (table->selectedRow() != 1) {
            return ::testing::AssertionFailure() << "selected " << table->selectedRow();
        }
        return ::testing::AssertionSuccess();
    }

    // Every row with views shows its own text where its rectangle says.
    void expectRowsConsistent() {
        const auto [first, last] = table->rowsInViewport();
        ASSERT_GE(first, 0);
        const int offset = table->verticalScrollBar()->value();
        for (int row = first; row <= last; ++row) {
            ASSERT_EQ(textAt(*table, row), source.texts[static_cast<size_t>(row)]) << row;
            const QRect expected = table->rectOfRow(row).translated(0, -offset);
            ASSERT_EQ(table->rowViewAtRow(row)->geometry(), expected) << row;
        }
        EXPECT_LE(table->rectOfRow(first).top(), offset);
        EXPECT_GE(table->rectOfRow(last).bottom() + 1,
                  qMin<qint64>(offset + table->viewport()->height(),
                               table->rectOfRow(source.texts.size() - 1).bottom() + 1));
    }

    TextSource source;
    std::unique_ptr<QBBaseTableView> table;
};

TEST_F(QBBaseTableViewTest, ReusesRowViewsWhileScrollingThroughManyRows) {
    show(100000);
    EXPECT_EQ(source.counts.heights, 100000);
    QScrollBar* bar = table->verticalScrollBar();
    int steps = 0;
    // Page steps, odd small steps and jumps, all the way down and back.
    for (int value = 0; value < bar->maximum();
         value += (steps % 5 == 0 ? 7 : bar->pageStep()) * (1 + steps % 50 / 49 * 400)) {
        bar->setValue(value);
        ++steps;
        ASSERT_LE(table->rowViewCount(), kMaxVisible + kMargin) << "at " << value;
        if (steps % 97 == 0) {
            ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
        }
    }
    bar->setValue(bar->maximum());
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
    EXPECT_EQ(table->rowsInViewport().second, 99999);
    bar->setValue(0);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
    EXPECT_LE(table->rowViewCount(), kMaxVisible + kMargin);
    EXPECT_LE(source.counts.cellsMade, kMaxVisible + kMargin);
    // Heights were asked once, when the data was loaded.
    EXPECT_EQ(source.counts.heights, 100000);
}

// A screen reader reads a list's items in the order of the viewport's children.
TEST_F(QBBaseTableViewTest, RowViewsStandInRowOrderAmongTheViewportsChildren) {
    show(200);
    QScrollBar* bar = table->verticalScrollBar();
    struct Case {
        const char* name;
        int value;
    };
    const Case cases[] = {
        {"after a step down", 45},
        {"after a page down", 45 + bar->pageStep()},
        {"after a jump", 3000},
        {"back up a little", 2950},
        {"at the bottom", bar->maximum()},
        {"at the top", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.value);
        QStringList texts;
        for (QObject* child : table->viewport()->children()) {
            auto* rowView = qobject_cast<QBBaseTableRowView*>(child);
            auto* cell =
                rowView != nullptr ? dynamic_cast<TextCell*>(rowView->cellView()) : nullptr;
            if (cell != nullptr && table->viewport()->rect().intersects(rowView->geometry())) {
                texts << cell->label->text();
            }
        }
        const auto [first, last] = table->rowsInViewport();
        QStringList expected;
        for (int row = first; row <= last; ++row) {
            expected << source.texts[static_cast<size_t>(row)];
        }
        EXPECT_EQ(texts, expected);
    }
    table->reloadData();
    QStringList afterReload;
    for (QObject* child : table->viewport()->children()) {
        auto* rowView = qobject_cast<QBBaseTableRowView*>(child);
        if (rowView != nullptr && table->viewport()->rect().intersects(rowView->geometry())) {
            afterReload << dynamic_cast<TextCell*>(rowView->cellView())->label->text();
        }
    }
    EXPECT_EQ(afterReload.value(0), source.texts[0]);
    EXPECT_EQ(afterReload.size(), table->rowsInViewport().second + 1);
    for (int i = 1; i < afterReload.size(); ++i) {
        EXPECT_EQ(afterReload[i], source.texts[static_cast<size_t>(i)]);
    }
}

TEST_F(QBBaseTableViewTest, KeepsHeightsUntilToldRowsChanged) {
    show(1000);
    source.counts = {};
    table->verticalScrollBar()->setValue(5000);
    table->verticalScrollBar()->setValue(0);
    EXPECT_EQ(source.counts.heights, 0);
    source.counts = {};

    source.heights[3] = 90;
    EXPECT_EQ(table->rectOfRow(4).top(), 20 + 30 + 40 + 20);  // the old height still counts
    table->noteHeightOfRowsWithIndexesChanged({3});
    EXPECT_EQ(source.counts.heights, 1);
    EXPECT_EQ(source.counts.views, 0);
    EXPECT_EQ(table->rectOfRow(4).top(), 20 + 30 + 40 + 90);
    EXPECT_EQ(table->rowViewAtRow(3)->height(), 90);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());

    source.fill(500);
    table->reloadData();
    EXPECT_EQ(source.counts.heights, 1 + 500);
    EXPECT_EQ(table->numberOfRows(), 500);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
}

TEST_F(QBBaseTableViewTest, MeasuresEstimatedRowsOnlyAsTheyComeIntoView) {
    table->setEstimatedRowHeight(25);
    show(100000);
    EXPECT_LE(source.counts.heights, 2 * kMaxVisible);
    table->verticalScrollBar()->setValue(25 * 50000);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
    // Scrolling up into rows not yet measured keeps the rows on screen in place.
    const int row = table->rowsInViewport().first + 1;
    const int y = table->rowViewAtRow(row)->y();
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() - 100);
    EXPECT_EQ(table->rowViewAtRow(row)->y(), y + 100);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
    EXPECT_LE(source.counts.heights, 60);
}

// A table that keeps its bottom (a chat's), scrolled to it, stays there when the last row grows
// as it is reloaded or measured again, and when its viewport gets lower; one that does not keeps
// its first row on screen in place.
TEST_F(QBBaseTableViewTest, ATableThatKeepsItsBottomStaysAtItWhenRowsGrowOrItsViewportShrinks) {
    const auto lastRowOnScreen = [&] {
        const int last = table->numberOfRows() - 1;
        const int offset = table->verticalScrollBar()->value();
        return table->rectOfRow(last).bottom() - offset < table->viewport()->height();
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"reloaded taller",
         [&] {
             source.heights.back() += 60;
             table->reloadDataForRowIndexes({table->numberOfRows() - 1});
         }},
        {"measured taller",
         [&] {
             source.heights.back() += 60;
             table->noteHeightOfRowsWithIndexesChanged({table->numberOfRows() - 1});
         }},
        {"every row measured again", [&] { table->markAllRowsEstimated(); }},
        {"viewport lower", [&] { table->resize(kWidth, kHeight - 90); }},
    };
    for (const bool keeps : {true, false}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message() << change.what << (keeps ? " kept" : " not kept"));
            table = std::make_unique<QBBaseTableView>();
            table->resize(kWidth, kHeight);
            table->setEstimatedRowHeight(25);
            table->setKeepsBottom(keeps);
            show(60);
            table->scrollToBottom();
            ASSERT_TRUE(lastRowOnScreen());
            const int firstRow = table->rowsInViewport().first;
            const int firstY = table->rowViewAtRow(firstRow)->y();
            change.apply();
            QCoreApplication::processEvents();
            if (keeps) {
                EXPECT_TRUE(table->isScrolledToBottom());
                EXPECT_TRUE(lastRowOnScreen());
            } else if (table->rowViewAtRow(firstRow) != nullptr) {
                EXPECT_EQ(table->rowViewAtRow(firstRow)->y(), firstY);
            }
            ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
        }
    }
}

TEST_F(QBBaseTableViewTest, InsertsRemovesAndReloadsSingleRows) {
    show(50);
    QWidget* firstCell = table->viewAtRow(0);
    QWidget* lastCell = table->viewAtRow(3);
    source.counts = {};

    source.texts.insert(source.texts.begin() + 2, QStringLiteral("inserted"));
    source.heights.insert(source.heights.begin() + 2, 50);
    table->insertRows(2);
    EXPECT_EQ(source.counts.heights, 1);
    EXPECT_EQ(textAt(*table, 2), QStringLiteral("inserted"));
    EXPECT_EQ(table->viewAtRow(0), firstCell);
    EXPECT_EQ(table->viewAtRow(4), lastCell);  // moved down, not rebuilt
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());

    source.counts = {};
    source.texts.erase(source.texts.begin() + 1);
    source.heights.erase(source.heights.begin() + 1);
    table->removeRows(1);
    EXPECT_EQ(source.counts.heights, 0);
    EXPECT_EQ(table->viewAtRow(0), firstCell);
    EXPECT_EQ(table->viewAtRow(3), lastCell);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());

    source.counts = {};
    source.texts[2] = QStringLiteral("reloaded");
    source.heights[2] = 60;
    table->reloadDataForRowIndexes({2});
    EXPECT_EQ(source.counts.heights, 1);
    EXPECT_EQ(source.counts.views, 1);
    EXPECT_EQ(source.counts.cellsMade, 0);
    EXPECT_EQ(textAt(*table, 2), QStringLiteral("reloaded"));
    EXPECT_EQ(table->viewAtRow(3), lastCell);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
}

TEST_F(QBBaseTableViewTest, KeepsScrollPositionOnInsertAbove) {
    show(2000);
    table->verticalScrollBar()->setValue(10005);
    const int row = table->rowAtPoint(QPoint(0, 0)) + 1;
    const QString text = textAt(*table, row);
    const int y = table->rowViewAtRow(row)->y();
    QWidget* cell = table->viewAtRow(row);

    for (int at : {0, row - 3}) {
        source.texts.insert(source.texts.begin() + at, QStringLiteral("new %1").arg(at));
        source.heights.insert(source.heights.begin() + at, 45);
        table->insertRows(at);
    }
    const int moved = row + 2;
    EXPECT_EQ(textAt(*table, moved), text);
    EXPECT_EQ(table->viewAtRow(moved), cell);
    EXPECT_EQ(table->rowViewAtRow(moved)->y(), y);
    EXPECT_EQ(table->verticalScrollBar()->value(), 10005 + 90);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());

    // Removing rows above keeps it in place as well.
    source.texts.erase(source.texts.begin());
    source.heights.erase(source.heights.begin());
    table->removeRows(0);
    EXPECT_EQ(table->rowViewAtRow(moved - 1)->y(), y);
    EXPECT_EQ(textAt(*table, moved - 1), text);

    // At the very top a row inserted at the top is shown.
    table->verticalScrollBar()->setValue(0);
    source.texts.insert(source.texts.begin(), QStringLiteral("top"));
    source.heights.insert(source.heights.begin(), 20);
    table->insertRows(0);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    EXPECT_EQ(textAt(*table, 0), QStringLiteral("top"));
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
}

TEST_F(QBBaseTableViewTest, ScrollsARowToTheTopThroughRowsNotYetMeasured) {
    table->setEstimatedRowHeight(60);
    show(2000);
    table->scrollRowToTop(700);
    EXPECT_FALSE(table->isRowHeightEstimated(700));
    EXPECT_EQ(table->verticalScrollBar()->value(), table->rectOfRow(700).top());
    EXPECT_EQ(table->rowAtPoint(QPoint(0, 0)), 700);
    // Near the end it goes as far as the content allows.
    table->scrollRowToTop(1999);
    EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
}

TEST_F(QBBaseTableViewTest, AJumpToTheTopShowsTheTopThoughItsRowsWereEstimated) {
    table->setEstimatedRowHeight(10);
    show(30);
    table->verticalScrollBar()->setValue(0);
    // An older page in front, estimated far too short.
    for (int i = 0; i < 20; ++i) {
        source.texts.insert(source.texts.begin(), QStringLiteral("older %1").arg(i));
        source.heights.insert(source.heights.begin(), 40);
    }
    table->insertRowsAbove(20);
    ASSERT_EQ(table->rowAtPoint(QPoint(0, 0)), 20);
    // A small step up keeps what is on screen in place while the rows above are measured.
    const int y = table->rowViewAtRow(20)->y();
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() - 5);
    EXPECT_EQ(table->rowViewAtRow(20)->y(), y + 5);
    // A jump to the top (the scroll bar dragged there) shows the top.
    table->verticalScrollBar()->setValue(0);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    EXPECT_EQ(table->rowAtPoint(QPoint(0, 0)), 0);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
}

TEST_F(QBBaseTableViewTest, RowsPutInFrontAtTheVeryTopStayAboveWhatIsShown) {
    show(30);
    table->verticalScrollBar()->setValue(0);
    QWidget* firstCell = table->viewAtRow(0);
    const int y = table->rowViewAtRow(0)->y();
    for (int i = 0; i < 10; ++i) {
        source.texts.insert(source.texts.begin(), QStringLiteral("older %1").arg(i));
        source.heights.insert(source.heights.begin(), 25);
    }
    table->insertRowsAbove(10);
    // The row that was first is still where it was, with its cell; the page is above it.
    EXPECT_EQ(textAt(*table, 10), QStringLiteral("row 0"));
    EXPECT_EQ(table->viewAtRow(10), firstCell);
    EXPECT_EQ(table->rowViewAtRow(10)->y(), y);
    EXPECT_EQ(table->verticalScrollBar()->value(), 250);
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
    // Scrolling up shows them.
    table->verticalScrollBar()->setValue(0);
    EXPECT_EQ(textAt(*table, 0), QStringLiteral("older 9"));
    ASSERT_NO_FATAL_FAILURE(expectRowsConsistent());
}

TEST_F(QBBaseTableViewTest, DropsSpareRowsWithTheirCellsWhenRowsShrink) {
    // A full viewport of rows, then one row: the spares beyond the pool's limit go, each row
    // view with the cell inside it, whichever of the two the pool lists first.
    for (int round = 0; round < 3; ++round) {
        show(200);
        source.fill(1);
        table->reloadData();
        QCoreApplication::processEvents();
        EXPECT_EQ(table->numberOfRows(), 1);
        EXPECT_EQ(textAt(*table, 0), QStringLiteral("row 0"));
        EXPECT_LE(table->rowViewCount(), 1 + kMargin + 1);
    }
}

struct Click {
    int row;
    bool right;
    int selectedThen;
};

class RecordingDelegate : public ExtendedTableViewDelegate {
public:
    std::vector<Click> clicks;
    void tableViewDidClickedRow(QBBaseTableView* table, int row) override {
        clicks.push_back({row, false, table->selectedRow()});
    }
    void tableViewDidRightClickedRow(QBBaseTableView* table, int row) override {
        clicks.push_back({row, true, table->selectedRow()});
    }
    std::vector<int> activated;
    void tableViewDidActivateRow(QBBaseTableView*, int row) override { activated.push_back(row); }
};

// Counts the menu requests a widget gets, with where they point.
class MenuRequests : public QObject {
public:
    std::vector<QContextMenuEvent::Reason> reasons;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) {
            reasons.push_back(static_cast<QContextMenuEvent*>(event)->reason());
            event->accept();
            return true;
        }
        return false;
    }
};

TEST_F(QBBaseTableViewTest, ReportsClicksWithTheRowUnderThePointer) {
    show(8);  // 8 rows end at 230 px, above the bottom of the viewport
    RecordingDelegate delegate;
    table->setExtendedDelegate(&delegate);
    struct Case {
        Qt::MouseButton button;
        int y;
        int row;  // -1: nothing reported
        int selected;
    };
    const Case cases[] = {
        {Qt::LeftButton, 25, 1, 1},     // row 1 spans 20..50
        {Qt::LeftButton, 95, 3, 3},     // row 3 spans 90..110
        {Qt::RightButton, 55, 2, 3},    // a right click leaves the selection
        {Qt::LeftButton, 250, -1, -1},  // below the last row: nothing reported, selection cleared
        {Qt::RightButton, 280, -1, -1},
    };
    for (const Case& c : cases) {
        delegate.clicks.clear();
        QTest::mouseClick(table->viewport(), c.button, {}, QPoint(100, c.y));
        EXPECT_EQ(table->selectedRow(), c.selected) << c.y;
        if (c.row < 0) {
            EXPECT_TRUE(delegate.clicks.empty()) << c.y;
            continue;
        }
        ASSERT_EQ(delegate.clicks.size(), 1u) << c.y;
        EXPECT_EQ(delegate.clicks[0].row, c.row);
        EXPECT_EQ(delegate.clicks[0].right, c.button == Qt::RightButton);
        // Told after the selection was made.
        EXPECT_EQ(delegate.clicks[0].selectedThen, c.selected);
    }
    // The selected row paints its highlight; after scrolling away and back it still does.
    table->selectRow(1);
    EXPECT_TRUE(table->rowViewAtRow(1)->isSelected());
    EXPECT_FALSE(table->rowViewAtRow(2)->isSelected());
}

// The arrows move the selection, not Qt's focus: a screen reader reads the selected row as the
// focused one while the table has the keys.
TEST_F(QBBaseTableViewTest, AScreenReaderReadsTheRowTheArrowsMoveToAsFocused) {
    show(5);
    ASSERT_TRUE(arrowToSecondRow());
    const auto focused = [&](int index) {
        return QAccessible::queryAccessibleInterface(table->rowViewAtRow(index))->state().focused;
    };
    EXPECT_TRUE(focused(1));
    EXPECT_FALSE(focused(0));
    table->clearFocus();
    EXPECT_FALSE(focused(1));

    // A search field that moves the list with its own keys: while it has them, the selected
    // row is where a screen reader is.
    QLineEdit field(table.get());
    table->setKeyboardOwner(&field);
    field.show();
    field.setFocus();
    ASSERT_TRUE(QBTest::waitUntil([&] { return field.hasFocus(); }));
    EXPECT_TRUE(focused(1));
    field.clearFocus();
    EXPECT_FALSE(focused(1));
}

// Return, Enter and Space act on the selected row (Space ticks a picker's row); with a modifier
// the key is left to others.
TEST_F(QBBaseTableViewTest, ReturnEnterAndSpaceActOnTheSelectedRow) {
    show(5);
    RecordingDelegate delegate;
    table->setExtendedDelegate(&delegate);
    ASSERT_TRUE(arrowToSecondRow());
    QTest::keyClick(table.get(), Qt::Key_Return);
    QTest::keyClick(table.get(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(table.get(), Qt::Key_Space);
    QTest::keyClick(table.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(delegate.activated, (std::vector<int>{1, 1, 1}));
}

// The menu key (Qt sends a keyboard context-menu request) and Shift+F10 open the selected row's
// menu: the delegate's, placed at the row, or the one of the cell's own part (a message's
// bubble), which gets the request as a right click's would.
TEST_F(QBBaseTableViewTest, TheMenuKeyOpensTheSelectedRowsMenu) {
    show(5);
    RecordingDelegate delegate;
    table->setExtendedDelegate(&delegate);
    ASSERT_TRUE(arrowToSecondRow());
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(1, 1),
                              table->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(table.get(), &menuKey);
    QTest::keyClick(table.get(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(delegate.clicks.size(), 2u);
    for (const Click& click : delegate.clicks) {
        EXPECT_EQ(click.row, 1);
        EXPECT_TRUE(click.right);
    }
    QWidget* row = table->rowViewAtRow(1);
    EXPECT_TRUE(row->rect().contains(row->mapFromGlobal(table->menuPoint())));

    auto* cell = dynamic_cast<TextCell*>(table->viewAtRow(1));
    ASSERT_NE(cell, nullptr);
    cell->labelHasMenu = true;
    MenuRequests requests;
    cell->label->installEventFilter(&requests);
    delegate.clicks.clear();
    QTest::keyClick(table.get(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(delegate.clicks.empty());
    EXPECT_EQ(requests.reasons,
              std::vector<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard});
    cell->labelHasMenu = false;
}

// A table read from its bottom (a chat): the first arrow picks the newest row, not the oldest.
TEST_F(QBBaseTableViewTest, ATableReadFromItsBottomStartsTheArrowsAtTheNewestRow) {
    for (const bool keepsBottom : {false, true}) {
        SCOPED_TRACE(keepsBottom ? "keeps its bottom" : "read from the top");
        table->setKeepsBottom(keepsBottom);
        show(5);
        table->selectRow(-1);
        table->activateWindow();
        table->setFocus();
        ASSERT_TRUE(QBTest::waitUntil([&] { return table->hasFocus(); }));
        QTest::keyClick(table.get(), Qt::Key_Up);
        EXPECT_EQ(table->selectedRow(), keepsBottom ? 4 : 0);
    }
}

// Where a row is in a picture of the table.
QRect rowInPicture(const QBBaseTableView& table, int row) {
    return table.rectOfRow(row)
        .translated(0, -table.verticalScrollBar()->value())
        .translated(table.viewport()->mapTo(&table, QPoint()));
}

// The row the keys moved the selection to shows a bar along its left edge, over its cell (a
// message's cell may paint itself opaque), while the table has the keys, and only then: a click,
// the keys going elsewhere and a table without them leave none; the keys coming back by Tab
// show it again. The rest of the row, its text, stays as it was.
TEST_F(QBBaseTableViewTest, TheRowTheKeysAreOnIsMarkedWhileTheTableHasThem) {
    source.opaqueCells = true;
    show(5);
    QLineEdit elsewhere(table.get());
    elsewhere.setGeometry(0, kHeight - 20, 40, 20);
    elsewhere.show();
    table->activateWindow();
    table->setFocus();
    ASSERT_TRUE(QBTest::waitUntil([&] { return table->hasFocus(); }));
    const QImage unmarked = table->grab().toImage();
    // Screen readers see the row, not the mark: its children stay as they were.
    const auto readChildren = [&](int row) {
        return QAccessible::queryAccessibleInterface(table->rowViewAtRow(row))->childCount();
    };
    const int children = readChildren(0);
    const auto key = [&](Qt::Key k) { return [&, k] { QTest::keyClick(table.get(), k); }; };
    struct Step {
        const char* what;
        std::function<void()> act;
        int marked;  // -1: none
    };
    const Step steps[] = {
        {"Down picks the first row", key(Qt::Key_Down), 0},
        {"Down again", key(Qt::Key_Down), 1},
        {"the keys go to a field", [&] { elsewhere.setFocus(); }, -1},
        {"Tab brings them back", [&] { table->setFocus(Qt::TabFocusReason); }, 1},
        {"a click selects the fourth row",
         [&] {
             QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(3).center());
         },
         -1},
        {"Up from the clicked row", key(Qt::Key_Up), 2},
        {"the table loses the keys", [&] { table->clearFocus(); }, -1},
    };
    const int bar = QBBaseTableRowView::kKeyboardMarkWidth;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QCoreApplication::processEvents();
        const QImage picture = table->grab().toImage();
        for (int row = 0; row < 5; ++row) {
            SCOPED_TRACE(row);
            const QRect rect = rowInPicture(*table, row);
            EXPECT_EQ(table->rowViewAtRow(row)->isKeyboardMarked(), row == step.marked);
            EXPECT_EQ(readChildren(row), children);
            const QPoint onBar(rect.left() + bar / 2, rect.center().y());
            EXPECT_EQ(picture.pixel(onBar) != unmarked.pixel(onBar), row == step.marked);
            const QRect rest = rect.adjusted(bar, 0, 0, 0);
            EXPECT_EQ(picture.copy(rest), unmarked.copy(rest));
        }
    }
}

TEST_F(QBBaseTableViewTest, DrawsCjkTextInRows) {
    source.fill(40);
    for (size_t row = 0; row < source.texts.size(); ++row) {
        source.texts[row] = QStringLiteral("你好，世界 第%1行 Quillbox").arg(row);
    }
    table->setDataSource(&source);
    table->show();
    table->selectRow(2);
    QCoreApplication::processEvents();
    QBTest::saveSnapshot(table.get(), QStringLiteral("table_cjk_rows"));
    const QImage image = table->grab().toImage();
    // Dark text pixels in the first row, left part (the CJK characters).
    int dark = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 8; x < 80; ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 40);
}

TEST_F(QBBaseTableViewTest, PullAtTopOfTheTableCallsTheBlock) {
    show(100);
    int pulls = 0;
    table->setScrollToTopBlock([&] { ++pulls; });
    QWheelEvent up(QPointF(50, 50), table->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(table->viewport(), &up);
    EXPECT_EQ(pulls, 1);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
}

}  // namespace

// A picture of the window taken while the table is hidden must not keep its rows from painting
// once it is shown again.
TEST(QBBaseTableViewPaintTest, RowsPaintAfterAPictureTakenWhileTheTableWasHidden) {
    QWidget window;
    window.resize(300, 300);
    TextSource source;
    source.fill(6);
    auto* table = new QBBaseTableView(&window);
    table->setDataSource(&source);
    table->setGeometry(10, 10, 120, 100);
    table->reloadData();
    table->hide();
    window.show();
    QCoreApplication::processEvents();
    (void)window.grab();

    // Shown as it was, without a reload: every row that fits gets its view.
    table->show();
    QCoreApplication::processEvents();
    const auto [first, last] = table->rowsInViewport();
    ASSERT_EQ(first, 0);
    ASSERT_GE(last, 3);
    for (int row = first; row <= last; ++row) {
        QBBaseTableRowView* rowView = table->rowViewAtRow(row);
        EXPECT_TRUE(rowView->updatesEnabled()) << row;
        EXPECT_TRUE(table->viewAtRow(row)->updatesEnabled()) << row;
    }
    // The first row's text is in the window's picture.
    const QImage picture = window.grab().toImage();
    const QRect firstRow =
        table->rectOfRow(0).translated(table->viewport()->mapTo(&window, QPoint()));
    const QColor background = picture.pixelColor(firstRow.topLeft());
    bool inked = false;
    for (int y = firstRow.top(); y <= firstRow.bottom() && !inked; ++y) {
        for (int x = firstRow.left(); x <= firstRow.right() && !inked; ++x) {
            inked = picture.pixelColor(x, y) != background;
        }
    }
    EXPECT_TRUE(inked);
}
