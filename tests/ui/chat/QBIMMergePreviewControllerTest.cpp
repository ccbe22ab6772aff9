// The merged-record preview window: its title, its rows, the nested records it fetches from the
// local service, one window at a time, and the file actions of its rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>

#include <cmath>

#include "foundation/QBImageCache.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMImageModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBCellsTestSupport.h"
#include "ui/cells/QBIMBubbleMergeView.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationFileCellView.h"
#include "ui/cells/QBIMConversationMergeCellView.h"
#include "ui/cells/QBIMMergeRecordNames.h"
#include "ui/cells/QBIMMessageTableDataSource.h"
#include "ui/chat/QBIMChatFileActions.h"
#include "ui/chat/QBIMChatMergePreviewWindowController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMMergePreviewController.h"
#include "ui/chat/QBMergePreviewTestWorld.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"

namespace {

using Controller = QBIMMergePreviewController;
using Window = QBIMChatMergePreviewWindowController;

// The preview windows on screen.
QList<Window*> openPreviewWindows() {
    // Closed windows may exist for a while until they are deleted; the visibility check leaves
    // them out of the count.
    QList<Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) {
            windows.append(window);
        }
    }
    return windows;
}

// A shown main window for the previews to open over.
std::unique_ptr<QWidget> shownHost() {
    // The caller owns the host and must keep it as long as previews are open over it. The wait
    // uses EXPECT because an ASSERT cannot return from a function with a result.
    auto host = std::make_unique<QWidget>();
    host->setAccessibleName(QStringLiteral("Chat"));
    host->resize(900, 700);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return host;
}

// Waits until no nested record is being fetched. A failed fetch counts as ended too, so callers
// check separately whether the row was filled. With nothing to fetch it is true at once.
bool settled(const Controller* content) {
    return QBTest::waitUntil([content] { return content->pendingHistoryRequests() == 0; },
                             std::chrono::seconds(20));
}

// ---- the title ----

struct TitleCase {
    // Printed with a failure, to tell which case it was.
    const char* name;
    // Two addresses joined by a colon, one address, or a group's id.
    QString chatKey;
    // JSON text: a list of objects, each mapping addresses to a list of names.
    QString users;
    // The record's sender, whose presence in the key tells a one-to-one chat from a group.
    QString from;
    QString title;
};

// Puts one object into a list, the form a record's users have: Alice alone gives a list with a
// single object whose key is her address and whose value is ["Alice"].
QString usersJson(const QJsonObject& names) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{names}).toJson(QJsonDocument::Compact));
}

TEST(QBIMMergePreviewTitleTest, NamesTheChatTheRecordCameFrom) {
    using namespace QBMergeTest;
    QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    const QString both = usersJson({{kAlice, QJsonArray{"Alice"}}, {kBob, QJsonArray{"Bob"}}});
    // The cases fix an order of choices. A key without the sender makes a group title. Otherwise
    // the sides of the key that users lists are named, in key order; when users gives nothing
    // usable, the sender is named. A name is the first one listed, then the nickname, then the
    // bare address. For example, key Alice:Bob with only Bob listed gives Bob's title, even though
    // Alice sent it.
    const TitleCase cases[] = {
        {"one-to-one: both names in key order", kAlice + ":" + kBob, both, kAlice,
         QStringLiteral("Alice和Bob的聊天记录")},
        {"the other key order", kBob + ":" + kAlice, both, kAlice,
         QStringLiteral("Bob和Alice的聊天记录")},
        {"the key lacks the sender: a group's", QStringLiteral("group-42"), both, kAlice,
         QStringLiteral("群聊的聊天记录")},
        {"a pair without the sender is a group's too", kBob + ":" + kWang, both, kAlice,
         QStringLiteral("群聊的聊天记录")},
        {"a key of the sender alone: the sender's", kAlice, both, kAlice,
         QStringLiteral("Alice的聊天记录")},
        {"one person spoke", kAlice + ":" + kBob, usersJson({{kAlice, QJsonArray{"Alice"}}}),
         kAlice, QStringLiteral("Alice的聊天记录")},
        {"only the last address has names", kAlice + ":" + kBob,
         usersJson({{kBob, QJsonArray{"Bob"}}}), kAlice, QStringLiteral("Bob的聊天记录")},
        {"blank first name: the contact's nickname", kAlice + ":" + kBob,
         usersJson({{kAlice, QJsonArray{" "}}}), kAlice, kAliceNick + QStringLiteral("的聊天记录")},
        {"blank names of two: both nicknames", kAlice + ":" + kBob,
         usersJson({{kAlice, QJsonArray{""}}, {kBob, QJsonArray{}}}), kAlice,
         kAliceNick + QStringLiteral("和") + kBobNick + QStringLiteral("的聊天记录")},
        {"users not JSON: the nickname", kAlice + ":" + kBob, QStringLiteral("{not json"), kAlice,
         kAliceNick + QStringLiteral("的聊天记录")},
        {"users of the wrong types", kAlice + ":" + kBob, QStringLiteral("[5, {\"x\": 1}]"), kAlice,
         kAliceNick + QStringLiteral("的聊天记录")},
        {"names of the wrong type", kAlice + ":" + kBob,
         usersJson({{kAlice, QJsonArray{7}}, {kBob, QStringLiteral("Bob")}}), kAlice,
         kAliceNick + QStringLiteral("和") + kBobNick + QStringLiteral("的聊天记录")},
        {"a blank second side: one person", kAlice + ":", both, kAlice,
         QStringLiteral("Alice的聊天记录")},
        {"a blank first side: one person", ":" + kAlice, both, kAlice,
         QStringLiteral("Alice的聊天记录")},
        {"a stranger without a nickname: the address", kStranger + ":" + kAlice,
         usersJson({{kStranger, QJsonArray{""}}}), kAlice,
         kStranger + QStringLiteral("的聊天记录")},
    };
    // Knows two people; for others it returns an empty text, which sends the title on to the plain
    // address.
    const auto nickNames = [](const QString& email) {
        return email == kAlice ? kAliceNick : email == kBob ? kBobNick : QString();
    };
    for (const TitleCase& c : cases) {
        const auto message = record(c.chatKey, c.users, recordsJson(1), c.from);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(QBIMMergeRecordNames::title(*message, nickNames).toStdString(),
                  c.title.toStdString())
            << c.name;
    }
}

