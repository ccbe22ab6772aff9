/*
 * Types into a real search pane over a small test world and checks which people and groups come
 * back, how the result list is laid out, moved through, picked from and dismissed, and what a
 * screen reader is told. Searches answer later: a key starts one, and its answer is either shown
 * or dropped if the field has changed since. The fixture's type() therefore waits for an answer
 * before rows are read, while the tests for late answers hold the database back themselves. Picks
 * go through the fixture's blocks to QBConversationOpener, and the conversation it announces is
 * collected from the notification center.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <algorithm>

#include "foundation/QBLocalization.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMNotifications.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBBaseSearchViewController.h"
#include "ui/shell/QBConversationOpener.h"
#include "ui/shell/QBCreateChatOpener.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBSearchContentGroupCell.h"
#include "ui/shell/QBSearchContentPersonCell.h"
#include "ui/shell/QBSearchContentViewController.h"
#include "ui/shell/QBSearchField.h"
#include "ui/shell/QBSearchTestSupport.h"

namespace {

using World = QBSearchTestWorld;
using Row = QBSearchContentViewController::Row;

// The pane has a fixed size so that the list's geometry can be checked exactly.
constexpr int kPaneWidth = 300;
constexpr int kPaneHeight = 420;

// What a list shows, as text: "#Contacts" for a header, then ids.
QStringList shown(const QList<Row>& rows) {
    // A row is either a header or an item, so the item is read only when there is no header title.
    // One person found gives two strings: the "#" title and the id.
    QStringList out;
    for (const Row& row : rows) {
        out.append(row.isHeader() ? QLatin1Char('#') + *row.headerTitle : row.item.cid());
    }
    return out;
}

class QBBaseSearchViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<QBBaseSearchViewController>(world.environment());
        pane->view()->resize(kPaneWidth, kPaneHeight);
        pane->view()->show();
        // The tests check visibility and send clicks, so the window has to be on screen first. If
        // this fails, the test body is skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->view()));
        // What a subclass does: open the picked contact's or group's conversation.
        pane->setSelectedContactBlock([this](const std::shared_ptr<QBContactModel>& contact) {
            // Counted apart from the opened conversations, so a test can tell "nothing was picked"
            // from "picked, but nothing opened".
            ++picks;
            QBConversationOpener::openConversationWithContact(world.conversations, contact,
                                                              world.center);
        });
        pane->setSelectedGroupBlock([this](const std::shared_ptr<QBIMGroupModel>& group) {
            ++picks;
            QBConversationOpener::openConversationWithGroup(world.conversations, group,
                                                            world.center);
        });
        // Collects each announced conversation, so a test can also see that there was exactly one.
        world.center.addObserver(
            QBIMNotifications::kCreateConversation, nullptr,
            [this](const QBNotification& notification) {
                opened.append(notification.object.value<std::shared_ptr<QBIMConversationModel>>());
            });
    }

    void TearDown() override {
        // The order matters. The pane goes first, then the running searches finish, then the
        // events they queued are handled, with the world they use still alive: it is destroyed
        // after TearDown().
        pane.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QBSearchField* field() { return pane->searchAndChatView()->searchField(); }
    QBSearchContentViewController* content() { return pane->searchContentVC(); }

    // Types the text into the field as keys and waits until an answer for it is shown.
    bool type(const QString& text) {
        // Taken before the first key, since an answer may be shown while the rest is still being
        // typed. The field has to be empty at this point, or its text will not equal the typed
        // text and the wait fails.
        const int before = pane->answersShown();
        for (const QChar ch : text) {
            // ASCII characters go in as ordinary key clicks. A character such as 张 (U+5F20) has no
            // key and is sent as a key press that carries only text.
            if (ch.unicode() < 0x80) {
                QTest::keyClick(field(), ch.toLatin1());
            } else {
                // What an input method hands over: text without a key of its own.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(field(), &press);
            }
        }
        // The counter alone is not enough: while typing "zs" it could rise for "z". The whole text
        // must be in the field and the thread pool idle as well, so that no search is still
        // running when the rows are read.
        return QBTest::waitUntil([&] {
            return pane->answersShown() > before && field()->text() == text &&
                   QThreadPool::globalInstance()->activeThreadCount() == 0;
        });
    }

    // Clicks the middle of a row of the result list.
    void clickRow(int row) {
        QBBaseTableView* table = content()->tableView();
        // A row outside the viewport cannot be clicked, so it is scrolled into view and the
        // scrolling is given a turn of the event loop to settle.
        table->scrollRowToVisible(row);
        QCoreApplication::processEvents();
        // The rectangle is in the coordinates of the whole list and the click in those of the
        // viewport, so the scroll offset is subtracted: a row centred at 500 in a list scrolled by
        // 200 is clicked at 300.
        const QRect rect = table->rectOfRow(row);
        const QPoint point(rect.center().x(),
                           rect.center().y() - table->verticalScrollBar()->value());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
    }

    // Declared before the pane, which is built on its environment, and so destroyed after it.
    World world;
    std::unique_ptr<QBBaseSearchViewController> pane;
    // Runs on through a whole test; a test with several picks compares against the value from
    // before each one.
    int picks = 0;
    QList<std::shared_ptr<QBIMConversationModel>> opened;
};

TEST_F(QBBaseSearchViewControllerTest, FindsPeopleByPinyinInitialsLatinNamesAndGroups) {
    // Headers are compared in their localized form, so the test does not depend on the language in
    // use.
    const QString contacts = QStringLiteral("#") + QBLocalized(QStringLiteral("Contacts"));
    const QString groupChats = QStringLiteral("#") + QBLocalized(QStringLiteral("GroupChat"));
    // "al" is the case with hits of both kinds: it fixes that the contacts section comes before
    // the group section.
    const struct {
        const char* typed;
        QStringList rows;  // sorted within each section
    } cases[] = {
        {"zs", {contacts, World::kZhangSan.email}},
        {"zhang", {contacts, World::kZhangSan.email}},
        {"张", {contacts, World::kZhangSan.email}},
        {"walk", {contacts, World::kAlice.email}},
        {"xmz", {groupChats, World::kProjectGroup}},
        {"al", {contacts, World::kAlan.email, World::kAlice.email, groupChats, World::kAlphaGroup}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // type() needs an empty field, and the previous case left its text there.
        pane->searchAndChatView()->clearSearchText();
        ASSERT_TRUE(type(QString::fromUtf8(c.typed)));
        // Items come in no defined order: compare each section sorted.
        QList<Row> rows = content()->dataArray();
        QStringList got = shown(rows);
        // Sorts the ids between one header and the next and leaves the headers in place, so the
        // order of the sections is still checked. For [#C, b, a, #G, g] the first round sorts
        // positions 1 and 2 and moves to 3, the second sorts position 4 and ends. This relies on
        // the list starting with a header; an empty list skips the loop.
        auto begin = got.begin();
        while (begin != got.end()) {
            auto end = std::find_if(begin + 1, got.end(),
                                    [](const QString& s) { return s.startsWith('#'); });
            std::sort(begin + 1, end);
            begin = end;
        }
        EXPECT_EQ(got, c.rows);
        EXPECT_TRUE(pane->isSearchContentShown());
        EXPECT_TRUE(content()->tableView()->isVisible());
    }
}

TEST_F(QBBaseSearchViewControllerTest, ContactsScopeFindsNoGroups) {
    pane->setSearchType(QBBaseSearchViewController::kSearchContacts);
    ASSERT_TRUE(type(QStringLiteral("al")));
    // The header and two people. The same text gives five rows when groups are searched as well.
    EXPECT_EQ(shown(content()->dataArray()).size(), 3);
    EXPECT_TRUE(content()->dataArray().at(0).isHeader());
    for (const Row& row : content()->dataArray().mid(1)) {
        EXPECT_EQ(row.item.type(), QBSearchContactItem::kContactType);
    }
}

TEST_F(QBBaseSearchViewControllerTest, ResultListLiesOverThePaneBelowTheBar) {
    ASSERT_TRUE(type(QStringLiteral("z")));
    QWidget* list = content()->view();
    EXPECT_EQ(list->parentWidget(), pane->view());
    // The list starts right under the bar and takes the full width and the remaining height, 420
    // less the bar.
    EXPECT_EQ(list->geometry(), QRect(0, QBSearchAndChatView::kHeight, kPaneWidth,
                                      kPaneHeight - QBSearchAndChatView::kHeight));
    EXPECT_TRUE(list->isVisible());

    // Spaces only: hidden at once, nothing searched.
    const int started = pane->searchesStarted();
    // Selecting everything makes the first space replace the "z". Without it the field would hold
    // "z" and spaces, which is still a text to search for.
    QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field(), QStringLiteral("   "));
    EXPECT_FALSE(pane->isSearchContentShown());
    EXPECT_EQ(pane->searchesStarted(), started);

    // No hits: the picture, not nothing.
    pane->searchAndChatView()->clearSearchText();
    // An empty answer counts as shown too, so type() succeeds here although nothing matches.
    ASSERT_TRUE(type(QStringLiteral("qqq")));
    EXPECT_TRUE(pane->isSearchContentShown());
    EXPECT_TRUE(content()->blankResultImageView()->isVisible());
    EXPECT_FALSE(content()->tableView()->isVisible());
    const QRect picture = content()->blankResultImageView()->geometry();
    // One pixel of tolerance for integer rounding: a picture 100 wide in a list of 300 spans 100
    // to 199, its centre() is 149, and half the list is 150.
    EXPECT_LE(std::abs(picture.center().x() - list->width() / 2), 1);
    EXPECT_LE(std::abs(picture.center().y() - list->height() / 2), 1);
    // The next hits bring the table back.
    pane->searchAndChatView()->clearSearchText();
    ASSERT_TRUE(type(QStringLiteral("zs")));
    EXPECT_FALSE(content()->blankResultImageView()->isVisible());
    EXPECT_TRUE(content()->tableView()->isVisible());
}

TEST_F(QBBaseSearchViewControllerTest, PickingAPersonOrAGroupOpensItsConversation) {
    const struct {
        const char* typed;
        QString peer;
        quint64 conversationType;
        bool byKeyboard;
    } cases[] = {
        {"zs", World::kZhangSan.email, QBIMConversationType::Single, false},
        {"xmz", World::kProjectGroup, QBIMConversationType::Group, false},
        {"walker", World::kAlice.email, QBIMConversationType::Single, true},
        {"alpha", World::kAlphaGroup, QBIMConversationType::Group, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The conversation must not exist beforehand, or finding it later would not prove that the
        // pick created it.
        ASSERT_FALSE(world.conversations->getConversationWithPeerId(c.peer));
        opened.clear();
        ASSERT_TRUE(type(QString::fromUtf8(c.typed)));
        const int picksBefore = picks;
        // Read after typing, so that the searches started by the keys are not counted against the
        // pick.
        const int started = pane->searchesStarted();
        if (c.byKeyboard) {
            // Down goes past the header to row 1, and Return picks it: the same row that the mouse
            // cases click.
            QTest::keyClick(field(), Qt::Key_Down);
            QTest::keyClick(field(), Qt::Key_Return);
        } else {
            clickRow(1);
        }
        EXPECT_EQ(picks, picksBefore + 1);
        const auto conversation = world.conversations->getConversationWithPeerId(c.peer);
        ASSERT_TRUE(conversation);
        EXPECT_EQ(conversation->type(), c.conversationType);
        // The announcement may come after the pick has returned, so it is waited for.
        ASSERT_TRUE(QBTest::waitUntil([&] { return !opened.isEmpty(); }));
        ASSERT_EQ(opened.size(), 1);
        // Compares pointers: the announced conversation has to be the very object the model holds,
        // not an equal copy.
        EXPECT_EQ(opened.first(), conversation);
        // Then the list goes and the field empties, without a new search.
        EXPECT_FALSE(pane->isSearchContentShown());
        EXPECT_TRUE(field()->text().isEmpty());
        // Emptying the field must not count as a new text to search for. It also leaves the field
        // ready for the next case.
        EXPECT_EQ(pane->searchesStarted(), started);
    }
}

TEST_F(QBBaseSearchViewControllerTest, ClickingAHeaderPicksNothing) {
    ASSERT_TRUE(type(QStringLiteral("al")));
    // The list starts with a header, so row 0 is the "Contacts" title.
    clickRow(0);
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(content()->tableView()->selectedRow(), -1);
    EXPECT_TRUE(pane->isSearchContentShown());
}

TEST_F(QBBaseSearchViewControllerTest, KeysStepOverHeadersAndStopAtTheEnds) {
    ASSERT_TRUE(type(QStringLiteral("al")));
    // Rows: Contacts header, two people, GroupChat header, one group.
    ASSERT_EQ(content()->dataArray().size(), 5);
    QBBaseTableView* table = content()->tableView();
    // The keys go to the field, not to the table: the field keeps the focus and moves the table's
    // selection.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(field(), key);
        return table->selectedRow();
    };
    EXPECT_EQ(press(Qt::Key_Down), 1);
    EXPECT_EQ(press(Qt::Key_Down), 2);
    // The row the field's keys are on is marked on screen while the field has them.
    EXPECT_TRUE(table->rowViewAtRow(2)->isKeyboardMarked());
    EXPECT_FALSE(table->rowViewAtRow(1)->isKeyboardMarked());
    QBTest::saveSnapshot(pane->view(), QStringLiteral("search-results-keyboard-mark"));
    // From 2 the selection jumps over the header in row 3 to row 4, and another Down stays there.
    // On the way up it goes from 4 to 2 to 1 and stays at 1, because row 0 is a header.
    EXPECT_EQ(press(Qt::Key_Down), 4);
    EXPECT_EQ(press(Qt::Key_Down), 4);
    EXPECT_EQ(press(Qt::Key_Up), 2);
    EXPECT_EQ(press(Qt::Key_Up), 1);
    EXPECT_EQ(press(Qt::Key_Up), 1);
    table->deselectAll();
    // Up with nothing selected also lands on the first row that can be picked.
    EXPECT_EQ(press(Qt::Key_Up), 1);
    // Moving never picks; Return without a selection does nothing.
    EXPECT_EQ(picks, 0);
    table->deselectAll();
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(picks, 0);
    // The text is still there, so Return did not close the search either.
    EXPECT_EQ(field()->text(), QStringLiteral("al"));
}

namespace {

// The accessible objects under the node that report themselves focused, by name.
void collectFocused(QAccessibleInterface* node, QStringList* names, int depth = 0) {
    // Bounds the recursion: the root has depth 0, and nodes deeper than 24 are not looked at.
    constexpr int kMaxDepth = 24;
    // An invisible node is left out together with everything below it.
    if (node == nullptr || depth > kMaxDepth || node->state().invisible) {
        return;
    }
    // The walk goes on below a focused node, so a list and a row inside it that both claim the
    // focus are counted as two.
    if (node->state().focused) {
        names->append(node->text(QAccessible::Name));
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collectFocused(node->child(i), names, depth + 1);
    }
}

}  // namespace

// Escape from the results gives the keys back to the field and lets the result go: no row
// stays marked or reads as focused beside the field; a second Escape is the page's.
TEST_F(QBBaseSearchViewControllerTest, EscapeFromTheResultsLeavesOnlyTheFieldFocused) {
    const struct {
        const char* how;
        bool fromList;
    } ways[] = {{"arrows in the field", false}, {"Tab into the list", true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Focus and key delivery depend on the window being active, so this comes before the field
        // is focused.
        pane->view()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane->view()));
        field()->setFocus(Qt::OtherFocusReason);
        // The previous round ends with "al" still in the field, and type() needs it empty.
        field()->clear();
        ASSERT_TRUE(type(QStringLiteral("al")));
        QBBaseTableView* table = content()->tableView();
        if (way.fromList) {
            table->setFocus(Qt::TabFocusReason);
        }
        // Keys are sent to the window and not to a widget, so Qt passes them to whichever widget
        // has the focus, as with real typing.
        QWindow* keys = pane->view()->windowHandle();
        // The second person (a list the keys came into may hold its first row already).
        for (int i = 0; i < 2 && table->selectedRow() < 2; ++i) {
            // From no selection two presses lead to rows 1 and 2. If the list selected row 1 when
            // it took the focus, one press is enough; the loop's condition keeps a second from
            // going on to row 4.
            QTest::keyClick(keys, Qt::Key_Down);
        }
        ASSERT_EQ(table->selectedRow(), 2);
        ASSERT_TRUE(table->rowViewAtRow(2)->isKeyboardMarked());

        QTest::keyClick(keys, Qt::Key_Escape);
        // Holds for both ways in: the field either kept the focus or gets it back from the list.
        EXPECT_EQ(QApplication::focusWidget(), field());
        EXPECT_EQ(table->selectedRow(), -1);
        EXPECT_FALSE(table->rowViewAtRow(2)->isKeyboardMarked());
        QBTest::saveSnapshot(pane->view(), QStringLiteral("search-results-after-escape-") +
                                               QString::fromLatin1(way.fromList ? "list" : "field"));
        QStringList focused;
        collectFocused(QAccessible::queryAccessibleInterface(pane->view()), &focused);
        // Exactly one object may claim the focus. On failure the names of those that do are
        // printed.
        EXPECT_EQ(focused.size(), 1) << focused.join(QStringLiteral(" | ")).toStdString();
        // The results stay for the next arrow, from the top.
        EXPECT_TRUE(pane->isSearchContentShown());
        QTest::keyClick(keys, Qt::Key_Down);
        // Row 1 shows that Escape dropped the old position; going on from row 2 would have led to
        // row 4.
        EXPECT_EQ(table->selectedRow(), 1);
    }
}

TEST_F(QBBaseSearchViewControllerTest, AnswerToAnEarlierTextIsDropped) {
    {
        // Both searches wait for the database; "z" alone finds two people, "zs" one.
        World::DatabaseGate gate(world.queue);
        // The gate holds the database for as long as this block lasts. Neither search can answer
        // before the second key has changed the text, so the first is outdated by the time its
        // answer comes.
        QTest::keyClicks(field(), QStringLiteral("z"));
        QTest::keyClicks(field(), QStringLiteral("s"));
        EXPECT_EQ(pane->searchesStarted(), 2);
    }
    // Waits until both searches are accounted for, so the checks do not depend on which answer
    // comes first.
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return pane->answersShown() + pane->answersDropped() == 2; }));
    EXPECT_EQ(pane->answersShown(), 1);
    EXPECT_EQ(pane->answersDropped(), 1);
    // One person below the header. The answer for "z" would have left two.
    EXPECT_EQ(shown(content()->dataArray()),
              (QStringList{QLatin1Char('#') + QBLocalized(QStringLiteral("Contacts")),
                           World::kZhangSan.email}));
}

TEST_F(QBBaseSearchViewControllerTest, AnswerArrivingAfterTheFieldWasClearedIsDropped) {
    {
        World::DatabaseGate gate(world.queue);
        QTest::keyClicks(field(), QStringLiteral("z"));
        // The field is empty again while the search for "z" is still held back, and the list has
        // to be hidden at once, without waiting for the answer.
        QTest::keyClick(field(), Qt::Key_Backspace);
        EXPECT_FALSE(pane->isSearchContentShown());
    }
    ASSERT_TRUE(QBTest::waitUntil([&] { return pane->answersDropped() == 1; }));
    // Another turn of the event loop, so that a list shown late would be noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->answersShown(), 0);
    EXPECT_FALSE(pane->isSearchContentShown());
}

TEST_F(QBBaseSearchViewControllerTest, RemovingTheChatButtonWidensTheField) {
    QBSearchAndChatView* bar = pane->searchAndChatView();
    ASSERT_TRUE(bar->chatButton());
    EXPECT_LT(field()->geometry().right(), bar->chatButton()->geometry().left());
    pane->shouldHiddenChatButton();
    EXPECT_FALSE(bar->chatButton());
    EXPECT_EQ(field()->geometry().left(), QBSearchAndChatView::kInset);
    // QRect::right() is the last column inside the rectangle, so the bar's last column is width -
    // 1. In a bar 300 wide, a field ending at column 289 leaves 299 - 289 = 10. With the button
    // gone, both sides have the same inset.
    EXPECT_EQ(bar->width() - 1 - field()->geometry().right(), QBSearchAndChatView::kInset);
}

TEST_F(QBBaseSearchViewControllerTest, ChatButtonOpensOneModalCreateChatWindow) {
    int made = 0;
    QBCreateChatRequest asked;
    // A marker the factory has to overwrite; finding kNewGroup later shows that the request came
    // through.
    asked.createType = 99;
    // Replaces the real window with a plain dialog and keeps the request, so the test sees what
    // the button asks for.
    QBCreateChatOpener::setWindowFactory([&](const QBCreateChatRequest& request) {
        ++made;
        asked = request;
        return new QDialog();
    });
    QBSearchAndChatView* bar = pane->searchAndChatView();
    bar->chatButton()->click();
    // A QPointer turns null when the dialog is deleted, which is how the test later tells closed
    // from destroyed.
    const QPointer<QDialog> window = bar->createChatWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(made, 1);
    // A new group with nobody chosen yet.
    EXPECT_EQ(asked.createType, QBCreateChatRequest::kNewGroup);
    EXPECT_TRUE(asked.contacts.isEmpty());
    EXPECT_EQ(window->size(), QSize(QBCreateChatOpener::kWidth, QBCreateChatOpener::kHeight));
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window->isVisible());
    // The click returned at once; a second one while the window is open opens no other.
    bar->chatButton()->click();
    EXPECT_EQ(made, 1);
    // Closing it deletes it; the button opens a new one afterwards.
    window->close();
    // Deletion may come only with a later event, so it is waited for and not checked right after
    // close().
    ASSERT_TRUE(QBTest::waitUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(bar->createChatWindow());
    bar->chatButton()->click();
    EXPECT_EQ(made, 2);
    // The second dialog is deleted directly, since nothing closes it before the test ends.
    delete bar->createChatWindow();
    // The factory refers to this test's local variables, so it must be gone before they are.
    QBCreateChatOpener::setWindowFactory({});
}

TEST_F(QBBaseSearchViewControllerTest, SnapshotOfResultsWithChineseAndLatinNames) {
    ASSERT_TRUE(type(QStringLiteral("a")));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(pane->view()));
    QBTest::saveSnapshot(pane->view(), QStringLiteral("search-results-latin"));
    pane->searchAndChatView()->clearSearchText();
    ASSERT_TRUE(type(QStringLiteral("z")));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(pane->view()));
    QBTest::saveSnapshot(pane->view(), QStringLiteral("search-results-cjk"));
    // Every person row shows its name, address and department without clipping them away.
    QBBaseTableView* table = content()->tableView();
    for (int row = 0; row < table->numberOfRows(); ++row) {
        // The cast gives null for a row that does not hold a person cell, such as a header; those
        // are skipped.
        auto* cell = qobject_cast<QBSearchContentPersonCell*>(table->viewAtRow(row));
        if (cell == nullptr) {
            continue;
        }
        for (QBLabel* label :
             {cell->titleLabel(), cell->subTitleLabel(), cell->departmentLabel()}) {
            // A label lower than its font's line height would cut the text off at the top or
            // bottom.
            EXPECT_GE(label->height(), label->fontMetrics().height());
            EXPECT_TRUE(cell->rect().contains(label->geometry()));
        }
        // Short texts are shown whole; only a long department gives way.
        EXPECT_EQ(cell->titleLabel()->displayedText(), cell->titleLabel()->text());
        EXPECT_EQ(cell->departmentLabel()->displayedText(), cell->departmentLabel()->text());
        // The name has to end before the department begins, so the two do not overlap.
        EXPECT_LE(cell->titleLabel()->geometry().right(),
                  cell->departmentLabel()->geometry().left());
        // The avatar has a fixed left edge and size and is centred vertically in the cell.
        EXPECT_EQ(
            cell->avatar()->geometry(),
            QRect(QBSearchContentPersonCell::kAvatarLeft,
                  (cell->height() - QBSearchContentPersonCell::kAvatarSize) / 2,
                  QBSearchContentPersonCell::kAvatarSize, QBSearchContentPersonCell::kAvatarSize));
    }
    pane->searchAndChatView()->clearSearchText();
    ASSERT_TRUE(type(QStringLiteral("nomatch")));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(pane->view()));
    QBTest::saveSnapshot(pane->view(), QStringLiteral("search-results-empty"));
}

// A screen reader hears the search field by its placeholder and the picture button by what it
// does; a result row by the texts it shows.
TEST_F(QBBaseSearchViewControllerTest, SearchBarAndResultsHaveAccessibleNames) {
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(pane->view()));
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        // A widget without an accessible object gives an empty name, so the comparison fails
        // instead of the test crashing.
        return node ? node->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(field()), QBLocalized(QStringLiteral("Search")));
    EXPECT_EQ(name(pane->searchAndChatView()->chatButton()),
              QBLocalized(QStringLiteral("NewChat")));

    ASSERT_TRUE(type(QStringLiteral("z")));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(pane->view()));
    QBBaseTableView* table = content()->tableView();
    QStringList rowNames;
    for (int row = 0; row < table->numberOfRows(); ++row) {
        // A row without a row view is passed over; the test only needs the expected one to be
        // among the names.
        if (QBBaseTableRowView* rowView = table->rowViewAtRow(row)) {
            rowNames.append(name(rowView));
        }
    }
    // "z" finds more than one person, in no fixed order, so the expected name is looked up in the
    // list.
    EXPECT_TRUE(rowNames.contains(
        QStringLiteral("%1, %2, %3")
            .arg(World::kZhangSan.name, World::kZhangSan.email, World::kZhangSan.department)))
        << rowNames.join(QLatin1Char('|')).toStdString();
}

TEST_F(QBBaseSearchViewControllerTest, FocusRingOnlyInTheLightAppearance) {
    const QPalette light = QGuiApplication::palette();
    pane->view()->activateWindow();
    field()->setFocus();
    ASSERT_TRUE(QBTest::waitUntil([&] { return field()->hasFocus(); }));
    // The test only makes sense when it starts from a light palette, so it stops here otherwise.
    ASSERT_FALSE(QBSearchField::isDarkAppearance());
    EXPECT_TRUE(field()->drawsFocusRing());

    // Only the window and its text colour change: 30 for the background and 238 for the text. That
    // has to be enough for the field to see a dark appearance.
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(dark);
    EXPECT_TRUE(QBSearchField::isDarkAppearance());
    // The field still has the focus here, so it is the palette alone that takes the ring away.
    EXPECT_FALSE(field()->drawsFocusRing());
    // Restores the palette for later tests as well as for the last check, where the ring must come
    // back without the focus moving.
    QApplication::setPalette(light);
    EXPECT_TRUE(field()->drawsFocusRing());
}

}  // namespace
