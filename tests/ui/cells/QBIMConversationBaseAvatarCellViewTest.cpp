/*
 * Drives one text message cell through binding, rebinding and clicks, and checks what it shows and
 * which message its callbacks receive. The cell is reused the way a pooled row is, so many tests
 * bind a second message and check that nothing of the first one leaks in, or that an action begun
 * on the first still reaches it. The fixture's bind sets the message, the height and the layout in
 * the order the cell needs. Delays are queued and run by hand, while changes to a contact arrive
 * through the event loop and are waited for.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

#include <deque>
#include <functional>
#include <thread>

#include "foundation/QBBoundedName.h"
#include "foundation/QBDate.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleIncomingView.h"
#include "ui/cells/QBIMBubbleOutgoingView.h"
#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationTextCellView.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/cells/QBIMMessageStatusView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBLabel.h"

namespace {

// Delayed blocks wait here until the test runs them: the clock of the cells' delays.
class ManualDelays {
public:
    // The hook is static and captures this object, so the destructor has to remove it before the
    // queue is gone.
    ManualDelays() {
        QBIMConversationBaseAvatarCellView::setDelayForTesting(
            [this](QObject* context, int milliseconds, std::function<void()> block) {
                // The context is kept as a guarded pointer, which turns null if the object is
                // destroyed while its block waits.
                m_pending.push_back({QPointer<QObject>(context), milliseconds, std::move(block)});
            });
    }
    ~ManualDelays() { QBIMConversationBaseAvatarCellView::setDelayForTesting({}); }

    size_t pending() const { return m_pending.size(); }
    // Needs at least one waiting block, so check pending() first.
    int lastDelay() const { return m_pending.back().milliseconds; }
    // Runs the blocks in the order they were queued, whatever their delays. Blocks queued by a
    // running block are run as well, so one that queues itself again each time would keep this
    // loop going.
    void runAll() {
        while (!m_pending.empty()) {
            // Taken out of the queue before it runs, so the block is free to add new ones.
            auto next = std::move(m_pending.front());
            m_pending.pop_front();
            // A block whose context has died is dropped, as a real timer bound to that object
            // would do.
            if (next.context) {
                next.block();
            }
        }
    }

private:
    struct Pending {
        QPointer<QObject> context;
        int milliseconds;
        std::function<void()> block;
    };
    std::deque<Pending> m_pending;
};

// State 0 is sent, 1 is sending and 2 has failed. Conversation type 1 shows the sender's name
// above an incoming bubble, and 0 is one-to-one, without the name.
std::shared_ptr<QBIMTextModel> message(const QString& from, quint64 state = 0,
                                       quint64 conversationType = 1) {
    auto text = std::make_shared<QBIMTextModel>();
    text->setType(QBIMMessageType::Text);
    text->setContent(QStringLiteral("Hello from ") + from);
    text->setFrom(from);
    // The direction follows from the address: only the environment's own address makes an outgoing
    // message.
    text->setIsSender(from == QBMessageRowsEnvironment::kOwnAddress);
    text->setConversationType(conversationType);
    text->setState(state);
    return text;
}

// Holds one shown cell per test. The cell starts without a message, so each test calls bind before
// it looks at the bubble.
class QBIMConversationBaseAvatarCellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cell = std::make_unique<QBIMConversationTextCellView>();
        m_cell->resize(600, 120);
        m_cell->show();
    }

    void bind(const std::shared_ptr<QBIMMessageModel>& shown) {
        // No time line is shown, which is why the height below is the one without it.
        m_cell->setTime(std::nullopt);
        m_cell->setMessageModel(shown);
        auto model = QBIMLayoutManager::sharedManager().cellViewLayoutModelForMessage(*shown, 420);
        // The cell gets its height before the layout model, so the parts are placed in a cell of
        // the final size. For the geometry checks the width stays 600, whatever the message.
        m_cell->resize(600, static_cast<int>(model->withoutTimeHeight()));
        m_cell->setLayoutModel(model);
    }

    QBIMMessageStatusView* status() { return m_cell->statusView(); }
    bool spinning() { return status()->sendingImageView()->isAnimating(); }
    // Asks for the button's own hidden flag, so the answer does not depend on whether its parents
    // are on screen.
    bool failedMarkShown() { return !status()->failButton()->isHidden(); }

    QBMessageRowsHarness m_harness;  // installs the senders
    ManualDelays m_delays;
    // Members are destroyed in reverse order, so the cell goes first, while the delay hook and the
    // harness it may still use are in place.
    std::unique_ptr<QBIMConversationTextCellView> m_cell;
};

}  // namespace

// Binding a message in state 1 queues one block and shows nothing yet; the spinner starts when
// that block runs. A message sent within the delay therefore never flashes a spinner.
TEST_F(QBIMConversationBaseAvatarCellViewTest, ASendingMessageShowsItsSpinnerOnlyAfterTheDelay) {
    auto sending = message(QBMessageRowsEnvironment::kOwnAddress, 1);
    bind(sending);
    EXPECT_FALSE(spinning());
    // Checked before lastDelay(), which reads the last entry of the queue.
    ASSERT_EQ(m_delays.pending(), 1u);
    EXPECT_EQ(m_delays.lastDelay(),
              QBIMConversationBaseAvatarCellView::kSendingStateDelayMilliseconds);
    m_delays.runAll();
    EXPECT_TRUE(spinning());

    // The time-out fails it: the mark replaces the spinner without a rebind.
    sending->setState(2);
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(failedMarkShown());
    // Going back to state 0, as after a successful resend, clears the mark, again without a
    // rebind.
    sending->setState(0);
    EXPECT_FALSE(failedMarkShown());
}

// Two things can outlive a rebind: the block queued for the old message, and the cell's interest
// in that message's state. Neither may touch what the cell shows now.
TEST_F(QBIMConversationBaseAvatarCellViewTest,
       AReusedCellIgnoresTheDelayAndTheStateOfItsOldMessage) {
    auto sending = message(QBMessageRowsEnvironment::kOwnAddress, 1);
    bind(sending);
    auto failed = message(QBMessageRowsEnvironment::kOwnAddress, 2);
    bind(failed);
    EXPECT_TRUE(failedMarkShown());
    // The old message is still in state 1 when its block runs, so the block has to notice that the
    // cell shows another message.
    m_delays.runAll();
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(failedMarkShown());
    // Had the cell still followed the old message, this would take away the new one's mark.
    sending->setState(0);
    EXPECT_TRUE(failedMarkShown());
}

TEST_F(QBIMConversationBaseAvatarCellViewTest, AFailedMarkAsksTheOwnerToResend) {
    bind(message(QBMessageRowsEnvironment::kOwnAddress, 2));
    status()->failButton()->click();  // no block: nothing happens
    int resends = 0;
    // Set after the first click, so a count of one also shows that the earlier click was not kept
    // for later.
    m_cell->setResendBlock([&](const auto&) { ++resends; });
    status()->failButton()->click();
    EXPECT_EQ(resends, 1);
}

// The containers are compared by address: rebinding in the same direction must fill the existing
// one, and changing direction hides it instead of replacing it. Pointers to either one therefore
// stay usable across binds.
TEST_F(QBIMConversationBaseAvatarCellViewTest, EachDirectionHasItsContainerMadeOnceAndKept) {
    bind(message(QBMessageRowsHarness::kAliceAddress));
    auto* incoming = dynamic_cast<QBIMBubbleIncomingView*>(m_cell->bubbleView());
    ASSERT_NE(incoming, nullptr);
    EXPECT_FALSE(incoming->hiddenNameLabel());
    EXPECT_EQ(incoming->name(), QStringLiteral("Alice Martin"));

    bind(message(QBMessageRowsHarness::kCjkAddress));
    EXPECT_EQ(m_cell->bubbleView(), incoming);
    EXPECT_EQ(incoming->name(), QStringLiteral("王小明"));

    // The third argument, 0, makes the conversation one-to-one. The same container stays and only
    // its name line goes.
    bind(message(QBMessageRowsHarness::kBobAddress, 0, 0));  // one-to-one: no name line
    EXPECT_EQ(m_cell->bubbleView(), incoming);
    EXPECT_TRUE(incoming->hiddenNameLabel());

    bind(message(QBMessageRowsEnvironment::kOwnAddress));
    auto* outgoing = dynamic_cast<QBIMBubbleOutgoingView*>(m_cell->bubbleView());
    ASSERT_NE(outgoing, nullptr);
    // Both containers exist from here on, so exactly one of them must be visible after each bind.
    EXPECT_TRUE(incoming->isHidden());
    EXPECT_FALSE(outgoing->isHidden());
    // Back again: the incoming container is the one made before.
    bind(message(QBMessageRowsHarness::kBobAddress));
    EXPECT_EQ(m_cell->bubbleView(), incoming);
    EXPECT_TRUE(outgoing->isHidden());
}

TEST_F(QBIMConversationBaseAvatarCellViewTest,
       BubblesSitOnTheirSideAndOnlyIncomingOnesMakeRoomForSelection) {
    bind(message(QBMessageRowsEnvironment::kOwnAddress));
    const QRect own = m_cell->bubbleView()->geometry();
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge. In
    // a cell 600 wide the bubble's edge lies at 600 less the margin.
    EXPECT_EQ(own.right() + 1,
              m_cell->width() - QBIMConversationBaseAvatarCellView::kBubbleRightMargin);
    EXPECT_EQ(own.top(), QBIMConversationBaseCellView::kTimeLabelTop + 5);
    m_cell->setSelectionButtonShown(true);
    // An own bubble sits at the right, away from the selection button at the left, so showing the
    // button must not move it.
    EXPECT_EQ(m_cell->bubbleView()->geometry(), own);
    // The status view touches the bubble's outer side, centred on its content.
    EXPECT_EQ(m_cell->statusView()->geometry().right() + 1, own.left());

    m_cell->setSelectionButtonShown(false);
    bind(message(QBMessageRowsHarness::kAliceAddress));
    // Without the button an incoming bubble starts at the cell's left edge; with it, the bubble
    // moves right by the indent.
    EXPECT_EQ(m_cell->bubbleView()->geometry().left(), 0);
    m_cell->setSelectionButtonShown(true);
    EXPECT_EQ(m_cell->bubbleView()->geometry().left(),
              QBIMConversationBaseAvatarCellView::kSelectionIndent);
    // For an incoming bubble the outer side is the right one, so the status view starts in the
    // first column after it.
    EXPECT_EQ(m_cell->statusView()->geometry().left(),
              m_cell->bubbleView()->geometry().right() + 1);

    std::shared_ptr<QBIMMessageModel> selected;
    m_cell->setSelectActionBlock([&](const auto& chosen) { selected = chosen; });
    m_cell->selectedButton()->click();
    ASSERT_TRUE(selected);
    // The callback hands on the very model that was bound, not an equal copy.
    EXPECT_EQ(selected, m_cell->messageModel());
}

// The selection tick asks the chat whichever way it is flipped (a click or a screen reader's
// toggle), once, and reads as the chat answers: picked once the chat says so, not
// picked while it has not.
TEST_F(QBIMConversationBaseAvatarCellViewTest, EveryWayOfFlippingTheTickAsksTheChatOnce) {
    const QString toggle = QAccessibleActionInterface::toggleAction();
    struct Case {
        const char* way;
        QString action;  // empty: a mouse click
        bool chatPicks;
    };
    const std::vector<Case> cases = {
        {"click, picked", {}, true},
        {"click, not picked", {}, false},
        {"toggle, picked", toggle, true},
        {"toggle, not picked", toggle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        bind(message(QBMessageRowsHarness::kAliceAddress));
        // The cell is shared by the cases, so the pick left by the one before is cleared first.
        m_cell->setIsSelect(false);
        m_cell->setSelectionButtonShown(true);
        QAbstractButton* tick = m_cell->selectedButton();
        ASSERT_TRUE(tick->isVisible());
        int asked = 0;
        m_cell->setSelectActionBlock([&](const auto& chosen) {
            ++asked;
            EXPECT_EQ(chosen, m_cell->messageModel());
            // Stands in for the chat's answer. A checkable button flips by itself when clicked, so
            // the cases where the chat does not pick show that the cell goes by the answer and not
            // by the flip.
            if (c.chatPicks) {
                m_cell->setIsSelect(true);
            }
        });
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(tick);
        ASSERT_NE(node, nullptr);
        if (c.action.isEmpty()) {
            QTest::mouseClick(tick, Qt::LeftButton);
        } else {
            ASSERT_TRUE(node->actionInterface()->actionNames().contains(c.action));
            node->actionInterface()->doAction(c.action);
        }
        // The request may arrive after the action returns, so the test waits for it instead of
        // checking at once.
        ASSERT_TRUE(QBTest::waitUntil([&] { return asked > 0; }));
        // Lets a second request that is still queued arrive, so that the count below would catch
        // it.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(tick->isChecked(), c.chatPicks);
        // A screen reader must hear the same state the tick shows.
        EXPECT_EQ(bool(node->state().checked), c.chatPicks);
        // The block refers to this pass's local variables, and the cell lives on, so it is removed
        // before they go.
        m_cell->setSelectActionBlock({});
    }
}

TEST_F(QBIMConversationBaseAvatarCellViewTest, AQuoteStripShowsOnlyForAQuoteAndAsksForItsPreview) {
    auto plain = message(QBMessageRowsHarness::kAliceAddress);
    bind(plain);
    EXPECT_TRUE(m_cell->quoteView()->isHidden());

    auto quoting = message(QBMessageRowsHarness::kAliceAddress);
    quoting->setQuoteId(QStringLiteral("q-7"));
    quoting->setQuoteMessage(QStringLiteral("Bob: are we there yet?"));
    bind(quoting);
    ASSERT_FALSE(m_cell->quoteView()->isHidden());
    // The strip shows the quoted text as the message carries it, including the name in front.
    EXPECT_EQ(m_cell->quoteView()->quoteMessage(), quoting->quoteMessage());
    const QRect strip = m_cell->quoteView()->geometry();
    EXPECT_EQ(strip.left(), QBIMConversationBaseAvatarCellView::kQuoteIncomingLeftMargin);
    // The strip ends five pixels above the cell's bottom. With its height of 18 it starts 23
    // pixels above it.
    EXPECT_EQ(strip.bottom() + 1, m_cell->height() - 5);
    EXPECT_EQ(strip.height(), 18);

    QTest::mouseClick(m_cell->quoteView(), Qt::LeftButton);  // no block: nothing
    std::shared_ptr<QBIMMessageModel> previewed;
    m_cell->setQuotePreviewBlock([&](const auto& shown) { previewed = shown; });
    QTest::mouseClick(m_cell->quoteView(), Qt::LeftButton);
    EXPECT_EQ(previewed, quoting);

    // Bound to a message without a quote, the reused cell must hide the strip it has just shown.
    bind(plain);
    EXPECT_TRUE(m_cell->quoteView()->isHidden());
}

TEST_F(QBIMConversationBaseAvatarCellViewTest, TheAvatarIsClickableAndReportsItsCentre) {
    bind(message(QBMessageRowsHarness::kAliceAddress));
    // Runs the event loop once, so that pending layout work is done before positions are read.
    QTest::qWait(0);
    const QPointF centre = m_cell->avatarCenterPoint();
    // The centre is given in the cell's own coordinates, 24 to the right of and 16 below the
    // bubble's top left corner.
    EXPECT_EQ(centre, QPointF(m_cell->bubbleView()->geometry().left() + 24,
                              m_cell->bubbleView()->geometry().top() + 16));
    int clicks = 0;
    // QTest delivers this click to the cell itself and not to the child under the point. No block
    // is set yet, so it must pass without effect.
    QTest::mouseClick(m_cell.get(), Qt::LeftButton, {}, centre.toPoint());
    m_cell->setClickAvatarBlock([&](const auto&) { ++clicks; });
    // Looks up the widget a real click would hit there, which shows that nothing covers the
    // avatar.
    QWidget* under = m_cell->childAt(centre.toPoint());
    ASSERT_NE(under, nullptr);
    QTest::mouseClick(under, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A click is a press and a release, and the cell can be bound to another message in between. The
// callback must get the message the user saw when pressing, or a resend or a pick would land on
// the wrong one.
TEST_F(QBIMConversationBaseAvatarCellViewTest, EveryPartActsOnTheMessageShownWhenItWasPressed) {
    std::shared_ptr<QBIMMessageModel> actedOn;
    const auto record = [&](const std::shared_ptr<QBIMMessageModel>& chosen) { actedOn = chosen; };
    m_cell->setResendBlock(record);
    m_cell->setClickAvatarBlock(record);
    m_cell->setSelectActionBlock(record);
    struct Part {
        const char* name;
        quint64 state;
        bool selecting;
        // A function instead of a pointer, because which bubble view the cell has depends on the
        // message, so the button can only be looked up after bind.
        std::function<QAbstractButton*()> button;
    };
    const Part parts[] = {
        {"failed mark", 2, false, [&] { return status()->failButton(); }},
        {"avatar", 0, false, [&] { return m_cell->bubbleView()->avatarButton(); }},
        {"selection button", 0, true, [&] { return m_cell->selectedButton(); }},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        m_cell->setSelectionButtonShown(part.selecting);
        // Cleared so that the result of the part before cannot pass for this one's.
        actedOn = nullptr;
        auto pressed = message(QBMessageRowsEnvironment::kOwnAddress, part.state);
        bind(pressed);
        QAbstractButton* button = part.button();
        ASSERT_TRUE(button->isVisible());
        QTest::mousePress(button, Qt::LeftButton);
        // A live row, a recall or a width change binds the pooled cell again meanwhile.
        bind(message(QBMessageRowsEnvironment::kOwnAddress, part.state));
        // The release completes the click, after the rebind, and this is when the callback runs.
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_EQ(actedOn, pressed);
    }
}

TEST_F(QBIMConversationBaseAvatarCellViewTest, TheBubbleMenuActsOnTheMessageItWasOpenedFor) {
    std::shared_ptr<QBIMMessageModel> quoted;
    std::shared_ptr<QBIMMessageModel> recalled;
    std::shared_ptr<QBIMMessageModel> selected;
    m_cell->setQuoteBlock([&](const auto& chosen) { quoted = chosen; });
    m_cell->setRecallBlock([&](const auto& chosen) { recalled = chosen; });
    m_cell->setSelectBlock([&](const auto& chosen) { selected = chosen; });
    auto opened = message(QBMessageRowsEnvironment::kOwnAddress, 0);
    // A fresh own message in state 0 is one that may be recalled, which gives the fourth item.
    opened->setTime(QBDate::now());
    bind(opened);
    std::unique_ptr<QMenu> menu(m_cell->textView()->createMessageMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 4);
    // The menu stays open while the cell moves on to someone else's message, for which Recall
    // would not even be offered.
    bind(message(QBMessageRowsHarness::kAliceAddress));
    QGuiApplication::clipboard()->clear();
    // Triggers Copy, Quote, Select and Recall in turn, each of which must still act on the first
    // message.
    for (QAction* action : menu->actions()) {
        action->trigger();
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), opened->content());
    EXPECT_EQ(quoted, opened);
    EXPECT_EQ(recalled, opened);
    EXPECT_EQ(selected, opened);
}

TEST_F(QBIMConversationBaseAvatarCellViewTest, TheSendersNameFollowsABetterOneWhileTheRowShowsIt) {
    const QString newcomer = QStringLiteral("sun.jingjing@rows.example.com");
    bind(message(newcomer));
    auto* incoming = dynamic_cast<QBIMBubbleIncomingView*>(m_cell->bubbleView());
    ASSERT_NE(incoming, nullptr);
    // Until a better name is known, the part of the address before the @ is shown.
    ASSERT_EQ(incoming->name(), QStringLiteral("sun.jingjing"));
    // The bind has left a contact for this address in the environment. Changing that object is how
    // a new name reaches the row.
    const auto contact = m_harness.environment().contacts().value(newcomer);
    ASSERT_TRUE(contact);

    // The directory brings the name, stored off the main thread.
    std::thread directory([contact] { contact->setEnterpriseUserName(QStringLiteral("孙静静")); });
    // Once joined, the name is stored, but the label is changed on the main thread, so the wait
    // that follows has to run the event loop.
    directory.join();
    EXPECT_TRUE(QBTest::waitUntil([&] { return incoming->name() == QStringLiteral("孙静静"); }));
    // The name spoken for the whole row changes along with the label, not only the label.
    EXPECT_TRUE(m_cell->accessibleName().startsWith(QStringLiteral("孙静静: ")));

    // Bound to another message, the row no longer follows that person.
    bind(message(QBMessageRowsHarness::kAliceAddress));
    contact->setEnterpriseUserName(QStringLiteral("孙静"));
    // Delivers a change that might still be queued, so the check does not pass merely because it
    // came too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(incoming->name(), QStringLiteral("Alice Martin"));
}

// A sender named with 30,000 marks, an override or 10,000 letters: the row shows and reads to a
// screen reader only the bounded, cleaned name.
TEST_F(QBIMConversationBaseAvatarCellViewTest, ARowNamesItsSenderOnlyAsFarAsTheNameIsBounded) {
    const QString sender = QStringLiteral("mallory@rows.example.com");
    bind(message(sender));
    auto* incoming = dynamic_cast<QBIMBubbleIncomingView*>(m_cell->bubbleView());
    ASSERT_NE(incoming, nullptr);
    const auto contact = m_harness.environment().contacts().value(sender);
    ASSERT_TRUE(contact);
    const QString hostile[] = {
        QString(30'000, QChar(0x0301)),
        QStringLiteral("Eve \u202Egnp.exe"),
        QString(10'000, u'm'),
    };
    for (const QString& name : hostile) {
        // The expected name comes from the same function the row should use, so this compares the
        // row with the rule and does not test the rule itself. The size and override checks below
        // do not depend on it.
        const QString bounded = QBBoundedName::shown(name);
        contact->setEnterpriseUserName(name);
        EXPECT_TRUE(QBTest::waitUntil([&] { return incoming->name() == bounded; }));
        const QString read = m_cell->accessibleName();
        EXPECT_TRUE(read.startsWith(bounded + QStringLiteral(": ")));
        // The 2 is for the colon and space. The content, "Hello from " and the address, is 11 + 24
        // = 35 characters, so the limit is the longest bounded name plus 37.
        EXPECT_LE(read.size(),
                  QBBoundedName::kMaxCharacters + 2 + message(sender)->content().size());
        // The override would reverse the text after it, so that "gnp.exe" reads as "exe.png".
        EXPECT_FALSE(read.contains(QChar(0x202E)));
    }
    // Taken after the loop, so the picture shows the row with the name of 10,000 letters.
    QBTest::saveSnapshot(m_cell.get(), QStringLiteral("message-row-long-sender-name"));
}