TEST(QBIMMergePreviewTitleTest, TitlesReadInTheLanguageInUse) {
    using namespace QBMergeTest;
    const QString both = usersJson({{kAlice, QJsonArray{"Alice"}}, {kBob, QJsonArray{"Bob"}}});
    const QString one = usersJson({{kAlice, QJsonArray{"Alice"}}});
    struct Case {
        const char* language;
        QString chatKey;
        QString users;
        QString title;
    };
    // The same records in two languages: not only the words but also the place of the names
    // changes, so the title has to be built from a whole translated pattern.
    const Case cases[] = {
        {"en", kAlice + ":" + kBob, both, QStringLiteral("Chat history of Alice and Bob")},
        {"en", kAlice + ":" + kBob, one, QStringLiteral("Chat history of Alice")},
        {"en", QStringLiteral("group-42"), both, QStringLiteral("Group chat history")},
        {"zh_CN", kAlice + ":" + kBob, both, QStringLiteral("Alice和Bob的聊天记录")},
        {"zh_CN", QStringLiteral("group-42"), both, QStringLiteral("群聊的聊天记录")},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so one case's language does not reach into the next.
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        const auto message = record(c.chatKey, c.users, recordsJson(1), kAlice);
        // An empty directory is enough here, since the names come from the record's own users.
        EXPECT_EQ(QBIMMergeRecordNames::title(*message, QBIMMergeRecordNames::Directory()), c.title)
            << c.language;
    }
}

// A record's bubble and its window name it alike, whatever the case its addresses are written
// in (mail addresses compare without it).
TEST(QBIMMergePreviewTitleTest, TheBubbleAndItsWindowReadTheSameTitle) {
    using namespace QBMergeTest;
    QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    ScopedContacts contacts;
    // The same address in capitals, used in turn for the key, the sender and the listed names.
    const QString upperAlice = kAlice.toUpper();
    const QString both = usersJson({{kAlice, QJsonArray{"Alice"}}, {kBob, QJsonArray{"Bob"}}});
    // In "one person twice" the two sides differ only in case, so they must count as one person
    // and give one name, not "Alice和Alice".
    const TitleCase cases[] = {
        {"the key in capitals", upperAlice + ":" + kBob, both, kAlice,
         QStringLiteral("Alice和Bob的聊天记录")},
        {"the sender in capitals", kAlice + ":" + kBob, both, upperAlice,
         QStringLiteral("Alice和Bob的聊天记录")},
        {"names listed in capitals", kAlice + ":" + kBob,
         usersJson({{upperAlice, QJsonArray{"Alice"}}}), kAlice, QStringLiteral("Alice的聊天记录")},
        {"one person twice", kAlice + ":" + upperAlice, both, kAlice,
         QStringLiteral("Alice的聊天记录")},
        {"a key of the sender alone", kAlice, both, kAlice, QStringLiteral("Alice的聊天记录")},
        {"a group's", QStringLiteral("group-42"), both, kAlice, QStringLiteral("群聊的聊天记录")},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = record(c.chatKey, c.users, recordsJson(2), c.from);
        QBIMBubbleMergeView bubble;
        bubble.setMessageModel(message);
        // Braces are needed: with round brackets the line would declare a function. The title
        // needs nothing from the environment, so a default one will do.
        Controller window{Controller::Environment()};
        // The null conversation is enough for a window whose title alone is read.
        window.initWithMergeMsg(message, nullptr);
        EXPECT_EQ(bubble.titleLab()->text(), c.title);
        EXPECT_EQ(window.topView()->title(), c.title);
    }
}

