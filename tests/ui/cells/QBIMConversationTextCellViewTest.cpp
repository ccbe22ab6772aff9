/*
 * Tests chat rows inside a real table: messages go into the harness, its data source picks and
 * configures the cells, and the tests read back what the table shows. Cells are looked up by row
 * and type, so finding one also proves which kind the row got. A configurator has to be set before
 * the messages, as it hands the callbacks to the cells when the rows are built. Offers that run
 * out depend on QBClock, which a test can replace and which is put back afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "QBCellsTestSupport.h"
#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/QBIMBubbleBaseView.h"
#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationNoticeCellView.h"
#include "ui/cells/QBIMConversationPlaceHolderCellView.h"
#include "ui/cells/QBIMConversationTextCellView.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"

namespace {

// Gives each test a fresh harness in a shown window; visibility checks and mouse clicks rely on
// that window being exposed.
class QBIMConversationTextCellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_harness = std::make_unique<QBMessageRowsHarness>();
        m_harness->resize(640, 700);
        m_harness->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_harness.get()));
    }
    void TearDown() override {
        m_harness.reset();
        // The clock source is shared by the whole process and may be a lambda that refers to a
        // test's local variable, so it must not outlast the test.
        QBClock::resetSource();
    }

    QBBaseTableView* table() { return m_harness->table(); }

    // Null when the row has no view or its view is of another type, so callers check the result
    // before using it.
    template <typename Cell>
    Cell* cellAt(int row) {
        return dynamic_cast<Cell*>(table()->viewAtRow(row));
    }

    static std::shared_ptr<QBIMMessageModel> text(const QString& content, bool own,
                                                  const QString& id) {
        auto message = QBMessageRowsHarness::textMessage(
            content,
            own ? QBMessageRowsEnvironment::kOwnAddress : QBMessageRowsHarness::kAliceAddress, id);
        // The time comes from QBClock, so a test that replaces the clock must do so before it
        // makes its messages. The message is then 30 seconds old by that clock.
        message->setTime(QBClock::nowSeconds() - 30);
        return message;
    }

    std::unique_ptr<QBMessageRowsHarness> m_harness;
};

}  // namespace

TEST_F(QBIMConversationTextCellViewTest, TextsVoiceAndUnsupportedKindsShowTheirTextInABubble) {
    auto voice = std::make_shared<QBIMVoiceModel>();
    voice->setFrom(QBMessageRowsHarness::kBobAddress);
    voice->setConversationId(41);
    voice->setMessageId(QStringLiteral("voice"));
    // Stand-in rows reserve no room for a quote: the strip stays away.
    voice->setQuoteId(QStringLiteral("quoted"));
    voice->setQuoteMessage(QStringLiteral("Bob: the quoted words"));
    // A plain base model with the OAMessage type ends up in the text cell too, with a fixed notice
    // in place of its content.
    auto card = std::make_shared<QBIMMessageModel>();
    card->setType(QBIMMessageType::OAMessage);
    card->setFrom(QBMessageRowsHarness::kBobAddress);
    card->setConversationId(41);
    card->setMessageId(QStringLiteral("card"));
    m_harness->setMessages(
        {text(QStringLiteral("hello there"), false, QStringLiteral("t")), voice, card});
    // What a row must show, and whether its menu begins with Copy. The unsupported card does offer
    // it, the voice message does not.
    struct Expected {
        int row;
        QString shown;
        bool offersCopy;
    };
    const Expected rows[] = {
        {0, QStringLiteral("hello there"), true},
        {1, QStringLiteral("[Voice]"), false},
        {2, QStringLiteral("[Unsupported message]"), true},
    };
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.row);
        auto* cell = cellAt<QBIMConversationTextCellView>(e.row);
        ASSERT_NE(cell, nullptr);
        QBIMBubbleTextView* view = cell->textView();
        EXPECT_EQ(view->attributedText().text, e.shown);
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(cell->quoteView()->isHidden());
        // Inside the bubble's content view, within the row.
        EXPECT_EQ(view->parentWidget(), cell->containerView());
        // The view's position is relative to its container, so it is mapped to the cell before the
        // two rectangles are compared.
        const QRect inCell(view->mapTo(cell, QPoint(0, 0)), view->size());
        EXPECT_TRUE(cell->rect().contains(inCell));
        // The menu acts on the real message: a voice message offers no copy.
        EXPECT_EQ(view->message(), m_harness->dataSource()->messages()[e.row]);
        // Created without a parent, so the caller has to delete the menu.
        std::unique_ptr<QMenu> menu(view->createMessageMenu(nullptr));
        // Compares two truth values, so a Copy entry on the voice row fails the test just as a
        // missing one on the other rows does. The label is looked up through QBLocalized, whatever
        // the language.
        EXPECT_EQ(menu->actions().value(0)->text() == QBLocalized(QStringLiteral("Copy")),
                  e.offersCopy);
    }
}

TEST_F(QBIMConversationTextCellViewTest,
       TheBubbleMenuReachesTheCellsCallbacksAndFollowsMultiSelect) {
    auto message = text(QStringLiteral("recall me"), true, QStringLiteral("r"));
    int recalls = 0;
    int quotes = 0;
    bool selectMode = false;
    // The lambda holds selectMode by reference and runs again when the table reloads; that is how
    // the later change of the variable reaches the cell.
    m_harness->dataSource()->setCellConfigurator([&](QBIMConversationBaseCellView* cell, int) {
        if (auto* bubble = dynamic_cast<QBIMConversationBaseAvatarCellView*>(cell)) {
            bubble->setRecallBlock([&](const auto&) { ++recalls; });
            bubble->setQuoteBlock([&](const auto&) { ++quotes; });
            bubble->setSelectionButtonShown(selectMode);
        }
    });
    m_harness->setMessages({message});
    auto* cell = cellAt<QBIMConversationTextCellView>(0);
    ASSERT_NE(cell, nullptr);
    std::unique_ptr<QMenu> menu(cell->textView()->createMessageMenu(nullptr));
    // The entries are picked by position below: index 1 quotes and index 3 recalls. A menu of
    // another size would make those positions meaningless, so the test stops.
    ASSERT_EQ(menu->actions().size(), 4);
    menu->actions()[1]->trigger();
    menu->actions()[3]->trigger();
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(recalls, 1);

    selectMode = true;
    table()->reloadData();
    // The cell is looked up again, as a reload is free to put another one in the row.
    cell = cellAt<QBIMConversationTextCellView>(0);
    ASSERT_NE(cell, nullptr);
    menu.reset(cell->textView()->createMessageMenu(nullptr));
    EXPECT_EQ(menu->actions().size(), 1);
}

TEST_F(QBIMConversationTextCellViewTest, AReusedCellMovesItsTextIntoTheOtherDirectionsBubble) {
    m_harness->setMessages({text(QStringLiteral("from Alice"), false, QStringLiteral("a"))});
    auto* cell = cellAt<QBIMConversationTextCellView>(0);
    ASSERT_NE(cell, nullptr);
    QWidget* incoming = cell->containerView();
    m_harness->setMessages(
        {text(QStringLiteral("from me, a little longer"), true, QStringLiteral("b"))});
    // Without the same cell in the row, the checks below would say nothing about reuse.
    ASSERT_EQ(cellAt<QBIMConversationTextCellView>(0), cell);
    EXPECT_NE(cell->containerView(), incoming);
    EXPECT_EQ(cell->textView()->parentWidget(), cell->containerView());
    EXPECT_EQ(cell->textView()->attributedText().text, QStringLiteral("from me, a little longer"));
    // An own message sits towards the right. In a cell 600 wide, for instance, the text would have
    // to start beyond x = 200.
    EXPECT_GT(cell->textView()->mapTo(cell, QPoint(0, 0)).x(), cell->width() / 3);
}

TEST_F(QBIMConversationTextCellViewTest, ARecallCommandTakesAnEmptyRowOfNoHeight) {
    auto command = std::make_shared<QBIMMessageModel>();
    command->setType(QBIMMessageType::Recall);
    command->setConversationId(41);
    command->setMessageId(QStringLiteral("command"));
    m_harness->setMessages({text(QStringLiteral("above"), false, QStringLiteral("a")), command,
                            text(QStringLiteral("below"), false, QStringLiteral("b"))});
    // The command keeps its row index although it takes no room, so row numbers still match
    // positions in the message list.
    EXPECT_EQ(table()->rectOfRow(1).height(), 0);
    EXPECT_NE(cellAt<QBIMConversationPlaceHolderCellView>(1), nullptr);
}

// One's own recalled text offers to edit it again; the offer runs out two minutes after the row
// showed it, and the row is measured again: shorter words on a narrower plate, nothing to click.
TEST_F(QBIMConversationTextCellViewTest, TheOfferToEditARecalledTextAgainRunsOutByRemeasuring) {
    double clock = 1800000000;
    // Reads the variable at each call, so adding to clock moves the time for the cells and the
    // data source as well. It is kept in seconds and multiplied by 1000 for Qt's milliseconds.
    QBClock::setSourceForTesting(
        [&] { return QDateTime::fromMSecsSinceEpoch(qint64(clock * 1000)); });
    auto own = text(QStringLiteral("the words I regret"), true, QStringLiteral("mine"));
    own->setRecall(true);
    auto theirs = text(QStringLiteral("theirs"), false, QStringLiteral("theirs"));
    theirs->setRecall(true);
    auto shake = std::make_shared<QBIMMessageModel>();
    shake->setType(QBIMMessageType::Jitter);
    shake->setFrom(QBMessageRowsHarness::kAliceAddress);
    shake->setConversationId(41);
    shake->setMessageId(QStringLiteral("shake"));
    shake->setTime(clock - 10);
    QStringList edited;
    m_harness->dataSource()->setCellConfigurator([&](QBIMConversationBaseCellView* cell, int) {
        if (auto* notice = dynamic_cast<QBIMConversationNoticeCellView*>(cell)) {
            notice->setNoticeEditBlock([&](const QString& content) { edited << content; });
        }
    });
    m_harness->setMessages({theirs, shake, own});

    // Neither someone else's recalled text nor a shake can be edited again. clickReEdit is called
    // directly because a hidden button can't be clicked, and it still must not report anything.
    for (const int row : {0, 1}) {
        auto* notice = cellAt<QBIMConversationNoticeCellView>(row);
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->reEditButton()->isVisible());
        notice->clickReEdit();
    }
    EXPECT_TRUE(edited.isEmpty());

    auto* mine = cellAt<QBIMConversationNoticeCellView>(2);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(mine->reEditButton()->isVisible());
    // Kept from before the expiry, to be compared with the plate once the offer is gone.
    const double plateWidth = mine->backgroundFrame().width();
    QTest::mouseClick(mine->reEditButton(), Qt::LeftButton);
    EXPECT_EQ(edited, QStringList{QStringLiteral("the words I regret")});
    // Counted from when the row was shown, not from the message's time: the text is dated clock -
    // 30, yet the offer ends at clock + 120.
    EXPECT_EQ(m_harness->dataSource()->nextLayoutExpiry(), clock + 120);

    // One second before the end: 119 of 120 seconds have passed, so the reload must leave the
    // offer in place.
    clock += 119;
    m_harness->dataSource()->reloadExpiredLayouts();
    EXPECT_TRUE(cellAt<QBIMConversationNoticeCellView>(2)->reEditButton()->isVisible());

    // Exactly 120 seconds count as expired.
    clock += 1;
    m_harness->dataSource()->reloadExpiredLayouts();
    mine = cellAt<QBIMConversationNoticeCellView>(2);
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->reEditButton()->isVisible());
    EXPECT_LT(mine->backgroundFrame().width(), plateWidth);
    EXPECT_FALSE(mine->accessibleName().endsWith(QBLocalized(QStringLiteral("Recall_ReEdit"))));
    // The cell must have forgotten the text, not just hidden the button: the list stays at the one
    // entry from the real click.
    mine->clickReEdit();
    EXPECT_EQ(edited.size(), 1);
    // Zero means that no layout is waiting to expire.
    EXPECT_EQ(m_harness->dataSource()->nextLayoutExpiry(), 0);
}
