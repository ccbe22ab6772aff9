/*
 * Binds merged chat records to their bubble and reads back its title, summary lines, row geometry,
 * menu and click handling. A record is built from a chat key, a JSON map of names, a JSON list of
 * messages and a sender. Titles are checked both on the function that composes them and on the
 * label that shows them. The two kinds of text look names up in a different order: a title prefers
 * the record's own map and then the contacts, a summary line prefers the contacts and then the
 * map, and both end at the bare address. The same view is often bound repeatedly, so a bind must
 * leave nothing of the previous record behind.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <memory>

#include "QBMergeTestSupport.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleMergeView.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/cells/QBIMMergeRecordNames.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

using namespace QBMergeTest;

// The title expected whenever the key and sender do not point to particular people, even if the
// record's map lists some.
const QString kGroupTitle = QStringLiteral("群聊的聊天记录");

QString title(const QString& name) {
    return QStringLiteral("%1的聊天记录").arg(name);
}

// Both names are filled in by one arg() call. Chained calls would scan the first name for place
// markers too, so a name containing "%2" would be altered.
QString titles(const QString& first, const QString& second) {
    return QStringLiteral("%1和%2的聊天记录").arg(first, second);
}

// The record's texts as the Chinese client shows them (the English ones have a test of their own).
class QBIMBubbleMergeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_view = std::make_unique<QBIMBubbleMergeView>();
        // The row geometry test counts on this 260 by 105 size.
        m_view->resize(260, 105);
    }

    // Members are built in this order and destroyed in reverse, so the language and the contacts
    // are in place before SetUp() makes the view and outlive it.
    QBTest::LanguageScope m_language{QStringLiteral("zh_CN")};
    ScopedContacts m_contacts;
    std::unique_ptr<QBIMBubbleMergeView> m_view;
};

}  // namespace

TEST_F(QBIMBubbleMergeViewTest, TitlesNameWhoseChatTheRecordWas) {
    struct Case {
        const char* description;
        QString chatKey;
        QString users;
        QString from;
        QString expected;
    };
    // The map's shape is a list holding one object, with an address as each key and a list of
    // names as its value. The tests on malformed maps vary this shape piece by piece.
    const QString usersOf2 =
        QStringLiteral(R"([{"%1":["Alice Martin"],"%2":["Bob Stone"]}])").arg(kAlice, kBob);
    // The key decides whether people are named at all: the sender has to be one of its sides. The
    // map then decides how many. With both listed, Alice comes first even when Bob sent the
    // record, so the order does not follow the sender. With a single entry only that person is
    // named, even if it is the party who did not send it. A blank side of the key also leaves one
    // name, although the map lists two.
    const Case cases[] = {
        {"one-to-one, both listed", pair(), usersOf2, kAlice,
         titles(QStringLiteral("Alice Martin"), QStringLiteral("Bob Stone"))},
        {"one listed with an empty name: her nickname", pair(),
         QStringLiteral(R"([{"%1":[""]}])").arg(kAlice), kAlice, title(kAliceNick)},
        {"one listed with a name", pair(),
         QStringLiteral(R"([{"%1":["Alice Martin"]}])").arg(kAlice), kAlice,
         title(QStringLiteral("Alice Martin"))},
        {"only the second party listed", pair(),
         QStringLiteral(R"([{"%1":["Bob Stone"]}])").arg(kBob), kAlice,
         title(QStringLiteral("Bob Stone"))},
        {"a group's record", QStringLiteral("group-42"), usersOf2, kAlice, kGroupTitle},
        {"the other party sent it", pair(), usersOf2, kBob,
         titles(QStringLiteral("Alice Martin"), QStringLiteral("Bob Stone"))},
        {"a sender outside the key", pair(), usersOf2, kStranger, kGroupTitle},
        {"a blank second side: one person", kAlice + QLatin1Char(':'), usersOf2, kAlice,
         title(QStringLiteral("Alice Martin"))},
        {"a blank first side: one person", QLatin1Char(':') + kBob, usersOf2, kBob,
         title(QStringLiteral("Bob Stone"))},
        {"an unknown contact: the address", kStranger + QLatin1Char(':') + kBob,
         QStringLiteral("[]"), kStranger, title(kStranger)},
        {"a key of the sender alone: the sender's own", kAlice, QStringLiteral("[]"), kAlice,
         title(kAliceNick)},
        {"a key of the sender alone, listed", kAlice,
         QStringLiteral(R"([{"%1":["Alice Martin"]}])").arg(kAlice), kAlice,
         title(QStringLiteral("Alice Martin"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The message list stays empty here because the title depends on the key, the map and the
        // sender alone.
        EXPECT_EQ(QBIMMergeRecordNames::title(*record(c.chatKey, c.users, {}, c.from)), c.expected);
    }
}

TEST_F(QBIMBubbleMergeViewTest, TitleAndSummariesReadInEnglishInTheEnglishClient) {
    // Lies on top of the fixture's Chinese setting for this test. It has to come before the binds,
    // which produce the texts read below.
    QBTest::LanguageScope english(QStringLiteral("en"));
    const QString usersOf2 =
        QStringLiteral(R"([{"%1":["Alice Martin"],"%2":["Bob Stone"]}])").arg(kAlice, kBob);
    m_view->setMessageModel(record(pair(), usersOf2, recordsJson(1)));
    EXPECT_EQ(m_view->titleLab()->text(),
              QStringLiteral("Chat history of Alice Martin and Bob Stone"));
    // The map calls her Alice Martin, and the title uses that, but the line shows the contact's
    // nickname. The separator changes with the language as well: a colon and a space here, a
    // full-width colon in Chinese.
    EXPECT_EQ(m_view->summaryLab(0)->text(), kAliceNick + QStringLiteral(": Line 1"));
    m_view->setMessageModel(record(QStringLiteral("group-42"), {}, recordsJson(1)));
    EXPECT_EQ(m_view->titleLab()->text(), QStringLiteral("Group chat history"));
}

TEST_F(QBIMBubbleMergeViewTest, HostileUserMapsFallBackToTheContactsAndNeverCrash) {
    struct Case {
        const char* users;
        QString expected;
    };
    const QString bothNicks = titles(kAliceNick, kBobNick);
    // Two rules explain the rows. A map with two entries yields two names, even with unrelated
    // keys such as "x" and "y"; an unusable or empty map yields Alice alone. Within an entry only
    // the first list element counts, and it must be a string that is not blank, so [null, "Alice"]
    // falls back to the nickname although a good name follows.
    const Case cases[] = {
        {"", title(kAliceNick)},
        {"not json {", title(kAliceNick)},
        {"null", title(kAliceNick)},
        {"42", title(kAliceNick)},
        {"\"text\"", title(kAliceNick)},
        {"{}", title(kAliceNick)},
        // A lone map reads as a list of one (the records' JSON is read leniently).
        {R"({"alice@merge.example.com":["Alice"]})", title(QStringLiteral("Alice"))},
        {"[]", title(kAliceNick)},
        {"[null]", title(kAliceNick)},
        {"[1, 2]", title(kAliceNick)},
        {R"([["Alice"]])", title(kAliceNick)},
        {"[{}]", title(kAliceNick)},
        {R"([{"alice@merge.example.com":"Alice"}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":[]}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":[42]}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":[null, "Alice"]}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":[["Alice"]]}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":[{"n":"Alice"}]}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":["   "]}])", title(kAliceNick)},
        {R"([{"alice@merge.example.com":[42],"bob@merge.example.com":[null]}])", bothNicks},
        {R"([{"alice@merge.example.com":{},"bob@merge.example.com":true}])", bothNicks},
        // A value that is no list names nobody: the second name is not taken for both.
        {R"([{"alice@merge.example.com":"Alice","bob@merge.example.com":["Bob Stone"]}])",
         titles(kAliceNick, QStringLiteral("Bob Stone"))},
        {R"([{"x":1,"y":2}, "more"])", bothNicks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users);
        auto message = record(pair(), QString::fromUtf8(c.users));
        EXPECT_EQ(QBIMMergeRecordNames::title(*message), c.expected);
        // The view is reused for every row, so the label also has to drop the title of the row
        // before.
        m_view->setMessageModel(message);
        EXPECT_EQ(m_view->titleLab()->text(), c.expected);
    }
}

TEST_F(QBIMBubbleMergeViewTest, TitlesAndSummariesLookPeopleUpWithoutMakingContacts) {
    const struct {
        const char* description;
        QString chatKey;
        QString from;
        QString expected;
    } cases[] = {
        {"a known pair", pair(), kAlice, title(kAliceNick)},
        {"a stranger's own record", kStranger, kStranger, title(kStranger)},
        {"a stranger and a known one", kStranger + QLatin1Char(':') + kAlice, kStranger,
         title(kStranger)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Three lines from the same sender make the summaries look the person up too, not just the
        // title.
        auto message = record(c.chatKey, {}, recordsJson(3, c.from), c.from);
        EXPECT_EQ(QBIMMergeRecordNames::title(*message), c.expected);
        m_view->setMessageModel(message);
        EXPECT_EQ(m_view->titleLab()->text(), c.expected);
    }
    // Counts the contacts created during the loop. Showing a record is a read: a stranger's
    // address must be displayed as it is, without an entry being made for it.
    EXPECT_EQ(m_contacts.contacts().made, 0);
}

TEST_F(QBIMBubbleMergeViewTest, OddChatKeysAndRecordListsNeverCrash) {
    const QString keys[] = {QStringLiteral(":"),
                            QStringLiteral("::"),
                            kAlice + QLatin1Char(':'),
                            QLatin1Char(':') + kAlice,
                            QString(),
                            kAlice + QStringLiteral(":x:y")};
    // Covers text that does not parse, valid JSON that is no list, a list of wrong element types,
    // and an object whose fields have the wrong types. Combined with the six keys this makes 36
    // records.
    const char* messages[] = {
        "", "{", "null", "{}", "[1, \"x\", null, {}, []]", R"([{"bt":"oops","b":{}}])"};
    for (const QString& key : keys) {
        for (const char* list : messages) {
            SCOPED_TRACE(key.toStdString() + " / " + list);
            // The map is well formed but has an empty address and an empty name, so a blank side
            // of the key could match it. The title must still not come out empty.
            auto message = record(key, QStringLiteral(R"([{"":[""]}])"), QString::fromUtf8(list));
            m_view->setMessageModel(message);
            EXPECT_FALSE(m_view->titleLab()->text().isEmpty());
            EXPECT_LE(m_view->summaryLineCount(), QBIMBubbleMergeView::kSummaryLines);
        }
    }
    // No sender: nobody to name, so a group's record.
    EXPECT_EQ(QBIMMergeRecordNames::title(*record(kAlice, {}, {}, QString())), kGroupTitle);
}

TEST_F(QBIMBubbleMergeViewTest, ShowsTheFirstThreeMessagesAsNamedSummaries) {
    // Five messages go in and the first three are shown, in the order recorded.
    m_view->setMessageModel(record(pair(), {}, recordsJson(5)));
    ASSERT_EQ(m_view->summaryLineCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(m_view->summaryLab(i)->isHidden());
        EXPECT_EQ(m_view->summaryLab(i)->text(),
                  QStringLiteral("%1：Line %2").arg(kAliceNick).arg(i + 1));
    }

    // The stranger has no contact and the record has no map, so the line falls through to the
    // address. The count also drops from three to one on the same view.
    m_view->setMessageModel(record(pair(), {}, recordsJson(1, kStranger)));
    EXPECT_EQ(m_view->summaryLineCount(), 1);
    EXPECT_EQ(m_view->summaryLab(0)->text(), kStranger + QStringLiteral("：Line 1"));
}

namespace {

const QString kSun = QStringLiteral("sun.jingjing@merge.example.com");
const QString kNameless = QStringLiteral("nameless@merge.example.com");

// The directory as an account keeps it: its own row and a colleague with the names the
// directory gave them (no product nickname), a contact known by address only.
class DirectoryContacts : public QBIMCellEnvironment {
public:
    QString currentAccountEmail() const override { return kSun; }
    // Both lookups give the same answer, so the names expected below do not depend on which one
    // the view uses for a line.
    Contact senderContact(const QString& email) override { return knownContact(email); }
    // Three outcomes matter: a contact with a directory name, a contact that exists but is given
    // no name (kNameless), and null for everybody else. The last two must be told apart from a
    // named contact without leaving a line unnamed.
    Contact knownContact(const QString& email) override {
        auto contact = QBContactModel::contactWithEmail(email, QString());
        if (email == kSun) {
            contact->setEnterpriseUserName(QStringLiteral("孙静静"));
        } else if (email == kAlice) {
            contact->setEnterpriseUserName(QStringLiteral("Alice Martin"));
        } else if (email != kNameless) {
            return nullptr;
        }
        return contact;
    }
};

}  // namespace

// A line names its sender by the name the directory gives, one's own lines as the receiver's:
// never by the start of the address.
TEST_F(QBIMBubbleMergeViewTest, LinesNameTheirSendersAsTheDirectoryDoes) {
    // Takes the place of the fixture's contacts. The view already exists but has no message yet,
    // so the names it shows come from this directory.
    QBIMCellEnvironment::setShared(std::make_shared<DirectoryContacts>());
    // The rows step down the order of lookup. The directory's name wins; a contact without one
    // takes the name in the record's map; without a map entry, or without a contact at all, the
    // full address stands.
    const struct {
        const char* description;
        QString sender;  // of the record and of its lines
        QString users;
        QString expected;
    } cases[] = {
        {"one's own lines", kSun, QString(), QStringLiteral("孙静静")},
        {"a colleague's lines", kAlice, QString(), QStringLiteral("Alice Martin")},
        {"a contact without a name: the record's", kNameless,
         QStringLiteral(R"([{"%1":["无名"]}])").arg(kNameless), QStringLiteral("无名")},
        {"a contact without a name, unlisted: the address", kNameless, QString(), kNameless},
        {"nobody knows: the address", kStranger, QString(), kStranger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        auto message =
            record(c.sender + QLatin1Char(':') + kBob, c.users, recordsJson(2, c.sender), c.sender);
        // Set before the bind, so that the view already sees whether the record is one's own. That
        // must not change how the lines are named.
        message->setIsSender(c.sender == kSun);
        m_view->setMessageModel(message);
        ASSERT_EQ(m_view->summaryLineCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m_view->summaryLab(i)->text(),
                      QStringLiteral("%1：Line %2").arg(c.expected).arg(i + 1));
        }
    }
}

TEST_F(QBIMBubbleMergeViewTest, ALinesTextIsBoundedHoweverLongTheRecordedMessage) {
    // 16 characters repeated 65,536 times make 1,048,576.
    const QString megabyte = QStringLiteral("0123456789abcdef").repeated(64 * 1024);
    // Each emoji takes two UTF-16 units, so this is 40,000 units long, and a cut at an arbitrary
    // unit could split one in half.
    const QString emoji = QString::fromUtf8("😀").repeated(20'000);
    for (const QString& text : {megabyte, emoji}) {
        m_view->setMessageModel(record(pair(), {}, recordsJson(2, kAlice, text)));
        ASSERT_EQ(m_view->summaryLineCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString line = m_view->summaryLab(i)->text();
            const QString whole = QStringLiteral("%1：%2").arg(kAliceNick, text);
            // The limit applies to the composed line, so the name and the colon use up part of it.
            // Cutting the message first and adding the name afterwards would give a longer text
            // than expected here.
            EXPECT_EQ(line, QBBoundedText::prefix(
                                whole, QBBoundedText::upTo(QBLabel::kMaxShownCharacters)));
            EXPECT_TRUE(line.endsWith(QBBoundedText::kEllipsis));
            // The extra one leaves room for the ellipsis.
            EXPECT_LE(m_view->summaryLab(i)->shownText().size(), QBLabel::kMaxShownCharacters + 1);
        }
        // The accessible name joins the title and two lines, hence three bounded texts, with 100
        // characters to spare for separators. It would grow with the message if it were built from
        // the uncut text.
        EXPECT_LE(m_view->accessibleName().size(), 3 * (QBLabel::kMaxShownCharacters + 1) + 100);
    }
}

TEST_F(QBIMBubbleMergeViewTest, SummariesNameTheKindOfMessagesThatAreNotText) {
    QJsonArray records;
    auto picture = std::make_shared<QBIMImageModel>();
    picture->setFrom(kBob);
    picture->setTime(1700000000);
    records.append(picture->toJson());
    auto nested = std::make_shared<QBIMMergeModel>();
    nested->setFrom(kAlice);
    nested->setTime(1700000001);
    records.append(nested->toJson());
    // The models are written out and read back as JSON, so the kind of each message has to survive
    // in the record for its line to name it.
    m_view->setMessageModel(record(pair(), {}, QString::fromUtf8(QJsonDocument(records).toJson())));
    ASSERT_EQ(m_view->summaryLineCount(), 2);
    EXPECT_EQ(m_view->summaryLab(0)->text(),
              kBobNick + QStringLiteral("：") + QBLocalized(QStringLiteral("Image")));
    EXPECT_EQ(
        m_view->summaryLab(1)->text(),
        kAliceNick + QStringLiteral("：") + QBLocalized(QStringLiteral("PM_Msg_Type_ChatRecord")));
}

TEST_F(QBIMBubbleMergeViewTest, ARebindReplacesTheTitleAndClearsLinesItNoLongerHas) {
    m_view->setMessageModel(record(QStringLiteral("group-42"), {}, recordsJson(3)));
    EXPECT_EQ(m_view->titleLab()->text(), kGroupTitle);
    ASSERT_EQ(m_view->summaryLineCount(), 3);

    // A key of the sender alone keeps nothing of the group's title.
    m_view->setMessageModel(record(kAlice, {}, recordsJson(1)));
    EXPECT_EQ(m_view->titleLab()->text(), title(kAliceNick));
    EXPECT_EQ(m_view->summaryLineCount(), 1);
    // The first line is rewritten by the new record, but the other two have no message to replace
    // them. Both the text and the visibility are checked, since a line that is merely hidden would
    // still hold the old words.
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(m_view->summaryLab(i)->text().isEmpty());
        EXPECT_TRUE(m_view->summaryLab(i)->isHidden());
    }
    // Just the title and the one remaining line, with no trailing newline for the lines that were
    // cleared.
    EXPECT_EQ(m_view->accessibleName(),
              title(kAliceNick) + QStringLiteral("\n%1：Line 1").arg(kAliceNick));

    // A null message is a valid bind and empties the view, as when a cell is left without a
    // record.
    m_view->setMessageModel(nullptr);
    EXPECT_TRUE(m_view->titleLab()->text().isEmpty());
    EXPECT_EQ(m_view->summaryLineCount(), 0);
}

TEST_F(QBIMBubbleMergeViewTest, LabelsArePlainOneLineTextInTheDirectionsColour) {
    const auto theme = QBThemeManager::sharedManager().currentTheme();
    QJsonArray records;
    auto marked = std::make_shared<QBIMTextModel>();
    marked->setType(QBIMMessageType::Text);
    // Holds both markup and a line break. In plain text the tags must appear as typed, and the
    // break must not open a second row.
    marked->setContent(QStringLiteral("<b>bold</b>\nsecond line of a long message"));
    marked->setFrom(kAlice);
    records.append(marked->toJson());
    const QString list = QString::fromUtf8(QJsonDocument(records).toJson());

    m_view->setMessageModel(record(pair(), {}, list, kAlice));
    QBLabel* line = m_view->summaryLab(0);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_FALSE(line->wordWrap());
    EXPECT_TRUE(line->shownText().contains(QStringLiteral("<b>bold</b>")));
    // shownText() still has the tags, while displayedText() is what fits on the row, so the long
    // content has to end in an ellipsis there.
    EXPECT_TRUE(line->displayedText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(line->palette().color(QPalette::WindowText), theme->chatListStyle()->titleColor);
    EXPECT_EQ(m_view->titleLab()->fontSize(), theme->chatListStyle()->titleSize);
    EXPECT_EQ(line->fontSize(), theme->chatListStyle()->subtitleSize);

    // The same list sent by Bob instead of Alice. The colour therefore has to be chosen anew at
    // each bind, not once when the labels are made.
    m_view->setMessageModel(record(pair(), {}, list, kBob));
    EXPECT_EQ(m_view->titleLab()->palette().color(QPalette::WindowText),
              theme->imBubbleStyle()->outgoingLinkColor);
}

TEST_F(QBIMBubbleMergeViewTest, RowsSpanTheBubbleAtTheirOwnHeights) {
    m_view->setMessageModel(record(pair(), {}, recordsJson(3)));
    // Rows are 20 high and start 25 apart: 5, 30, 55, 80. The last one ends at 100, which leaves 5
    // of the 105 below it, the same as above the title.
    const int tops[] = {5, 30, 55, 80};
    EXPECT_EQ(m_view->titleLab()->geometry(), QRect(0, tops[0], 260, 20));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_view->summaryLab(i)->geometry(), QRect(0, tops[i + 1], 260, 20));
    }
    // A frame wider than the bubble keeps the rows that wide, centred.
    QBIMConversationMergeCellViewLayoutModel layout;
    // A frame 310 wide gives rows of 300. Centred in a view that is still 260 wide, they start at
    // (260 - 300) / 2 = -20 and stick out equally on both sides.
    layout.setMergeViewFrame(QRectF(0, 0, 310, 105));
    m_view->setMergeLayout(layout);
    EXPECT_EQ(m_view->titleLab()->geometry(), QRect(-20, 5, 300, 20));
}

TEST_F(QBIMBubbleMergeViewTest, ASingleClickPreviewsTheRecordOnceADoubleClickToo) {
    auto message = record(pair(), {}, recordsJson(2));
    m_view->setMessageModel(message);
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // Keeps the messages themselves, not a count, so that the comparison below can prove the block
    // receives the very object that was bound.
    std::vector<std::shared_ptr<QBIMMessageModel>> previews;
    m_view->setPreviewBlock(
        [&](const std::shared_ptr<QBIMMessageModel>& shown) { previews.push_back(shown); });

    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews.front(), message);

    // A double click is a press, a release, then the double-click press: only the first counts.
    const QPointF at(20, 20);
    const QPointF global = m_view->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // For a release, Qt reports the button as the cause of the event but no longer among those
        // held down, so the two arguments differ.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &event);
    }
    // One preview from the click above and one from this whole sequence. A third would mean that
    // the double-click press opened the record again.
    EXPECT_EQ(previews.size(), 2u);

    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(previews.size(), 2u);
}

TEST_F(QBIMBubbleMergeViewTest, TheMenuQuotesAndSelectsOnlyInTheChatItself) {
    struct Case {
        bool mergePreview;
        bool select;
        QStringList expected;
    };
    const QStringList both = {QBLocalized(QStringLiteral("PM_IMChat_MessageQuote")),
                              QBLocalized(QStringLiteral("PM_IMChat_MessageSelect"))};
    const Case cases[] = {
        {false, false, both}, {true, false, {}}, {false, true, {}}, {true, true, {}}};
    // Not reset between cases. Only the first case offers entries, so one trigger each adds up to
    // exactly 1; an entry leaking into another mode would raise the total.
    int quotes = 0;
    int selects = 0;
    m_view->setQuoteBlock([&](const auto&) { ++quotes; });
    m_view->setSelectBlock([&](const auto&) { ++selects; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mergePreview << c.select);
        m_view->setIsMergePreview(c.mergePreview);
        m_view->setIsSelect(c.select);
        // Made without a parent, so the unique_ptr is its sole owner. With no items the menu is
        // still created, just empty, which is what three of the cases expect.
        std::unique_ptr<QMenu> menu(QBIMBubbleMenu::makeMenu(nullptr, m_view->menuItems()));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts.append(action->text());
        }
        EXPECT_EQ(texts, c.expected);
        for (QAction* action : menu->actions()) {
            action->trigger();
        }
    }
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(selects, 1);
}

TEST_F(QBIMBubbleMergeViewTest, ARightClickPopsUpTheMenuOnlyWhenItOffersSomething) {
    m_view->setMessageModel(record(pair(), {}, recordsJson(1)));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // Delivers the event directly to the view and returns the menus found among its children. An
    // empty list therefore means that nothing popped up.
    const auto rightClick = [this] {
        const QPoint at(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_view->mapToGlobal(at));
        QApplication::sendEvent(m_view.get(), &event);
        return m_view->findChildren<QMenu*>();
    };
    const auto menus = rightClick();
    // Stops the test here if there is no menu, since front() on an empty list is undefined.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.front()->actions().size(), 2);
    menus.front()->close();
    // Closing hides the menu, but it may stay a child of the view until the event loop has run.
    // Without this wait the next search could find the old menu and mistake it for a new one.
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_view->findChildren<QMenu*>().isEmpty(); }));

    // Multi-select mode leaves the menu without entries, and then no empty popup may appear.
    m_view->setIsSelect(true);
    EXPECT_TRUE(rightClick().isEmpty());
}