TEST(QBIMMergePreviewTitleTest, TakesAReplyOnlyWhenItIsAWholeRecord) {
    struct Case {
        const char* name;
        const char* reply;
        bool filled;
    };
    // The lists of users and messages must be present and be lists. The key and the id may be
    // missing, but if present they have to be texts.
    const Case cases[] = {
        {"whole",
         R"({"chat_key": "k", "history_id": "h", "expire": 9, "users": [], "messages": []})", true},
        {"no key or id: empty", R"({"users": [], "messages": []})", true},
        {"users a text", R"({"chat_key": "k", "history_id": "h", "users": "[]", "messages": []})",
         false},
        {"messages an object", R"({"chat_key": "k", "users": [], "messages": {"a": 1}})", false},
        {"messages missing", R"({"chat_key": "k", "users": []})", false},
        {"key a number", R"({"chat_key": 5, "users": [], "messages": []})", false},
        {"id a list", R"({"history_id": [], "users": [], "messages": []})", false},
    };
    for (const Case& c : cases) {
        // The message begins with a known key and id, so a reply that is refused halfway would
        // show as a changed field.
        const auto message = QBMergeTest::record(QBMergeTest::pair(), QStringLiteral("[]"));
        message->setHistory_id(QStringLiteral("before"));
        const QString messagesBefore = message->messagesJson();
        const bool filled =
            Controller::fillMergeMsg(*message, QJsonDocument::fromJson(c.reply).object());
        EXPECT_EQ(filled, c.filled) << c.name;
        // A refused reply must leave no trace: the fields are checked before the first is written,
        // or the row would mix old and new values.
        if (!c.filled) {
            EXPECT_EQ(message->history_id(), QStringLiteral("before")) << c.name;
            EXPECT_EQ(message->chat_key(), QBMergeTest::pair()) << c.name;
            EXPECT_EQ(message->messagesJson(), messagesBefore) << c.name;
        }
    }
}

// ---- rows, without a server ----

class QBIMMergePreviewRowsTest : public QBMergePreviewTestWorld {};

TEST_F(QBIMMergePreviewRowsTest, RecordsWithinAMinuteShareATimeLineAndRecallsTakeNoRoom) {
    QBMergeTest::ScopedContacts contacts;
    // Seconds after the start: 0, 30, 40 for the recall and 200. The second is close enough to the
    // first to share its time line; the fourth is 160 seconds after its neighbour and gets its
    // own.
    const auto outer = record({
        text(QStringLiteral("r0"), kAlice, kStart, QStringLiteral("第一行")),
        text(QStringLiteral("r1"), kBob, kStart + 30, QStringLiteral("second, 30 s later")),
        recall(QStringLiteral("r2"), kAlice, kStart + 40),
        text(QStringLiteral("r3"), kAlice, kStart + 200, QStringLiteral("a later line")),
    });
    auto host = shownHost();
    // A QPointer turns null when the window is deleted, which happens some time after it is
    // closed.
    QPointer<Window> window =
        Window::openWithMergeMsg(outer, conversation, environment(), host.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Controller* content = window->contentViewController();
    EXPECT_EQ(window->size(), Window::mainWindowsDefaultSize());
    // The smallest size a person can drag the window to.
    EXPECT_EQ(window->minimumSize(), QSize(450, 390));
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(content->topView()->height(), Controller::kTopViewHeight);
    EXPECT_FALSE(content->topView()->backBtn()->isVisible());
    EXPECT_EQ(content->topView()->title(), QStringLiteral("Chat history of Alice and Bob"));

    QBBaseTableView* table = content->tableView();
    // The recalled record still counts as a row, so row numbers and records stay in step; it is
    // hidden by a height of 0 and not by being left out.
    ASSERT_EQ(table->numberOfRows(), 4);
    EXPECT_EQ(content->msgList().size(), 4);
    // Records as they are stored: nothing was asked of the server.
    EXPECT_EQ(content->pendingHistoryRequests(), 0);
    EXPECT_TRUE(requests(QStringLiteral("chat/get_history")).isEmpty());

    QBIMMessageTableDataSource* rows = content->dataSource();
    const auto heightOf = [&](int row) { return table->rectOfRow(row).height(); };
    const auto first = rows->layoutModelForRow(0);
    const auto second = rows->layoutModelForRow(1);
    const auto last = rows->layoutModelForRow(3);
    ASSERT_TRUE(first && second && last);
    // Layout heights may be fractions and row heights are whole, so they are rounded up; rounding
    // down could cut off the last line of pixels.
    EXPECT_EQ(heightOf(0), static_cast<int>(std::ceil(first->height())));
    EXPECT_EQ(heightOf(1), static_cast<int>(std::ceil(second->withoutTimeHeight())));
    // Makes the check above mean something: were both heights equal, a row that wrongly kept room
    // for a time line would pass.
    EXPECT_LT(second->withoutTimeHeight(), second->height());
    EXPECT_EQ(heightOf(2), 0);
    EXPECT_EQ(heightOf(3), static_cast<int>(std::ceil(last->height())));

    // An empty result can mean a row without a time line or a row without a cell; the check inside
    // reports the second, so the two are not confused.
    const auto timeOf = [&](int row) {
        auto* cell = dynamic_cast<QBIMConversationBaseCellView*>(table->viewAtRow(row));
        EXPECT_TRUE(cell) << row;
        return cell ? cell->time() : std::nullopt;
    };
    EXPECT_TRUE(timeOf(0).has_value());
    EXPECT_FALSE(timeOf(1).has_value());
    EXPECT_TRUE(timeOf(3).has_value());
    // Read-only rows: no quote or select in their menus.
    auto* cell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(table->viewAtRow(0));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isMergePreview());
    EXPECT_FALSE(cell->quoteBlock());
    EXPECT_FALSE(cell->selectBlock());
    window->close();
}

