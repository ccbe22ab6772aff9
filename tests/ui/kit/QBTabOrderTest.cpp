// Tab in reading order: which stops a window has and in what order they stand, and a kept root
// ordered again when its controls change, never by a press that changed nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "support/QBTestSupport.h"
#include "ui/kit/QBTabOrder.h"
#include "ui/kit/QBTabOrderKeeper.h"

namespace {

// A child to build, with its rectangle in the parent's coordinates. A stop becomes a push button;
// the rest become plain widgets, which take no keyboard focus by default.
struct Placed {
    const char* name;
    QRect place;
    bool stop;
};

// Children are created in the order listed, which differs from the reading order in each layout,
// so creation order alone cannot pass. Children that are no stops are left out of the reading.
struct Layout {
    const char* what;
    std::vector<Placed> children;
    QStringList reading;
};

QStringList names(const QList<QWidget*>& widgets) {
    QStringList out;
    for (const QWidget* widget : widgets) {
        out << widget->accessibleName();
    }
    return out;
}

// The parent owns the child. A child added to a parent already on screen stays hidden until show()
// is called on it.
QWidget* place(QWidget* parent, const Placed& placed) {
    QWidget* child = placed.stop ? new QPushButton(parent) : new QWidget(parent);
    child->setAccessibleName(QString::fromLatin1(placed.name));
    child->setGeometry(placed.place);
    return child;
}

const std::vector<Layout>& layouts() {
    // The rectangles are chosen so that sorting by top edge alone fails. In the card, "send" at y
    // 300 comes before "details" at y 0, because the column left of x 240 is read first. In the
    // button row, "left" at y 12 comes before "right" at y 10: their heights overlap, so they
    // count as one row, read from the left.
    static const std::vector<Layout> table = {
        {"a sidebar with a border line down its whole left edge",
         {{"border", {0, 0, 1, 500}, false},
          {"members", {0, 300, 200, 200}, true},
          {"notice", {10, 80, 180, 20}, true},
          {"settings", {30, 120, 140, 28}, true},
          {"rename", {170, 40, 16, 16}, true},
          {"add", {10, 200, 100, 28}, true},
          {"remove", {10, 240, 100, 28}, true}},
         {"rename", "notice", "settings", "add", "remove", "members"}},
        {"a card: a band at the left with a star beside the name, details at the right",
         {{"details", {240, 0, 300, 400}, true},
          {"send", {100, 300, 40, 40}, true},
          {"band", {0, 0, 240, 400}, false},
          {"star", {170, 120, 20, 20}, true}},
         {"star", "send", "details"}},
        {"a background over the whole window under a row of buttons",
         {{"background", {0, 0, 400, 300}, true},
          {"right", {200, 10, 80, 28}, true},
          {"left", {10, 12, 80, 24}, true},
          {"below", {10, 60, 80, 28}, true}},
         {"background", "left", "right", "below"}},
        {"a list as tall as the window beside a chat's title, messages and input",
         {{"chat input", {300, 500, 500, 100}, true},
          {"list", {0, 0, 300, 600}, true},
          {"chat title", {300, 0, 500, 40}, true},
          {"messages", {300, 40, 500, 460}, true}},
         {"list", "chat title", "messages", "chat input"}},
    };
    return table;
}

TEST(QBTabOrderTest, StopsStandInReadingOrder) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.what);
        // The root is never shown, so isVisible() is false for each child here; stops have to be
        // found without relying on it.
        QWidget root;
        root.resize(800, 600);
        for (const Placed& placed : layout.children) {
            place(&root, placed);
        }
        EXPECT_EQ(names(QBTabOrder::stopsInReadingOrder(&root)).join(QStringLiteral(", ")),
                  layout.reading.join(QStringLiteral(", ")));
    }
}

TEST(QBTabOrderTest, HiddenControlsAndParkedRowsAreNoStops) {
    QWidget root;
    root.resize(400, 300);
    place(&root, {"first", {10, 10, 80, 28}, true});
    QWidget* hidden = place(&root, {"hidden", {10, 50, 80, 28}, true});
    hidden->hide();
    // Only the pane is hidden explicitly, not the button in it, so a stop's ancestors count as
    // well as the stop itself.
    QWidget* folded = place(&root, {"folded pane", {10, 90, 200, 100}, false});
    place(folded, {"in the folded pane", {0, 0, 80, 28}, true});
    folded->hide();
    // Nothing is hidden here: the row spans x -100000 to -99700, wholly outside the root, and that
    // alone must rule out its button.
    QWidget* parked = place(&root, {"parked row", {-100000, 200, 300, 40}, false});
    place(parked, {"in the parked row", {0, 0, 80, 28}, true});
    place(&root, {"last", {10, 250, 80, 28}, true});
    EXPECT_EQ(names(QBTabOrder::stopsInReadingOrder(&root)), QStringList({"first", "last"}));
}

class QBTabOrderKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        // Made in the opposite order to the one they stand in.
        for (int i = 3; i >= 0; --i) {
            // Inserting at the front keeps buttons[i] equal to "button i" although button 3 is
            // created first. Qt's default Tab order follows creation, so without the keeper the
            // walk would run backwards.
            buttons.insert(buttons.begin(),
                           place(window.get(), {"", {10, 10 + 40 * i, 80, 28}, true}));
            buttons.front()->setAccessibleName(QStringLiteral("button %1").arg(i));
        }
        QBTabOrder::keepInReadingOrder(window.get());
        keeper = QBTabOrderKeeper::of(window.get());
        window->show();
        window->activateWindow();
        // Qt reports a focus widget only for the active window, and walk() sends its keys to that
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_NE(keeper, nullptr);
        // Lets the ordering asked for during setup finish, so that the counts taken in the tests
        // start from a settled keeper.
        ASSERT_TRUE(QBTest::waitUntil([&] { return !keeper->isPending(); }));
    }

    // Tab from the first button until the keys come back to it.
    QStringList walk() {
        buttons.front()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> seen{QApplication::focusWidget()};
        // The bound is well above the five stops the largest walk has; it ends the loop if focus
        // never returns to the first button.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The return to the first button is not recorded, so each stop appears once in the
            // result.
            if (QApplication::focusWidget() == seen.front()) {
                break;
            }
            seen << QApplication::focusWidget();
        }
        return names(seen);
    }

    // The window owns the buttons through Qt's parent link; the pointers below do not own what
    // they point to.
    std::unique_ptr<QWidget> window;
    std::vector<QWidget*> buttons;
    QBTabOrderKeeper* keeper = nullptr;
};

TEST_F(QBTabOrderKeeperTest, APressThatChangedNothingOrdersNothing) {
    EXPECT_EQ(walk(), QStringList({"button 0", "button 1", "button 2", "button 3"}));
    const int orderings = keeper->orderings();
    // The second walk presses Tab four times, wrap included, and the count must stay where the
    // first walk left it.
    EXPECT_EQ(walk(), QStringList({"button 0", "button 1", "button 2", "button 3"}));
    EXPECT_EQ(keeper->orderings(), orderings);
}

TEST_F(QBTabOrderKeeperTest, TabFollowsTheNewOrderAfterAChange) {
    struct Change {
        const char* what;
        std::function<void()> make;
        QStringList reading;
    };
    QWidget* added = nullptr;
    // The changes build on each other, so their order matters. "added" at y 50 shares a row with
    // button 1 and follows it at x 100; once button 3 moves to (100, 10), it shares the top row
    // with button 0 and is read second.
    const std::vector<Change> changes = {
        {"a control added between two",
         [&] {
             added = place(window.get(), {"added", {100, 50, 80, 28}, true});
             added->show();
         },
         {"button 0", "button 1", "added", "button 2", "button 3"}},
        {"a control hidden",
         [&] { buttons.at(1)->hide(); },
         {"button 0", "added", "button 2", "button 3"}},
        {"a control moved to the top",
         [&] { buttons.at(3)->move(100, 10); },
         {"button 0", "button 3", "added", "button 2"}},
        {"a control shown again",
         [&] { buttons.at(1)->show(); },
         {"button 0", "button 3", "button 1", "added", "button 2"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const int orderings = keeper->orderings();
        change.make();
        // The first Tab comes before the ordering asked for had its turn.
        EXPECT_EQ(walk(), change.reading);
        // The ordering has to happen within the walk, and once only, however many Tabs it takes.
        EXPECT_EQ(keeper->orderings(), orderings + 1);
        // Gives work still queued by the change its turn: it must find the ordering done already
        // and not repeat it.
        QCoreApplication::processEvents();
        EXPECT_EQ(keeper->orderings(), orderings + 1);
    }
}

TEST_F(QBTabOrderKeeperTest, ARootUnderAKeptRootLeavesTheOrderingToIt) {
    auto* pane = new QWidget(window.get());
    pane->setGeometry(200, 0, 200, 300);
    place(pane, {"in the pane", {10, 10, 80, 28}, true});
    QBTabOrder::keepInReadingOrder(pane);
    pane->show();
    QBTabOrderKeeper* inner = QBTabOrderKeeper::of(pane);
    ASSERT_NE(inner, nullptr);
    // Both keepers must be idle before the inner count is read, or a zero could just mean that its
    // turn had not come yet.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !keeper->isPending() && !inner->isPending(); }));
    EXPECT_EQ(inner->orderings(), 0);
    // The pane is a column at the right, read after the buttons at the left.
    EXPECT_EQ(walk(), QStringList({"button 0", "button 1", "button 2", "button 3", "in the pane"}));
}

}  // namespace
