/*
 * Runs one real file cell through messages made by file(): incoming or outgoing, in differing
 * transfer states. In most tests bind() gives the cell a message and then a layout generated for
 * that same message, after which the tests read the card inside the cell: its parent, place,
 * buttons, menu and labels. Since a single cell serves several messages in turn, much of what is
 * checked is what must change, or must not survive, when it is bound again. The snapshot test
 * builds a fresh cell for every picture instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include <memory>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBCellsTestSupport.h"
#include "ui/cells/QBIMBubbleBaseView.h"
#include "ui/cells/QBIMBubbleFileView.h"
#include "ui/cells/QBIMConversationFileCellView.h"
#include "ui/cells/QBIMConversationFileCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"

namespace {

using Cell = QBIMConversationFileCellView;
using Own = QBMessageRowsEnvironment;

// Width of the row, as opposed to kLayoutWidth, which is what the layout manager gets for the
// message. bind() can change the first per call, while the second is the same for every message
// here.
constexpr int kFileCellWidth = 600;
constexpr double kLayoutWidth = 420;

// The sender's address decides the direction: kOwnAddress makes an outgoing upload addressed to
// Alice, any other address an incoming download addressed to us. The state is passed as a raw
// number, and the tests below rely on what the card offers for it: download at 0, cancel at 1,
// open and reveal at 2, upload at 4.
std::shared_ptr<QBIMFileModel> file(const QString& name, const QString& from, quint64 state) {
    auto message = std::make_shared<QBIMFileModel>();
    message->setType(QBIMMessageType::File);
    message->setName(name);
    // 2.5 MiB, that is 2.5 * 1024 * 1024 bytes.
    message->setSize(2621440);
    message->setTransferState(state);
    message->setFrom(from);
    // Must come before the upload flag and the recipient, which are both read back from
    // isSender().
    message->setIsSender(from == Own::kOwnAddress);
    message->setIsUpload(message->isSender());
    message->setTo(message->isSender() ? QBMessageRowsHarness::kAliceAddress : Own::kOwnAddress);
    message->setConversationType(1);
    message->setConversationId(7);
    return message;
}

class QBIMConversationFileCellViewTest : public ::testing::Test {
protected:
    // The cell has to be on screen, since the tests ask for isVisible() and visibleRegion() and
    // send mouse events. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override {
        m_cell = std::make_unique<Cell>();
        m_cell->resize(kFileCellWidth, 120);
        m_cell->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_cell.get()));
    }

    // The message goes in before the layout, and the layout is generated from the same message, so
    // the two cannot disagree. A narrower cellWidth squeezes the row alone; the layout is still
    // made for kLayoutWidth. Events are processed at the end so that posted layout and show events
    // have run before a test measures anything.
    void bind(const std::shared_ptr<QBIMMessageModel>& shown, int cellWidth = kFileCellWidth) {
        m_cell->setTime(std::nullopt);
        m_cell->setMessageModel(shown);
        auto model = QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(
            *shown, kLayoutWidth);
        // No time is set above, so the height without the time line is the one that fits.
        m_cell->resize(cellWidth, static_cast<int>(model->withoutTimeHeight()));
        m_cell->setLayoutModel(model);
        QApplication::processEvents();
    }

    QBIMBubbleFileView* card() const { return m_cell->bubbleFileView(); }

    // Declared before the cell so that it is built first and destroyed last: the cell never
    // outlives the harness.
    QBMessageRowsHarness m_harness;  // installs the senders
    std::unique_ptr<Cell> m_cell;
};

}  // namespace

TEST_F(QBIMConversationFileCellViewTest, TheCardSitsAtTheContentViewsOriginAndFollowsTheDirection) {
    EXPECT_EQ(Cell::identifier(), QStringLiteral("QBIMConversationFileCellView"));
    auto incoming = file(QStringLiteral("from alice.pdf"), QBMessageRowsHarness::kAliceAddress, 0);
    bind(incoming);
    QWidget* incomingContainer = m_cell->containerView();
    ASSERT_NE(incomingContainer, nullptr);
    EXPECT_EQ(card()->parentWidget(), incomingContainer);
    // The rectangle is relative to the container, which is why both directions expect the same one
    // although the bubbles lie on opposite sides of the row.
    EXPECT_EQ(card()->geometry(), QRect(0, 0, 310, 70));
    EXPECT_TRUE(card()->isVisible());
    EXPECT_EQ(card()->fileModel(), incoming.get());

    auto outgoing = file(QStringLiteral("mine.pdf"), Own::kOwnAddress, 2);
    bind(outgoing);
    QWidget* outgoingContainer = m_cell->containerView();
    ASSERT_NE(outgoingContainer, nullptr);
    // Each direction has its own container, and the one card moves between them. Were it left in
    // the old container, it would vanish with it, as that one is hidden now.
    EXPECT_NE(outgoingContainer, incomingContainer);
    EXPECT_EQ(card()->parentWidget(), outgoingContainer);
    EXPECT_EQ(card()->geometry(), QRect(0, 0, 310, 70));
    EXPECT_TRUE(card()->isVisible());
    EXPECT_FALSE(incomingContainer->isVisible());
    // The outgoing bubble ends at the row's right margin; the card lies inside it.
    const QRect inCell(card()->mapTo(m_cell.get(), QPoint(0, 0)), card()->size());
    EXPECT_TRUE(m_cell->bubbleView()->geometry().contains(inCell));
    // With a row of 600 the card's centre must lie beyond x = 300, in the right half.
    EXPECT_GT(inCell.center().x(), kFileCellWidth / 2);

    // Going back must find the very container of the first binding, not a new one.
    bind(incoming);
    EXPECT_EQ(card()->parentWidget(), incomingContainer);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(m_cell.get()));
}

TEST_F(QBIMConversationFileCellViewTest, ANarrowRowStillShowsTheWholeCard) {
    // The rows of the narrowest chat window (450 points less a scroll bar).
    const int narrow = 440;
    for (const auto& shown :
         {file(QStringLiteral("from alice.pdf"), QBMessageRowsHarness::kAliceAddress, 0),
          file(QStringLiteral("mine.pdf"), Own::kOwnAddress, 2)}) {
        SCOPED_TRACE(shown->name().toStdString());
        bind(shown, narrow);
        // Mapped to the cell's coordinates, because the card's own geometry says nothing about
        // where its bubble stands in the row.
        const QRect inCell(card()->mapTo(m_cell.get(), QPoint(0, 0)), card()->size());
        EXPECT_TRUE(m_cell->bubbleView()->geometry().contains(inCell));
        EXPECT_TRUE(m_cell->rect().contains(inCell));
        // The visible region is clipped by every ancestor, so it equals the card's full rectangle
        // only when no parent cuts off an edge.
        EXPECT_EQ(card()->visibleRegion().boundingRect(), card()->rect());
    }
}

// No single state shows all the buttons, so the cell is bound anew for each group. The counters
// are compared at the end: 1 means that a callback ran for its own click and for none of the
// others.
TEST_F(QBIMConversationFileCellViewTest, TheCardsButtonsRunTheCellsCallbacks) {
    int open = 0, folder = 0, upload = 0, download = 0, cancel = 0, quote = 0, select = 0;
    m_cell->setOpenFileBlock([&](const auto&) { ++open; });
    m_cell->setOpenFolderBlock([&](const auto&) { ++folder; });
    m_cell->setUploadBlock([&](const auto&) { ++upload; });
    m_cell->setDownloadBlock([&](const auto&) { ++download; });
    m_cell->setCancelBlock([&](const auto&) { ++cancel; });
    m_cell->setQuoteBlock([&](const auto&) { ++quote; });
    m_cell->setSelectBlock([&](const auto&) { ++select; });

    auto receiving = file(QStringLiteral("a.pdf"), QBMessageRowsHarness::kAliceAddress, 1);
    bind(receiving);
    QTest::mouseClick(card()->cancelButton(), Qt::LeftButton);
    auto notReceived = file(QStringLiteral("a.pdf"), QBMessageRowsHarness::kAliceAddress, 0);
    bind(notReceived);
    QTest::mouseClick(card()->downloadButton(), Qt::LeftButton);
    auto failed = file(QStringLiteral("a.pdf"), Own::kOwnAddress, 4);
    bind(failed);
    QTest::mouseClick(card()->uploadButton(), Qt::LeftButton);
    auto sent = file(QStringLiteral("a.pdf"), Own::kOwnAddress, 2);
    bind(sent);
    QTest::mouseClick(card()->openFileButton(), Qt::LeftButton);
    QTest::mouseClick(card()->openFolderButton(), Qt::LeftButton);
    // The menu has no parent, so the unique_ptr has to delete it. Triggering the two actions runs
    // quote and select without popping the menu up.
    std::unique_ptr<QMenu> menu(QBIMBubbleMenu::makeMenu(nullptr, card()->menuItems()));
    ASSERT_EQ(menu->actions().size(), 2);
    for (QAction* action : menu->actions()) {
        action->trigger();
    }
    EXPECT_EQ(open, 1);
    EXPECT_EQ(folder, 1);
    EXPECT_EQ(upload, 1);
    EXPECT_EQ(download, 1);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(quote, 1);
    EXPECT_EQ(select, 1);
}

TEST_F(QBIMConversationFileCellViewTest, MultiSelectAndMergedPreviewOfferNoMenu) {
    auto sent = file(QStringLiteral("a.pdf"), Own::kOwnAddress, 2);
    // Set before binding here and switched off afterwards without one, so the mode has to reach
    // the card both ways.
    m_cell->setSelectionButtonShown(true);
    bind(sent);
    EXPECT_TRUE(card()->isSelect());
    EXPECT_FALSE(card()->menuItems().quote);
    // Leaving multi-select mode without a new message.
    m_cell->setSelectionButtonShown(false);
    EXPECT_FALSE(card()->isSelect());
    EXPECT_TRUE(card()->menuItems().quote);

    // Multi-select is off by now, so the entries can be missing only because of the preview mode.
    m_cell->setIsMergePreview(true);
    bind(sent);
    EXPECT_TRUE(card()->isMergePreview());
    EXPECT_FALSE(card()->menuItems().quote);
    EXPECT_FALSE(card()->menuItems().select);
}

TEST_F(QBIMConversationFileCellViewTest, AReusedCellIgnoresItsPreviousFile) {
    auto previous = file(QStringLiteral("previous.zip"), QBMessageRowsHarness::kAliceAddress, 1);
    bind(previous);
    previous->setProgress(0.5);
    auto next = file(QStringLiteral("next.pdf"), Own::kOwnAddress, 2);
    bind(next);
    // The test still holds the old message and changes it after the cell has moved on. Anything
    // still listening to it would put a failed state or a speed on the card of next.pdf.
    previous->setTransferState(QBIMFileTransferState::Failed);
    previous->setSpeed(QStringLiteral("5K/s"));
    QApplication::processEvents();
    EXPECT_EQ(card()->fileNameLabel()->text(), QStringLiteral("next.pdf"));
    EXPECT_EQ(card()->fileStateLabel()->text(), QBLocalized(QStringLiteral("SentSuccessfully")));
    EXPECT_FALSE(card()->progressIndicator()->isVisible());
    EXPECT_TRUE(card()->speedLabel()->text().isEmpty());

    // A message that is no file leaves the card unbound and hidden.
    auto text = std::make_shared<QBIMTextModel>();
    text->setType(QBIMMessageType::Text);
    text->setContent(QStringLiteral("hello"));
    text->setFrom(QBMessageRowsHarness::kAliceAddress);
    text->setTo(Own::kOwnAddress);
    text->setConversationType(1);
    // Just the message is set, without a layout, so the card has to let go of its file at this
    // step already.
    m_cell->setMessageModel(text);
    EXPECT_EQ(card()->fileModel(), nullptr);
}

TEST_F(QBIMConversationFileCellViewTest, FileRowsUnderBothDesktops) {
    for (const auto& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        // Declared ahead of the cells in this iteration, so each of them is created and destroyed
        // while the palette object exists.
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        const struct {
            const char* name;
            QString fileName;
            QString from;
            quint64 state;
        } shots[] = {
            {"incoming", QStringLiteral("Quarterly report.pdf"),
             QBMessageRowsHarness::kAliceAddress, 0},
            {"incoming-cjk", QStringLiteral("二〇二六年第四季度财务报告（最终版）.xlsx"),
             QBMessageRowsHarness::kCjkAddress, 2},
            {"outgoing", QStringLiteral("Quarterly report.pdf"), Own::kOwnAddress, 2},
            {"outgoing-sending", QStringLiteral("holiday-photos.zip"), Own::kOwnAddress, 1},
        };
        for (const auto& shot : shots) {
            SCOPED_TRACE(shot.name);
            Cell cell;
            cell.resize(kFileCellWidth, 120);
            cell.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
            auto message = file(shot.fileName, shot.from, shot.state);
            // Given to every shot, including those at rest, so the pictures also show what a row
            // does with leftover progress and speed.
            message->setProgress(0.35);
            message->setSpeed(QStringLiteral("800.0K/s"));
            cell.setTime(QDateTime::currentDateTime());
            cell.setMessageModel(message);
            auto model = QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(
                *message, kLayoutWidth);
            // This row has a time, so it takes the full height() rather than the height without
            // time used by bind().
            cell.resize(kFileCellWidth, static_cast<int>(model->height()));
            cell.setLayoutModel(model);
            QApplication::processEvents();
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&cell));
            QBTest::saveSnapshot(&cell, QStringLiteral("file-cell-%1-%2")
                                            .arg(QString::fromLatin1(shot.name),
                                                 QString::fromLatin1(desktop.suffix)));
        }
    }
}

TEST_F(QBIMConversationFileCellViewTest, TheCardsButtonsActOnTheFileShownWhenTheyWerePressed) {
    std::shared_ptr<QBIMMessageModel> actedOn;
    const auto record = [&](const std::shared_ptr<QBIMMessageModel>& chosen) { actedOn = chosen; };
    struct Part {
        const char* name;
        QString from;
        quint64 state;
        std::function<QAbstractButton*()> button;
        std::function<void()> wire;
    };
    // The buttons are looked up through functions because the card must first be bound to a file
    // of the matching state; the table itself is built before any binding.
    const Part parts[] = {
        {"cancel", QBMessageRowsHarness::kAliceAddress, 1, [&] { return card()->cancelButton(); },
         [&] { m_cell->setCancelBlock(record); }},
        {"download", QBMessageRowsHarness::kAliceAddress, 0,
         [&] { return card()->downloadButton(); }, [&] { m_cell->setDownloadBlock(record); }},
        {"upload again", Own::kOwnAddress, 4, [&] { return card()->uploadButton(); },
         [&] { m_cell->setUploadBlock(record); }},
        {"open", Own::kOwnAddress, 2, [&] { return card()->openFileButton(); },
         [&] { m_cell->setOpenFileBlock(record); }},
        {"reveal", Own::kOwnAddress, 2, [&] { return card()->openFolderButton(); },
         [&] { m_cell->setOpenFolderBlock(record); }},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        part.wire();
        // Cleared for each part, or the file recorded by the previous one could be mistaken for an
        // answer.
        actedOn = nullptr;
        auto pressed = file(QStringLiteral("pressed.pdf"), part.from, part.state);
        bind(pressed);
        QAbstractButton* button = part.button();
        ASSERT_TRUE(button->isVisible());
        // A click is complete only on release, so the rebinding falls between its two halves. Both
        // files have the same state, which keeps the same button in use, and the callback must
        // still receive the file that was shown at the press.
        QTest::mousePress(button, Qt::LeftButton);
        // A pooled cell is given another file of the same state before the button comes up.
        bind(file(QStringLiteral("other.pdf"), part.from, part.state));
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_EQ(actedOn, pressed);
    }
}