// ---- nested records from the local service ----

class QBIMMergePreviewNestedTest : public QBMergePreviewTestWorld {
protected:
    // The nested record is the second of three, so the tests below look at row 1. Its contents are
    // not in the outer record; they come from the service under kNestedHistory.
    std::shared_ptr<QBIMMergeModel> outerWithNested() {
        return record({text(QStringLiteral("o1"), kAlice, kStart, QStringLiteral("看看这个")),
                       nested(QStringLiteral("o2"), kAlice, kStart + 10, kNestedHistory),
                       text(QStringLiteral("o3"), kBob, kStart + 20, QStringLiteral("Got it"))});
    }
};

TEST_F(QBIMMergePreviewNestedTest, ANestedRecordIsFetchedAndFillsItsRow) {
    QBMergeTest::ScopedContacts contacts;
    // The service must have the record before the window opens, because opening it starts the
    // fetch.
    seedNestedHistory();
    auto host = shownHost();
    QPointer<Window> window =
        Window::openWithMergeMsg(outerWithNested(), conversation, environment(), host.get());
    ASSERT_TRUE(window);
    Controller* content = window->contentViewController();
    int filledRows = 0;
    // Connecting after the window is open is early enough: the reply is handled in the event loop,
    // which runs again inside settled().
    QObject::connect(content, &Controller::historyFinished, [&](int row, bool filled) {
        EXPECT_EQ(row, 1);
        // A failed fetch adds nothing, so a count of 1 below means one fetch that filled its row.
        filledRows += filled ? 1 : 0;
    });
    ASSERT_TRUE(settled(content));
    EXPECT_EQ(filledRows, 1);

    const auto nestedRow = content->msgList().at(1);
    EXPECT_EQ(nestedRow->chat_key(), QBMergeTest::pair());
    EXPECT_EQ(nestedRow->history_id(), kNestedHistory);
    // Larger than a signed 32-bit number can hold (2147483647), so the expiry must keep a wider
    // type all the way from the reply to the model.
    EXPECT_EQ(nestedRow->expire(), 4102444800);
    // One object in the list of users, which may itself name several people.
    EXPECT_EQ(nestedRow->users().size(), 1);
    const auto inner = nestedRow->messages();
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner.at(0)->content(), QStringLiteral("周五的会改到三点"));
    // Only the nested record was asked for, once, in the chat it was opened from.
    const QJsonArray asked = requests(QStringLiteral("chat/get_history"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0)["keys"]["id"].toString(), kNestedHistory);
    // Its row shows the filled record, measured for what it holds now.
    ASSERT_TRUE(QBTest::waitUntil([&] {
        auto* cell =
            dynamic_cast<QBIMConversationMergeCellView*>(content->tableView()->viewAtRow(1));
        return cell && cell->messageModel() == nestedRow &&
               cell->layoutModel() == content->dataSource()->layoutModelForRow(1);
    }));
    window->close();
}

TEST_F(QBIMMergePreviewNestedTest, AReplyThatIsNoRecordLeavesTheRowAsItWas) {
    QBMergeTest::ScopedContacts contacts;
    struct Case {
        const char* name;
        QByteArray body;  // empty: the service does not know the record
    };
    // The second and third replies say that they succeeded and have the other fields right, so
    // only the check on the type of each list can refuse them.
    const Case cases[] = {
        {"unknown record", {}},
        {"users not a list",
         R"({"result": true, "chat_key": "k", "history_id": "h", "expire": 5, "users": 1, "messages": []})"},
        {"messages a text",
         R"({"result": true, "chat_key": "k", "history_id": "h", "expire": 5, "users": [], "messages": "[]"})"},
        {"not JSON", "<html>busy</html>"},
    };
    auto host = shownHost();
    for (const Case& c : cases) {
        // Takes away the reply set by the previous case. For the case with an empty body no reply
        // is set, and the request gets the service's own answer.
        clearBehaviors();
        if (!c.body.isEmpty()) {
            replyWith(QStringLiteral("chat/get_history"), c.body);
        }
        // A fresh outer record for each case, so nothing done to one can carry over into the next.
        const auto outer = outerWithNested();
        const auto before = outer->messages().at(1);
        QPointer<Window> window =
            Window::openWithMergeMsg(outer, conversation, environment(), host.get());
        ASSERT_TRUE(window) << c.name;
        Controller* content = window->contentViewController();
        int failures = 0;
        QObject::connect(content, &Controller::historyFinished,
                         [&](int, bool filled) { failures += filled ? 0 : 1; });
        // The count of pending requests has to reach 0 after a failure too, or the window would
        // wait for ever.
        ASSERT_TRUE(settled(content)) << c.name;
        // One report for the one nested record, even though the body may be wrong in its type as
        // well as in its contents.
        EXPECT_EQ(failures, 1) << c.name;
        const auto row = content->msgList().at(1);
        EXPECT_EQ(row->chat_key(), before->chat_key()) << c.name;
        EXPECT_EQ(row->history_id(), before->history_id()) << c.name;
        EXPECT_EQ(row->usersJosn(), before->usersJosn()) << c.name;
        EXPECT_EQ(row->messagesJson(), before->messagesJson()) << c.name;
        // The row stays in place although it could not be filled.
        EXPECT_EQ(content->tableView()->numberOfRows(), 3) << c.name;
        window->close();
        // Waits for the deletion, so that two previews do not stand over the host at once.
        ASSERT_TRUE(QBTest::waitUntil([&] { return window.isNull(); })) << c.name;
    }
    // The last prepared reply would otherwise answer the requests of a later test.
    clearBehaviors();
}

