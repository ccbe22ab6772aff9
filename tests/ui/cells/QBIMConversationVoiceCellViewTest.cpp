/*
 * Checks voice rows from the layout's arithmetic up to the running animation. The layout model
 * turns a clip's length into a bubble width, bindRow applies it to a cell, and a click starts both
 * the wave in the bubble and a timer in the cell that ends it after the clip's length. Cell and
 * bubble each hold a running state, so the tests look at both, and at what rebinding or leaving
 * the window does to the timer. The player is tested by itself, for what it tells its delegate.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <memory>
#include <vector>

#include "QBCellsTestSupport.h"
#include "QBMergeTestSupport.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleVoiceView.h"
#include "ui/cells/QBIMChatVoicePlayer.h"
#include "ui/cells/QBIMConversationVoiceCellView.h"
#include "ui/cells/QBIMConversationVoiceCellViewLayoutModel.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

using VoiceLayout = QBIMConversationVoiceCellViewLayoutModel;
using QBMergeTest::kAlice;
using QBMergeTest::kBob;
using QBMergeTest::kWang;

constexpr int kVoiceCellWidth = 600;
constexpr double kVoicePreferedWidth = 400;

std::shared_ptr<QBIMVoiceModel> clip(float seconds, const QString& from = kAlice) {
    auto message = std::make_shared<QBIMVoiceModel>();
    message->setSeconds(seconds);
    message->setFrom(from);
    // Bob stands for the user in these tests: his clips are outgoing, those of the others
    // incoming.
    message->setIsSender(from == kBob);
    message->setConversationType(QBIMConversationType::Group);
    return message;
}

void bindRow(QBIMConversationVoiceCellView& cell,
             const std::shared_ptr<QBIMMessageModel>& message) {
    cell.setTime(std::nullopt);
    cell.setMessageModel(message);
    auto model = VoiceLayout::layoutModelWithMessageModel(*message, kVoicePreferedWidth);
    // Sized before the layout is applied, with the height for a row without a time, to match the
    // empty time set above.
    cell.resize(kVoiceCellWidth, static_cast<int>(model->withoutTimeHeight()));
    cell.setLayoutModel(model);
}

// Holds one cell on a backdrop. The backdrop owns the cell, and the contacts, declared first, are
// destroyed after both.
class QBIMConversationVoiceCellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cell = new QBIMConversationVoiceCellView;
        m_backdrop = QBCellsTest::chatBackdrop(m_cell, QSize(kVoiceCellWidth, 80));
    }

    QBIMBubbleVoiceView* bubble() { return m_cell->bubbleVoiceView(); }

    QBMergeTest::ScopedContacts m_contacts;
    QBIMConversationVoiceCellView* m_cell = nullptr;
    std::unique_ptr<QWidget> m_backdrop;
};

}  // namespace

TEST(QBIMConversationVoiceCellViewLayoutModelTest, TheBubbleGrowsWithTheClipWithinTheRow) {
    // A clip's length, the width on offer and the bubble size that must come out.
    struct Case {
        float seconds;
        double width;
        QSizeF expected;
    };
    // The width is 50 plus 5 per second, up to the width on offer. So 12.5 s gives 50 + 62.5 =
    // 112.5, while 120 s would give 650 and is cut to 400. Zero and negative lengths stay at 50,
    // but a row just 30 wide wins even over that minimum.
    const Case cases[] = {
        {10, 400, {100, 20}},     {120, 400, {400, 20}}, {0, 400, {50, 20}},
        {12.5, 400, {112.5, 20}}, {-3, 400, {50, 20}},   {10, 30, {30, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s in " << c.width);
        auto model = VoiceLayout::layoutModelWithMessageModel(*clip(c.seconds), c.width);
        EXPECT_EQ(model->voiceViewFrame(), QRectF(QPointF(0, 0), c.expected));
        EXPECT_GT(model->bubbleHeight(), 0);
    }
    // Another kind of message has no length.
    QBIMTextModel text;
    EXPECT_EQ(VoiceLayout::layoutModelWithMessageModel(text, 400)->voiceViewFrame().width(), 50);
}

TEST_F(QBIMConversationVoiceCellViewTest, TheBubbleShowsWholeSecondsOnTheSideOfItsDirection) {
    // The fraction is dropped from the label but not from the width: the text says 12, while the
    // bubble takes 50 + 5 * 12.9 = 114.5, which ends up as 115. Twelve whole seconds would have
    // given 110.
    bindRow(*m_cell, clip(12.9f));
    EXPECT_EQ(bubble()->seconds(), 12);
    EXPECT_EQ(bubble()->secondsLabel()->text(), QStringLiteral("12\""));
    EXPECT_EQ(bubble()->direction(), QBIMBubbleVoiceView::kIncoming);
    EXPECT_EQ(bubble()->parentWidget(), m_cell->containerView());
    EXPECT_EQ(bubble()->size(), QSize(115, 20));
    // The 20 pixel icon takes the right end of an incoming bubble, from 115 - 20 = 95, and the
    // label gets the 95 pixels left of it.
    EXPECT_EQ(bubble()->voiceImageView()->geometry(), QRect(95, 0, 20, 20));
    EXPECT_EQ(bubble()->secondsLabel()->geometry(), QRect(0, 0, 95, 20));
    EXPECT_TRUE(bubble()->secondsLabel()->alignment() & Qt::AlignLeft);
    EXPECT_EQ(bubble()->shownImageName(), QBIMBubbleVoiceView::kIncomingImage);
    EXPECT_FALSE(bubble()->voiceImageView()->pixmap().isNull());
    const auto style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    EXPECT_EQ(bubble()->secondsLabel()->palette().color(QPalette::WindowText),
              style->voiceTextColor);
    QWidget* incoming = m_cell->containerView();

    // The same cell now shows an own clip, and everything is mirrored: another container, the icon
    // at the left end and the text aligned right.
    bindRow(*m_cell, clip(3, kBob));
    EXPECT_EQ(bubble()->direction(), QBIMBubbleVoiceView::kOutgoing);
    EXPECT_NE(m_cell->containerView(), incoming);
    EXPECT_EQ(bubble()->parentWidget(), m_cell->containerView());
    EXPECT_EQ(bubble()->voiceImageView()->geometry(), QRect(0, 0, 20, 20));
    EXPECT_TRUE(bubble()->secondsLabel()->alignment() & Qt::AlignRight);
    EXPECT_EQ(bubble()->shownImageName(), QBIMBubbleVoiceView::kOutgoingImage);
    // Grey would hardly show on one's own coloured bubble.
    EXPECT_EQ(bubble()->secondsLabel()->palette().color(QPalette::WindowText),
              style->outgoingTextColor);

    // The bubble is centred on the content's height.
    const int contentHeight = m_cell->containerView()->height();
    EXPECT_EQ(bubble()->y(), (contentHeight - 20) / 2);

    bubble()->setDirection(QBIMBubbleVoiceView::kNone);
    EXPECT_TRUE(bubble()->shownImageName().isEmpty());
}

TEST_F(QBIMConversationVoiceCellViewTest, AClickPlaysTheWaveForTheClipsLength) {
    // A length of zero gives a timer of 0 ms, which still fires from the event loop and not inside
    // click(). That is why the animation can be seen running before the wait below.
    bindRow(*m_cell, clip(0));
    bubble()->click();
    EXPECT_TRUE(m_cell->animates());
    EXPECT_TRUE(bubble()->animates());
    EXPECT_TRUE(m_cell->voiceAnimateTimer().isActive());
    EXPECT_EQ(m_cell->voiceAnimateTimer().interval(), 0);
    // A clip of no length ends at once.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !m_cell->animates(); }));
    EXPECT_FALSE(bubble()->animates());
    EXPECT_EQ(bubble()->shownImageName(), QBIMBubbleVoiceView::kIncomingImage);
}

TEST_F(QBIMConversationVoiceCellViewTest, TheWaveStepsThroughItsFramesWhileOn) {
    bindRow(*m_cell, clip(30));
    bubble()->click();
    // The timer runs in milliseconds, so 30 s become 30000. That is long enough for the frame
    // changes awaited below to come from the wave and not from the end of the clip.
    EXPECT_EQ(m_cell->voiceAnimateTimer().interval(), 30000);
    EXPECT_EQ(bubble()->shownImageName(), QBIMBubbleVoiceView::kIncomingImage + "_1");
    // Waits for the second frame and then for the first again, which shows that the wave repeats.
    // The waits don't say how many frames lie in between.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return bubble()->shownImageName() == QBIMBubbleVoiceView::kIncomingImage + "_2"; }));
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return bubble()->shownImageName() == QBIMBubbleVoiceView::kIncomingImage + "_1"; }));

    // A second click stops both.
    bubble()->click();
    EXPECT_FALSE(m_cell->animates());
    EXPECT_FALSE(m_cell->voiceAnimateTimer().isActive());
    EXPECT_EQ(bubble()->shownImageName(), QBIMBubbleVoiceView::kIncomingImage);
}

TEST_F(QBIMConversationVoiceCellViewTest, ANewLayoutOrLeavingTheWindowDropsTheTimer) {
    bindRow(*m_cell, clip(30));
    bubble()->click();
    ASSERT_TRUE(m_cell->voiceAnimateTimer().isActive());
    // Another clip of the same length: it is the new layout that drops the timer, even though the
    // length has not changed.
    bindRow(*m_cell, clip(30));
    EXPECT_FALSE(m_cell->voiceAnimateTimer().isActive());

    bubble()->click();  // stops the animation the layout left running
    bubble()->click();
    ASSERT_TRUE(m_cell->voiceAnimateTimer().isActive());
    QWidget* other = new QWidget(m_backdrop.get());
    m_cell->setParent(other);  // the same window: the timer goes on
    EXPECT_TRUE(m_cell->voiceAnimateTimer().isActive());
    // Without a parent the cell is outside the backdrop's window, and that stops the timer, unlike
    // the move within the window above.
    m_cell->setParent(nullptr);
    EXPECT_FALSE(m_cell->voiceAnimateTimer().isActive());
    // Detached from the backdrop, the cell has no parent left to delete it, so the test does.
    delete m_cell;
}

TEST(QBIMChatVoicePlayerTest, PlaysNothingAndPassesTheEndOfAClipToItsDelegate) {
    // Counts the calls, so that silence and a double report can both be told from a single one.
    struct Delegate : QBIMChatVoicePlayerDelegate {
        void voicePlayerDidFinishPlay() override { ++finished; }
        int finished = 0;
    };
    EXPECT_EQ(&QBIMChatVoicePlayer::sharedInstance(), &QBIMChatVoicePlayer::sharedInstance());
    // A player of its own, so the delegate and the state set here don't stay behind in the shared
    // instance.
    QBIMChatVoicePlayer player;
    auto delegate = std::make_shared<Delegate>();
    player.setDelegate(delegate);
    player.playSongWithData(QByteArray("#!AMR\n", 6));
    player.sensorStateChange();
    EXPECT_FALSE(player.isPlaying());
    // Stopping does not count as the end of a clip, so the delegate hears nothing.
    player.stopSound();
    EXPECT_EQ(delegate->finished, 0);
    // A normal end and a decode error reach the delegate through the same call, hence two in
    // total.
    player.audioPlayerDidFinishPlaying(true);
    player.audioPlayerDecodeErrorDidOccur(QStringLiteral("bad frame"));
    EXPECT_EQ(delegate->finished, 2);
    // The delegate is held weakly.
    delegate.reset();
    EXPECT_EQ(player.delegate(), nullptr);
    // With the delegate gone, the end of a clip has nobody to go to, and the call must simply
    // return.
    player.audioPlayerDidFinishPlaying(false);
}

// Voice rows in both directions, short and long, one animating, under both desktops.
TEST(QBIMConversationVoiceCellViewSnapshot, ClipsInBothDirectionsAndPalettes) {
    QBMergeTest::ScopedContacts contacts;
    for (const QBCellsTest::Desktop& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        auto* column = new QWidget;
        // The lengths span the range of widths: 65, 110 and 345 pixels, and for 120 s the full
        // 400, as 650 would be too wide.
        const std::vector<std::shared_ptr<QBIMVoiceModel>> clips = {
            clip(3, kWang), clip(12, kBob), clip(59, kAlice), clip(120, kBob)};
        int top = 0;
        std::vector<QBIMConversationVoiceCellView*> cells;
        for (const auto& message : clips) {
            auto* cell = new QBIMConversationVoiceCellView(column);
            bindRow(*cell, message);
            cell->move(0, top);
            top += cell->height();
            cells.push_back(cell);
        }
        // Here the cell itself is clicked, not its bubble. With 59 s on the timer, the clip is not
        // about to end while the picture is taken.
        cells[2]->click();
        auto backdrop = QBCellsTest::chatBackdrop(column, QSize(kVoiceCellWidth, top));
        // On failure the names found are printed one to a line.
        EXPECT_TRUE(QBTest::namelessControls(backdrop.get()).isEmpty())
            << QBTest::namelessControls(backdrop.get()).join(QLatin1Char('\n')).toStdString();
        QBTest::saveSnapshot(backdrop.get(),
                             QStringLiteral("voice-cells-%1").arg(QLatin1String(desktop.suffix)));
    }
}