TEST_F(QBIMMergePreviewNestedTest, OpeningANestedRecordLeavesOnePreviewWindow) {
    QBMergeTest::ScopedContacts contacts;
    seedNestedHistory();
    auto host = shownHost();
    QPointer<Window> outer =
        Window::openWithMergeMsg(outerWithNested(), conversation, environment(), host.get());
    ASSERT_TRUE(outer);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(outer));
    Controller* content = outer->contentViewController();
    // The nested record must have been filled before it is opened, since the new window shows what
    // the row holds.
    ASSERT_TRUE(settled(content));
    const auto nestedRow = content->msgList().at(1);
    auto* cell = dynamic_cast<QBIMConversationMergeCellView*>(content->tableView()->viewAtRow(1));
    ASSERT_TRUE(cell);
    // The block is an std::function-like value that may be empty; calling an empty one would end
    // the test run.
    ASSERT_TRUE(cell->mergePreviewBlock());
    // Does what opening the nested record from its row does. The cell belongs to the first window,
    // so neither may be used once that window closes.
    cell->mergePreviewBlock()(nestedRow);

    // The first window is not merely hidden; it deletes itself.
    ASSERT_TRUE(QBTest::waitUntil([&] { return outer.isNull(); }));
    const QList<Window*> windows = openPreviewWindows();
    ASSERT_EQ(windows.size(), 1);
    Window* shown = windows.first();
    // The new window belongs to the host and not to the first preview: Qt deletes children with
    // their parent, so it would otherwise vanish together with the window it replaces.
    EXPECT_EQ(shown->parentWidget(), host.get());
    EXPECT_TRUE(shown->isModal());
    EXPECT_EQ(shown->size(), Window::mainWindowsDefaultSize());
    // The very same object as the row's, so what was fetched for the row is shown again here.
    EXPECT_EQ(shown->contentViewController()->mergeMsg(), nestedRow);
    EXPECT_EQ(shown->contentViewController()->tableView()->numberOfRows(), 2);
    EXPECT_EQ(shown->contentViewController()->topView()->title(),
              QStringLiteral("Chat history of Alice and Bob"));
    // The plain pointer cannot tell when the window is gone; this one can.
    QPointer<Window> inner = shown;
    inner->close();
    ASSERT_TRUE(QBTest::waitUntil([&] { return inner.isNull(); }));
    EXPECT_TRUE(openPreviewWindows().isEmpty());
}

// ---- file actions ----

class QBIMChatFileActionsTest : public QBMergePreviewTestWorld {
protected:
    // Puts an object into the store under a key made from its bytes and returns the key. Files
    // with different bytes therefore get different keys; callers that need separate objects vary
    // the contents.
    QString seededFile(const QByteArray& bytes) {
        const QString key = QStringLiteral("smallfile/") + mid(QString::fromLatin1(bytes));
        seedObject(key, bytes);
        return key;
    }

    // True once the task has ended, whether well or badly; callers ask isFaulted() for the
    // outcome.
    static bool finished(const QBFTask<QBFNone>& task) {
        return QBTest::waitUntil([task] { return task.isCompleted(); }, std::chrono::seconds(30));
    }
};

TEST_F(QBIMChatFileActionsTest, OpenFolderOfAMissingFileAsksForTheDownloadFirst) {
    auto host = shownHost();
    QStringList revealed;
    QBIMChatFileActions::Environment env = environment();
    // Records the path in place of opening a file manager. The hook is set before the actions are
    // made from this environment.
    env.revealFile = [&](const QString& path) { revealed << path; };
    const QBIMChatFileActions actions(env);
    auto message = file(QStringLiteral("f1"), kAlice, kStart, QStringLiteral("plan.pdf"),
                        QStringLiteral("smallfile/none"), 10);
    // The message names a local path, but there is no file there yet: having a path is not enough,
    // the file itself is looked for.
    message->setLocalPath(QDir(downloads).filePath(QStringLiteral("plan.pdf")));

    actions.openFolder(message, host.get());
    QMessageBox* sheet = QBSheet::sheetOn(host.get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QBLocalized(QStringLiteral("NoFileFoundDownloadFirst")));
    ASSERT_EQ(sheet->buttons().size(), 1);
    EXPECT_EQ(sheet->buttons().first()->text(), QBLocalized(QStringLiteral("OK")));
    EXPECT_EQ(sheet->icon(), QMessageBox::Information);
    EXPECT_TRUE(revealed.isEmpty());
    // The sheet only gives advice; the download is left to the person.
    EXPECT_FALSE(transfer->isDownloading(message->url()));
    // The sheet is answered so that it is no longer open over the host for the second call.
    EXPECT_TRUE(QBSheet::answer(sheet, 0));

    // Once the file is there, its folder shows it.
    QFile local(message->localPath());
    // Opening for writing creates the file. It stays empty although the message says 10 bytes, so
    // being there is what counts, not the size.
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    actions.openFolder(message, host.get());
    // A single entry: the first call, when the file was missing, revealed nothing.
    EXPECT_EQ(revealed, QStringList{message->localPath()});
}

TEST_F(QBIMChatFileActionsTest, OpenFileOpensTheLocalCopyOrDownloadsIt) {
    QStringList opened;
    QBIMChatFileActions::Environment env = environment();
    env.openFile = [&](const QString& path) { opened << path; };
    const QBIMChatFileActions actions(env);
    const QByteArray bytes("minutes of the meeting");
    // No local path is given, so the download has to choose one and write it into the message.
    auto message = file(QStringLiteral("f2"), kAlice, kStart, QStringLiteral("minutes.txt"),
                        seededFile(bytes), bytes.size());

    actions.openFile(message);  // not here yet: it is fetched
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return message->transferState() == QBIMFileTransferState::Done; },
                          std::chrono::seconds(30)));
    // The path was filled in by the download; the file must be there before the second call.
    ASSERT_TRUE(QFile::exists(message->localPath()));

    actions.openFile(message);
    // One entry after two calls: the first fetched the file and did not open it when it arrived.
    EXPECT_EQ(opened, QStringList{message->localPath()});
}

TEST_F(QBIMChatFileActionsTest, AFinishedDownloadUpdatesOnlyAStoredRow) {
    struct Case {
        const char* name;
        bool stored;
        bool objectExists;
    };
    // A record inside a merged record exists only within its parent, so its download must not
    // create a row of its own; a stored message must have its row brought up to date, after a
    // failure as well as a success.
    const Case cases[] = {
        {"stored row, downloaded", true, true},
        {"stored row, download failed", true, false},
        {"record inside a merged record, downloaded", false, true},
        {"record inside a merged record, download failed", false, false},
    };
    const QBIMChatFileActions actions(environment());
    const QBIMMessageManager manager = messageManager();
    int n = 0;
    for (const Case& c : cases) {
        // The running number makes the bytes differ, and with them the key, so each case has its
        // own object.
        const QByteArray bytes = QByteArray("report ") + QByteArray::number(++n);
        // Nothing was put under this key, which makes the download fail.
        const QString key = c.objectExists ? seededFile(bytes) : QStringLiteral("smallfile/gone");
        auto message = file(QStringLiteral("dl %1").arg(n), kAlice, kStart + n,
                            QStringLiteral("report-%1.pdf").arg(n), key, bytes.size());
        if (c.stored) {
            message->setConversationId(kConversationUid);
            ASSERT_TRUE(manager.insertMessage(*message)) << c.name;
            // Inserting writes the new row's number back into the message; a positive number marks
            // it as stored.
            ASSERT_GT(message->uid(), 0) << c.name;
        }
        // Counted after the insert, so any difference later comes from the download.
        const int rowsBefore = static_cast<int>(
            manager.getLatestMessagesWithConversationId(kConversationUid, 100).size());

        const QBFTask<QBFNone> task = actions.downloadFile(message);
        ASSERT_TRUE(finished(task)) << c.name;
        // The outcome is told twice, by the task and by the message's state, and both must agree.
        EXPECT_EQ(task.isFaulted(), !c.objectExists) << c.name;
        EXPECT_EQ(message->transferState(),
                  c.objectExists ? QBIMFileTransferState::Done : QBIMFileTransferState::Failed)
            << c.name;

        // Read back from the database, so the check is on the stored values and not on the object
        // in memory. A missing row gives null.
        const auto row = std::dynamic_pointer_cast<QBIMFileModel>(
            manager.getMessageWithMessageId(message->messageId()));
        if (c.stored) {
            ASSERT_TRUE(row) << c.name;
            EXPECT_EQ(row->localPath(), message->localPath()) << c.name;
            EXPECT_EQ(row->transferState(), message->transferState()) << c.name;
        } else {
            EXPECT_FALSE(row) << c.name;
            EXPECT_FALSE(manager.messageExists(message->messageId())) << c.name;
        }
        EXPECT_EQ(manager.getLatestMessagesWithConversationId(kConversationUid, 100).size(),
                  rowsBefore)
            << c.name;
        // A message that was given no conversation could also be stored by mistake under 0, where
        // the count above would not see it.
        EXPECT_TRUE(manager.getLatestMessagesWithConversationId(0, 100).isEmpty()) << c.name;
    }
    // A message that is no file changes nothing.
    const QBFTask<QBFNone> none =
        actions.downloadFile(text(QStringLiteral("t"), kAlice, kStart, QStringLiteral("x")));
    // The caller gets a task that has failed, not an empty one, so it can be handled like any
    // other failure.
    EXPECT_TRUE(none.isFaulted());
}

TEST_F(QBIMChatFileActionsTest, CancelStopsTheTransferOfThatModelAndStoresItsState) {
    struct Case {
        const char* name;
        bool upload;
        bool stored;
    };
    // There is no upload without a stored row here; the two downloads show the difference between
    // a row to update and none to create.
    const Case cases[] = {
        {"download, stored row", false, true},
        {"download, record inside a merged record", false, false},
        {"upload, stored row", true, true},
    };
    // Objects come out slowly, so a download is still running when it is cancelled.
    ASSERT_TRUE(stack
                    ->objectStoreControl(QStringLiteral("behavior"),
                                         {{QStringLiteral("op"), QStringLiteral("get")},
                                          {QStringLiteral("mode"), QStringLiteral("slow")},
                                          {QStringLiteral("rate"), 512}})
                    .value(QStringLiteral("ok"))
                    .toBool());
    const QBIMChatFileActions actions(environment());
    const QBIMMessageManager manager = messageManager();
    int n = 0;
    for (const Case& c : cases) {
        // 64 KiB of one letter, "b" in the first case, "c" in the second: large enough to be under
        // way still when cancelled, and with a key of its own.
        const QByteArray bytes(64 * 1024, static_cast<char>('a' + ++n));
        auto message =
            file(QStringLiteral("cancel %1").arg(n), c.upload ? kBob : kAlice, kStart + n,
                 QStringLiteral("big-%1.bin").arg(n), seededFile(bytes), bytes.size());
        if (c.stored) {
            message->setConversationId(kConversationUid);
            ASSERT_TRUE(manager.insertMessage(*message)) << c.name;
        }
        QBFTask<QBFNone> task;
        if (c.upload) {
            // An upload reads from disk, so its file has to be written and closed before the
            // transfer starts.
            const QString path = QDir(workDir).filePath(QStringLiteral("big-%1.bin").arg(n));
            QFile local(path);
            ASSERT_TRUE(local.open(QIODevice::WriteOnly)) << c.name;
            local.write(bytes);
            local.close();
            message->setLocalPath(path);
            // Started on the transfer itself and not through the actions; cancelling has to find
            // it all the same.
            task = transfer->uploadFile(message);
        } else {
            task = actions.downloadFile(message);
            // Already true when downloadFile returns, so a cancel right after it has something to
            // stop.
            ASSERT_TRUE(transfer->isDownloading(message->url())) << c.name;
        }
        ASSERT_EQ(message->transferState(), QBIMFileTransferState::Running) << c.name;

        actions.cancelTransfer(message);
        // The state changes within the call, without waiting for the task to end.
        EXPECT_EQ(message->transferState(), QBIMFileTransferState::Cancelled) << c.name;
        EXPECT_FALSE(transfer->isDownloading(message->url())) << c.name;
        EXPECT_FALSE(transfer->isUploading(message->url())) << c.name;
        // A cancelled task must still end, as a failed one, or whoever waits for it would be left
        // hanging.
        ASSERT_TRUE(finished(task)) << c.name;
        EXPECT_TRUE(task.isFaulted()) << c.name;
        const auto row = std::dynamic_pointer_cast<QBIMFileModel>(
            manager.getMessageWithMessageId(message->messageId()));
        if (c.stored) {
            ASSERT_TRUE(row) << c.name;
            // The stored row has to say Cancelled as well; left at Running, it would show a
            // transfer that no longer exists.
            EXPECT_EQ(row->transferState(), QBIMFileTransferState::Cancelled) << c.name;
            // The direction is kept in the row along with the state.
            EXPECT_EQ(row->isUpload(), c.upload) << c.name;
        } else {
            EXPECT_FALSE(row) << c.name;
        }
    }
    // A message that is no file, or a file not moving, changes nothing.
    actions.cancelTransfer(text(QStringLiteral("t"), kAlice, kStart, QStringLiteral("x")));
    auto idle = file(QStringLiteral("idle"), kAlice, kStart, QStringLiteral("idle.txt"),
                     QStringLiteral("smallfile/idle"), 1);
    actions.cancelTransfer(idle);
    // A file that was not moving stays Idle and is not turned into a cancelled one.
    EXPECT_EQ(idle->transferState(), QBIMFileTransferState::Idle);
    // Brings the store back to its usual speed; the slow mode would otherwise hold up the tests
    // that follow.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
}

TEST_F(QBIMChatFileActionsTest, FileRowsOfThePreviewAnswerWithTheFileActions) {
    QBMergeTest::ScopedContacts contacts;
    const QByteArray bytes("budget figures");
    // The file is in the store but not on disk, so the row first asks for the download and can
    // then carry it out.
    auto inner = file(QStringLiteral("f3"), kAlice, kStart, QStringLiteral("budget.xlsx"),
                      seededFile(bytes), bytes.size());
    auto host = shownHost();
    QPointer<Window> window =
        Window::openWithMergeMsg(record({inner}), conversation, environment(), host.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Controller* content = window->contentViewController();
    auto* cell = dynamic_cast<QBIMConversationFileCellView*>(content->tableView()->viewAtRow(0));
    ASSERT_TRUE(cell);
    // All three are checked before use, because calling an empty block would end the run.
    ASSERT_TRUE(cell->openFileBlock() && cell->openFolderBlock() && cell->downloadBlock());
    // A record in the preview was sent long ago from somewhere else, so its row offers no upload
    // and no cancel.
    EXPECT_FALSE(cell->uploadBlock());
    EXPECT_FALSE(cell->cancelBlock());

    cell->openFolderBlock()(cell->messageModel());
    // Looked for on the preview and not on the host: the preview is modal, and a sheet on the
    // window behind it could not be answered.
    QMessageBox* sheet = QBSheet::sheetOn(window);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(QBSheet::answer(sheet, 0));

    cell->downloadBlock()(cell->messageModel());
    // Taken from the window's list, to see that the download changed the record shown there.
    const auto row = std::dynamic_pointer_cast<QBIMFileModel>(content->msgList().at(0));
    ASSERT_TRUE(row);
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return row->transferState() == QBIMFileTransferState::Done; },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(QFile::exists(row->localPath()));
    // The file arrived, yet the record inside the merged one did not become a message of the chat.
    EXPECT_FALSE(messageManager().messageExists(row->messageId()));
    window->close();
}

// ---- what a person sees ----

class QBIMMergePreviewSnapshotTest : public QBIMMergePreviewNestedTest {
protected:
    // One record with texts, a picture, a file and a nested record. The nested one must stay at
    // index 4, where the test looks for it.
    std::shared_ptr<QBIMMergeModel> everyKind() {
        std::shared_ptr<QBIMMessageModel> picture;
        for (const auto& fixture : QBMessageRowsHarness::fixtureMessages(0)) {
            if (fixture->type() == QBIMMessageType::Image) {
                // A copy, so that the new id, addresses and time below do not change the shared
                // fixture.
                picture = std::static_pointer_cast<QBIMMessageModel>(fixture->copy());
                break;
            }
        }
        EXPECT_TRUE(picture);
        picture->setMessageId(mid(QStringLiteral("s3")));
        picture->setFrom(kAlice);
        picture->setTo(kBob);
        // Seconds after the start: 0, 20, 90, 100, 400, 420. The short and long gaps should give
        // rows both with and without a time line.
        picture->setTime(kStart + 90);
        const QByteArray bytes("季度报告");
        return record(
            {text(QStringLiteral("s1"), kAlice, kStart,
                  QStringLiteral("周五的项目评审改到下午三点，请大家提前看一下附件里的季度报告。")),
             text(QStringLiteral("s2"), kBob, kStart + 20,
                  QStringLiteral("Sounds good — I'll bring the printed copies and the budget "
                                 "figures for Q3.")),
             picture,
             file(QStringLiteral("s4"), kBob, kStart + 100, QStringLiteral("季度报告 Q3 2026.pdf"),
                  QStringLiteral("smallfile/report"), 2 * 1024 * 1024),
             nested(QStringLiteral("s5"), kAlice, kStart + 400, kNestedHistory),
             text(QStringLiteral("s6"), kAlice, kStart + 420, QStringLiteral("好的 👍 see you"))});
    }
};

TEST_F(QBIMMergePreviewSnapshotTest, EveryKindOfRowInBothPalettesAndTwoSizes) {
    QBMergeTest::ScopedContacts contacts;
    // The pictures are put into the shared cache before a window opens, so the picture row can be
    // drawn from there.
    QBMessageRowsHarness::installPictures(QBImageCache::shared());
    seedNestedHistory();
    auto host = shownHost();
    const QSize sizes[] = {Window::mainWindowsDefaultSize(), QSize(720, 600)};
    for (const QBCellsTest::Desktop& desktop : QBCellsTest::kDesktops) {
        // Not used by name: the palette holds for as long as this object lives, that is, for both
        // sizes.
        const QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        for (const QSize& size : sizes) {
            // A new record each time, so that the nested one starts unfilled and is fetched again
            // for every picture.
            QPointer<Window> window =
                Window::openWithMergeMsg(everyKind(), conversation, environment(), host.get());
            ASSERT_TRUE(window);
            window->resize(size);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            Controller* content = window->contentViewController();
            ASSERT_TRUE(settled(content));
            // Makes sure the picture shows a filled nested record and not the placeholder of one
            // still to come.
            EXPECT_EQ(content->msgList().at(4)->messages().size(), 2);
            // Lets waiting layout and paint work finish, or the picture could show the rows as
            // they were before.
            QCoreApplication::processEvents();
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
            QBTest::saveSnapshot(window, QStringLiteral("merge-preview-%1-%2x%3")
                                             .arg(QLatin1String(desktop.suffix))
                                             .arg(size.width())
                                             .arg(size.height()));
            // Six rows may not fit in the smaller window, so a second picture shows the end of the
            // list.
            content->tableView()->scrollToBottom();
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(window, QStringLiteral("merge-preview-%1-%2x%3-bottom")
                                             .arg(QLatin1String(desktop.suffix))
                                             .arg(size.width())
                                             .arg(size.height()));
            window->close();
            // The next round opens a window over the same host, so this one has to be gone first.
            ASSERT_TRUE(QBTest::waitUntil([&] { return window.isNull(); }));
        }
    }
}

}  // namespace
