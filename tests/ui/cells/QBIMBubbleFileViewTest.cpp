/*
 * Checks the file card of a chat: what it shows for a transfer's state and direction, how it
 * follows its file model, and what clicks, hovering and its menu do. Most tests bind a model with
 * setupFileModel, then look at the card's parts or change the model first. Changes travel as
 * queued events, so they show once deliver() or a wait has run the event loop. The card gets a
 * plain pointer, so the tests own their models. The fixture counts the card's callbacks in Clicks;
 * the state table calls setupState directly, without a model.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include <memory>
#include <optional>
#include <thread>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMFileModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBRenderedText.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBCellsTestSupport.h"
#include "ui/cells/QBIMBubbleFileView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBViewExtension.h"

namespace {

using Card = QBIMBubbleFileView;

// isUpload is the direction of the transfer and isSender tells whose message it is. The two are
// separate: one's own file sent from elsewhere has isSender true and isUpload false. By default
// the file is someone else's and comes in.
std::shared_ptr<QBIMFileModel> fileModel(const QString& name, quint64 size, quint64 state,
                                         bool isUpload = false, bool isSender = false) {
    auto file = std::make_shared<QBIMFileModel>();
    file->setType(QBIMMessageType::File);
    file->setName(name);
    file->setSize(size);
    file->setTransferState(state);
    file->setIsUpload(isUpload);
    file->setIsSender(isSender);
    return file;
}

// Runs the queued changes of the models.
void deliver() {
    // The second pass takes up what handlers run by the first may have queued in turn.
    QApplication::processEvents();
    QApplication::processEvents();
}

// What a click does on each button, counted.
struct Clicks {
    int open = 0, folder = 0, cancel = 0, upload = 0, download = 0, quote = 0, select = 0;

    // The blocks hold this object's address, so it must stay in place while the card can call
    // them. Assigning {} between steps zeroes the counts in place and leaves the blocks attached.
    void attach(Card& card) {
        card.setOpenFileBlock([this] { ++open; });
        card.setOpenFolderBlock([this] { ++folder; });
        card.setCancelBlock([this] { ++cancel; });
        card.setUploadBlock([this] { ++upload; });
        card.setDownloadBlock([this] { ++download; });
        // Quote and Select hand their blocks an argument, which a count does not need.
        card.setQuoteBlock([this](const auto&) { ++quote; });
        card.setSelectBlock([this](const auto&) { ++select; });
    }
};

class QBIMBubbleFileViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made with new because the backdrop becomes its parent and deletes it; m_card stays valid
        // as long as m_backdrop lives.
        m_card = new Card;
        m_backdrop = QBCellsTest::chatBackdrop(m_card, QSize(Card::kWidth, Card::kHeight));
        m_clicks.attach(*m_card);
    }

    // isHidden() reads the widget's own flag, so the answer does not depend on whether the window
    // around it is visible.
    bool shown(const QWidget* widget) const { return !widget->isHidden(); }
    // Read from the label's palette, which spares sampling antialiased pixels.
    QColor stateColour() const {
        return m_card->fileStateLabel()->palette().color(QPalette::WindowText);
    }

    std::unique_ptr<QWidget> m_backdrop;
    Card* m_card = nullptr;
    Clicks m_clicks;
};

struct FileStateCase {
    quint64 state;
    bool isUpload;
    const char* textKey;  // empty: no text
    // Empty when the state sets no colour; the label must then keep the one it had.
    std::optional<QRgb> colour;
    const char* openTitleKey;  // null: Open and Folder hidden
    bool uploadShown;
    bool downloadShown;
    bool movingShown;  // cancel, bar and speed
};

// State 0 differs most between the sides: as an upload it counts as sent and offers Download on
// the Open button, as a download it is not received and shows the separate download button. State
// 9 has no text and no colour, yet still offers the upload or download button of its side.
TEST_F(QBIMBubbleFileViewTest, StateTablesOfBothSides) {
    const QRgb green = Card::kGreenColor;
    const QRgb grey = Card::kGreyColor;
    const QRgb red = Card::kRedColor;
    const FileStateCase cases[] = {
        {0, true, "SentSuccessfully", green, "Download", false, false, false},
        {1, true, "Sending", grey, nullptr, false, false, true},
        {2, true, "SentSuccessfully", green, "Open", false, false, false},
        {3, true, "SendPause", grey, nullptr, true, false, false},
        {4, true, "FailedToSend", red, nullptr, true, false, false},
        {9, true, "", std::nullopt, nullptr, true, false, false},
        {0, false, "NotReceived", grey, nullptr, false, true, false},
        {1, false, "Receiving", grey, nullptr, false, false, true},
        {2, false, "ReceivedSuccessfully", green, "Open", false, false, false},
        {3, false, "ReceivePause", grey, nullptr, false, true, false},
        {4, false, "ReceptionFailed", red, nullptr, false, true, false},
        {9, false, "", std::nullopt, nullptr, false, true, false},
    };
    for (const FileStateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << (c.isUpload ? " up" : " down"));
        // A state without a colour keeps the one before: start from a known one.
        m_card->setupState(1, c.isUpload);
        // State 1 is grey on both sides, so for the two rows with state 9 the expected colour is
        // that grey.
        const QColor before = stateColour();
        m_card->setupState(c.state, c.isUpload);
        // No row has a null textKey, so its first character can be read to tell an empty key,
        // which means an empty label, from one to look up.
        const QString text = *c.textKey ? QBLocalized(QString::fromLatin1(c.textKey)) : QString();
        EXPECT_EQ(m_card->fileStateLabel()->text(), text);
        EXPECT_EQ(stateColour(), c.colour ? QColor::fromRgb(*c.colour) : before);
        // Open and Folder come and go together; the first one's title changes between Open and
        // Download while the second stays Folder.
        EXPECT_EQ(shown(m_card->openFileButton()), c.openTitleKey != nullptr);
        EXPECT_EQ(shown(m_card->openFolderButton()), c.openTitleKey != nullptr);
        if (c.openTitleKey != nullptr) {
            EXPECT_EQ(m_card->openFileButton()->title(),
                      QBLocalized(QString::fromLatin1(c.openTitleKey)));
            EXPECT_EQ(m_card->openFolderButton()->title(), QBLocalized(QStringLiteral("Folder")));
        }
        EXPECT_EQ(shown(m_card->uploadButton()), c.uploadShown);
        EXPECT_EQ(shown(m_card->downloadButton()), c.downloadShown);
        // Cancel, bar and speed show together, in state 1 of either side and in no other row.
        EXPECT_EQ(shown(m_card->cancelButton()), c.movingShown);
        EXPECT_EQ(shown(m_card->progressIndicator()), c.movingShown);
        EXPECT_EQ(shown(m_card->speedLabel()), c.movingShown);
        // The whole card opens the file exactly while Open shows.
        EXPECT_EQ(m_card->testAttribute(Qt::WA_SetCursor), c.openTitleKey != nullptr);
        // Checked for every row, since the visible buttons change from one to the next.
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(m_backdrop.get()));
    }
}

TEST(QBIMBubbleFileViewSizeTest, SizeTexts) {
    // Units step by 1024: below that come whole bytes, above it one decimal, so 1536 gives 1.5K
    // and 2621440 gives 2.5M. G is the largest unit, so 5 shifted left by 40 comes out as 5120.0G
    // and not in a higher one. Zero gives no text at all.
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1B"},
        {850, "850B"},
        {1023, "1023B"},
        {1024, "1.0K"},
        {1536, "1.5K"},
        {2621440, "2.5M"},
        {quint64(1) << 30, "1.0G"},
        {quint64(5) << 40, "5120.0G"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Card::convertTextWithFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

TEST_F(QBIMBubbleFileViewTest, OwnFileSentElsewhereDownloadsThroughOpenAndReceivesHere) {
    // One's own message, not uploaded from here, in state 0: binding must show it as sent and not
    // as a file still to be received, although isUpload is false.
    auto file = fileModel(QStringLiteral("Quarterly report.pdf"), 1048576, 0, false, true);
    m_card->setupFileModel(file.get());
    EXPECT_EQ(m_card->fileStateLabel()->text(), QBLocalized(QStringLiteral("SentSuccessfully")));
    EXPECT_EQ(stateColour(), QColor::fromRgb(Card::kGreenColor));
    EXPECT_EQ(m_card->openFileButton()->title(), QBLocalized(QStringLiteral("Download")));
    EXPECT_TRUE(shown(m_card->openFolderButton()));
    EXPECT_FALSE(shown(m_card->downloadButton()));
    // The button reads Download here but still runs the open block, so whoever sets that block is
    // also called when one's own file is to be fetched.
    QTest::mouseClick(m_card->openFileButton(), Qt::LeftButton);
    EXPECT_EQ(m_clicks.open, 1);
    EXPECT_EQ(m_clicks.download, 0);

    // Downloading it here: the transfer's own direction decides the texts.
    file->setTransferState(QBIMFileTransferState::Running);
    // After binding, a change of state goes by isUpload, so the same file now reads as Receiving;
    // isSender counts at the moment of binding.
    deliver();
    EXPECT_EQ(m_card->fileStateLabel()->text(), QBLocalized(QStringLiteral("Receiving")));
    EXPECT_TRUE(shown(m_card->cancelButton()));
    EXPECT_TRUE(shown(m_card->progressIndicator()));
    EXPECT_TRUE(shown(m_card->speedLabel()));
    file->setTransferState(QBIMFileTransferState::Done);
    deliver();
    EXPECT_EQ(m_card->fileStateLabel()->text(),
              QBLocalized(QStringLiteral("ReceivedSuccessfully")));
    EXPECT_EQ(m_card->openFileButton()->title(), QBLocalized(QStringLiteral("Open")));
    // Bound again later, it is one's own sent file.
    m_card->setupFileModel(file.get());
    // The state is still Done, yet the new binding goes by isSender again and turns the text from
    // received to sent.
    EXPECT_EQ(m_card->fileStateLabel()->text(), QBLocalized(QStringLiteral("SentSuccessfully")));
}

TEST_F(QBIMBubbleFileViewTest, ProgressFollowsTheModelAndFullProgressHidesOnlyTheBar) {
    // A download in state 1, so bar and speed are on show from the start.
    auto file = fileModel(QStringLiteral("video.mov"), 52428800, 1);
    m_card->setupFileModel(file.get());
    file->setProgress(0.42);
    file->setSpeed(QStringLiteral("1.2M/s"));
    deliver();
    EXPECT_TRUE(shown(m_card->progressIndicator()));
    // The model holds a fraction and the bar a percentage: 0.42 becomes 42.
    EXPECT_EQ(m_card->progressIndicator()->value(), 42);
    EXPECT_EQ(m_card->speedLabel()->text(), QStringLiteral("1.2M/s"));
    EXPECT_TRUE(shown(m_card->speedLabel()));

    // Full progress arrives while the state is still running: the bar goes, but the speed stays
    // until the state itself changes.
    file->setProgress(1.0);
    deliver();
    EXPECT_FALSE(shown(m_card->progressIndicator()));
    EXPECT_TRUE(shown(m_card->speedLabel()));
    EXPECT_EQ(m_card->speedLabel()->text(), QStringLiteral("1.2M/s"));

    file->setTransferState(QBIMFileTransferState::Done);
    deliver();
    EXPECT_FALSE(shown(m_card->speedLabel()));
}

// Qt allows widgets to be touched on the main thread alone, so what a transfer's thread changes
// has to reach the card as events.
TEST_F(QBIMBubbleFileViewTest, ChangesMadeOnAnotherThreadReachTheCardOnTheMainThread) {
    auto file = fileModel(QStringLiteral("big.zip"), 1 << 30, 1);
    m_card->setupFileModel(file.get());
    // The lambda takes file by reference, so the thread must be joined before file goes out of
    // scope. Joining at once also makes sure that both changes have been made before the checks.
    std::thread transfer([&file] {
        file->setSpeed(QStringLiteral("3.0M/s"));
        file->setProgress(0.25);
    });
    transfer.join();
    // Nothing changed on the transfer's thread itself.
    EXPECT_TRUE(m_card->speedLabel()->text().isEmpty());
    // The speed was set before the progress, and the check after this wait counts on the changes
    // arriving in that order: once the bar reads 25, the speed is there too.
    ASSERT_TRUE(QBTest::waitUntil([this] { return m_card->progressIndicator()->value() == 25; }));
    EXPECT_EQ(m_card->speedLabel()->text(), QStringLiteral("3.0M/s"));
}

TEST_F(QBIMBubbleFileViewTest, ChangesOfAFileNoLongerBoundNeverTouchTheCard) {
    auto first = fileModel(QStringLiteral("first.doc"), 2048, 1);
    auto second = fileModel(QStringLiteral("second.pdf"), 4096, 2);
    // Run after each round of stale changes. The second file is a finished download, so anything
    // let through from the first would show as a bar, a speed or another state text.
    const auto expectSecond = [this] {
        EXPECT_EQ(m_card->fileNameLabel()->text(), QStringLiteral("second.pdf"));
        EXPECT_EQ(m_card->fileStateLabel()->text(),
                  QBLocalized(QStringLiteral("ReceivedSuccessfully")));
        EXPECT_FALSE(shown(m_card->progressIndicator()));
        EXPECT_FALSE(shown(m_card->speedLabel()));
        EXPECT_TRUE(m_card->speedLabel()->text().isEmpty());
        EXPECT_TRUE(shown(m_card->openFileButton()));
    };

    // Changes already queued when the card is rebound.
    m_card->setupFileModel(first.get());
    // These three changes wait in the queue while the card is bound to the second file; when they
    // are delivered, the card must tell that they belong to the first.
    first->setProgress(0.5);
    first->setSpeed(QStringLiteral("9K/s"));
    first->setTransferState(QBIMFileTransferState::Failed);
    m_card->setupFileModel(second.get());
    EXPECT_EQ(m_card->fileModel(), second.get());
    deliver();
    expectSecond();

    // Changes made after the rebinding.
    first->setTransferState(QBIMFileTransferState::Running);
    // The first file is still alive and still changes, but the card must have stopped listening to
    // it.
    first->setProgress(0.7);
    first->setSpeed(QStringLiteral("10K/s"));
    deliver();
    expectSecond();

    // A file that goes away while its change is queued.
    auto third = fileModel(QStringLiteral("third.txt"), 10, 1);
    m_card->setupFileModel(third.get());
    // The change is queued, then reset() gives up the test's hold on the file before delivery. The
    // card must neither use the old pointer nor go on reporting it.
    third->setProgress(0.3);
    third.reset();
    deliver();
    EXPECT_EQ(m_card->fileModel(), nullptr);
}

TEST_F(QBIMBubbleFileViewTest, AnEmptyFileShowsNoSize) {
    auto file = fileModel(QStringLiteral("empty.txt"), 0, 2, true);
    m_card->setupFileModel(file.get());
    // convertTextWithFileSize gives no text for 0; without the move checked below, a gap would
    // stand before the state.
    EXPECT_TRUE(m_card->fileSizeLabel()->text().isEmpty());
    // The state takes the size's place.
    EXPECT_EQ(m_card->fileStateLabel()->x(), m_card->fileNameLabel()->x());
    // The icon follows the name's ending and not the content: .txt gives FileTxt even for a file
    // with no bytes.
    EXPECT_EQ(m_card->fileTypeImageName(), QStringLiteral("FileTxt"));
}

// A peer's file name of a megabyte: the card's tooltip holds only its start, so a hover lays out
// a few lines, not the whole name.
TEST_F(QBIMBubbleFileViewTest, AHugeNamesTooltipHoldsOnlyItsStart) {
    // The first name is one unbroken run, the second is full of spaces and wide characters, so the
    // cut must not depend on finding a place to break.
    const QString names[] = {
        QStringLiteral("a").repeated(1024 * 1024) + QStringLiteral(".pdf"),
        QStringLiteral("季度 报告 ").repeated(128 * 1024) + QStringLiteral(".xlsx")};
    for (const QString& name : names) {
        auto file = fileModel(name, 1234, 0);
        m_card->setupFileModel(file.get());
        // Measured on the text as rendered, so tags and escapes in the tooltip do not count
        // towards the limit.
        const QBTest::RenderedText tip = QBTest::renderedToolTip(m_card->toolTip());
        EXPECT_LE(tip.plain.size(), QBPlainText::kMaxShownLength);
        EXPECT_TRUE(tip.plain.endsWith(QStringLiteral("…")));
        // The accessible name starts with the file's name as the label holds it; the 100 leaves
        // room for other words after it.
        EXPECT_LE(m_card->accessibleName().size(), QBLabel::kMaxShownCharacters + 100);
    }
}

TEST_F(QBIMBubbleFileViewTest, HostileNamesShowAsPlainTextInsideTheCard) {
    const QString cases[] = {
        QStringLiteral("invoice\u202Efdp.exe"),
        QString(300, QChar(u'w')) + QStringLiteral(".pdf"),
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("<b>bold</b>"),
        QStringLiteral("<img src=x onerror=alert(1)>.html"),
        QStringLiteral("二〇二六年第四季度财务报告（最终版）二〇二六年第四季度财务报告.xlsx"),
    };
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        auto file = fileModel(name, 1234, 0);
        m_card->setupFileModel(file.get());
        // Geometry and shown text are read below, so pending events are run first.
        QApplication::processEvents();
        QBLabel* label = m_card->fileNameLabel();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // U+202E turns round the drawing order of the letters after it: invoice, the mark and
        // fdp.exe would look like invoiceexe.pdf, a program that reads as a document. The mark
        // therefore has to be gone from both the label and the tooltip.
        EXPECT_FALSE(label->text().contains(QChar(0x202E)));
        EXPECT_FALSE(m_card->toolTip().contains(QChar(0x202E)));
        // The tool tip shows the characters, never markup made from them.
        EXPECT_FALSE(m_card->toolTip().contains(QStringLiteral("<b>")));
        EXPECT_FALSE(m_card->toolTip().contains(QStringLiteral("<img")));
        // However long the name is, the card keeps its fixed size; the text gives way, not the
        // card.
        EXPECT_EQ(m_card->size(), QSize(Card::kWidth, Card::kHeight));
        // One line, between the icon and the buttons.
        EXPECT_EQ(label->height(), label->fontMetrics().height());
        EXPECT_LE(label->geometry().right(), m_card->downloadButton()->geometry().left());
        // Measures the text as drawn, after any cut, in the label's own font.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->displayedText()), label->width());
        // Of these names just the one with 300 letters is this long. Whether the shorter ones fit
        // depends on the font, so no ellipsis is demanded of them.
        if (name.size() > 100) {
            EXPECT_TRUE(label->displayedText().contains(QStringLiteral("…")));
        }
        EXPECT_TRUE(m_card->accessibleName().startsWith(label->text()));
    }
    // The label shows plain text and keeps the tags as typed, while the tooltip can be read as
    // rich text, so there the brackets have to be escaped.
    auto markup = fileModel(QStringLiteral("<b>bold</b>"), 1, 0);
    m_card->setupFileModel(markup.get());
    EXPECT_EQ(m_card->fileNameLabel()->text(), QStringLiteral("<b>bold</b>"));
    EXPECT_TRUE(m_card->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")));
    // With the mark taken out the name ends in .exe, and the icon must go by that real ending:
    // FileUnknown, not the picture of a document.
    auto spoof = fileModel(QStringLiteral("invoice\u202Efdp.exe"), 1, 0);
    m_card->setupFileModel(spoof.get());
    EXPECT_EQ(m_card->fileNameLabel()->text(), QStringLiteral("invoicefdp.exe"));
    EXPECT_EQ(m_card->fileTypeImageName(), QStringLiteral("FileUnknown"));
}

TEST_F(QBIMBubbleFileViewTest, AClickOnTheCardOpensTheFileOnlyWhileOpenShows) {
    // Below the texts, beside the icon.
    const QPoint empty(Card::kWidth / 2, Card::kHeight - 4);
    // A click opens the file in the states where the Open button shows, state 0 of an upload
    // included, where that button reads Download. State 4 of an upload shows the upload button
    // instead, and a click on the card does nothing.
    const struct {
        quint64 state;
        bool isUpload;
        int opens;
    } cases[] = {
        {2, false, 1}, {2, true, 1}, {0, true, 1}, {0, false, 0}, {1, false, 0}, {4, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << (c.isUpload ? " up" : " down"));
        auto file = fileModel(QStringLiteral("notes.txt"), 100, c.state, c.isUpload);
        m_card->setupFileModel(file.get());
        // The blocks stay attached to this object, so counting starts from zero without calling
        // attach() again.
        m_clicks = {};
        // The point must lie on bare card: if a label or button were there, a real click would go
        // to it and the check would prove nothing about the card.
        ASSERT_EQ(m_card->childAt(empty), nullptr)
            << m_card->childAt(empty)->metaObject()->className();
        QTest::mouseClick(m_card, Qt::LeftButton, {}, empty);
        EXPECT_EQ(m_clicks.open, c.opens);
        // Counts cannot be negative, so a sum of 0 means that none of the four blocks ran.
        EXPECT_EQ(m_clicks.download + m_clicks.upload + m_clicks.cancel + m_clicks.folder, 0);
        if (c.opens > 0) {
            EXPECT_EQ(m_card->cursor().shape(), Qt::PointingHandCursor);
        }
    }
}

TEST_F(QBIMBubbleFileViewTest, EachButtonRunsItsOwnCallback) {
    // A model puts the card in the state that shows the wanted button: 1 for Cancel, 4 as an
    // upload for Upload, 0 for Download, 2 for Folder and Open. The earlier files stay alive until
    // the test ends, though the card has moved on.
    auto receiving = fileModel(QStringLiteral("a.pdf"), 10, 1);
    m_card->setupFileModel(receiving.get());
    QTest::mouseClick(m_card->cancelButton(), Qt::LeftButton);
    auto failed = fileModel(QStringLiteral("a.pdf"), 10, 4, true);
    m_card->setupFileModel(failed.get());
    QTest::mouseClick(m_card->uploadButton(), Qt::LeftButton);
    auto fresh = fileModel(QStringLiteral("a.pdf"), 10, 0);
    m_card->setupFileModel(fresh.get());
    QTest::mouseClick(m_card->downloadButton(), Qt::LeftButton);
    auto done = fileModel(QStringLiteral("a.pdf"), 10, 2);
    m_card->setupFileModel(done.get());
    QTest::mouseClick(m_card->openFolderButton(), Qt::LeftButton);
    QTest::mouseClick(m_card->openFileButton(), Qt::LeftButton);
    // A button that ran another's block as well would push one of these counts to 2.
    EXPECT_EQ(m_clicks.cancel, 1);
    EXPECT_EQ(m_clicks.upload, 1);
    EXPECT_EQ(m_clicks.download, 1);
    EXPECT_EQ(m_clicks.folder, 1);
    EXPECT_EQ(m_clicks.open, 1);
}

TEST_F(QBIMBubbleFileViewTest, ImageButtonsShowTheirHighlightWhileThePointerIsOver) {
    QBHighlightButton* download = m_card->downloadButton();
    // Two null images have equal cache keys, so without these checks the comparisons below could
    // pass with no pictures at all.
    ASSERT_FALSE(download->highlightedImage().isNull());
    ASSERT_FALSE(download->normalImage().isNull());
    // The hover handlers are called directly, without moving the pointer, so there must be one to
    // call.
    ASSERT_TRUE(QBViewExtension::mouseEntered(download));
    QBViewExtension::mouseEntered(download)();
    // Equal cache keys mean the same image data, so no pixels need comparing.
    EXPECT_EQ(download->image().cacheKey(), download->highlightedImage().cacheKey());
    QBViewExtension::mouseExited(download)();
    EXPECT_EQ(download->image().cacheKey(), download->normalImage().cacheKey());
}

TEST_F(QBIMBubbleFileViewTest, TheMenuOffersQuoteAndSelectOutsideSelectionAndPreview) {
    // The entries are offered when both flags are off; either flag alone is enough to empty the
    // menu.
    const struct {
        bool mergePreview;
        bool select;
        bool offered;
    } cases[] = {
        {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mergePreview << c.select);
        m_card->setIsMergePreview(c.mergePreview);
        m_card->setIsSelect(c.select);
        const QBIMBubbleMenu::Items items = m_card->menuItems();
        // Copy and recall stay off in all four combinations, so the menu holds Quote and Select or
        // nothing.
        EXPECT_FALSE(items.copy);
        EXPECT_FALSE(items.recall);
        // The menu is made without a parent, so the test has to delete it.
        std::unique_ptr<QMenu> menu(QBIMBubbleMenu::makeMenu(nullptr, items));
        EXPECT_EQ(menu->actions().size(), c.offered ? 2 : 0);
        if (c.offered) {
            m_clicks = {};
            // trigger() runs an action without opening the menu, which would otherwise wait for a
            // person.
            menu->actions().at(0)->trigger();
            menu->actions().at(1)->trigger();
            EXPECT_EQ(m_clicks.quote, 1);
            EXPECT_EQ(m_clicks.select, 1);
        }
    }
}

TEST_F(QBIMBubbleFileViewTest, AnUnboundCardShowsNothing) {
    auto file = fileModel(QStringLiteral("a.pdf"), 10, 1);
    m_card->setupFileModel(file.get());
    // Binding null must undo what the file in state 1 has put up: its name, the tooltip, Cancel
    // and the bar.
    m_card->setupFileModel(nullptr);
    EXPECT_TRUE(m_card->fileNameLabel()->text().isEmpty());
    EXPECT_TRUE(m_card->toolTip().isEmpty());
    for (const QWidget* part : std::initializer_list<const QWidget*>{
             m_card->cancelButton(), m_card->uploadButton(), m_card->downloadButton(),
             m_card->openFileButton(), m_card->progressIndicator()}) {
        EXPECT_FALSE(shown(part));
    }
    // The file is still alive and reports Done after the card has let it go; if the card were
    // still listening, Open would appear.
    file->setTransferState(QBIMFileTransferState::Done);
    deliver();
    EXPECT_FALSE(shown(m_card->openFileButton()));
}

TEST(QBIMBubbleFileViewSnapshotTest, CardsInTheirStatesUnderBothDesktops) {
    // The sizes run through the units: 157286400 bytes show as 150.0M, 900 as 900B, and the file
    // of size 0 shows none. README has no ending to choose an icon by.
    const struct {
        const char* name;
        const char* fileName;
        quint64 size;
        quint64 state;
        bool isUpload;
        double progress;
    } shots[] = {
        {"sending", "Quarterly report.pdf", 2621440, 1, true, 0.4},
        {"sent", "Quarterly report.pdf", 2621440, 2, true, 0},
        {"not-received", "holiday-photos.zip", 157286400, 0, false, 0},
        {"failed", "budget.xlsx", 48000, 4, true, 0},
        {"received-cjk", "二〇二六年第四季度财务报告（最终版）.xlsx", 1288490188, 2, false, 0},
        {"receiving-long",
         "a very long file name that certainly does not fit on the card at all.docx", 900, 1, false,
         0.75},
        {"unknown-empty", "README", 0, 3, false, 0},
    };
    for (const auto& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        // Set before the card is made, so that it is built as well as painted under this desktop.
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        for (const auto& shot : shots) {
            SCOPED_TRACE(shot.name);
            auto file =
                fileModel(QString::fromUtf8(shot.fileName), shot.size, shot.state, shot.isUpload);
            // Progress and speed are set before binding, so the card must read them when it is
            // bound and not wait for a change.
            file->setProgress(shot.progress);
            if (shot.state == 1) {
                file->setSpeed(QStringLiteral("1.2M/s"));
            }
            auto* card = new Card;
            // Declared after file, so at the end of a pass the backdrop deletes the card while its
            // file still lives.
            auto backdrop = QBCellsTest::chatBackdrop(card, QSize(Card::kWidth, Card::kHeight));
            card->setupFileModel(file.get());
            QApplication::processEvents();
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(backdrop.get()));
            // The card is white at its middle whatever the desktop.
            const QImage image = backdrop->grab().toImage();
            // 10 is chatBackdrop's default margin, so the point is (160, 67) on the card itself.
            EXPECT_TRUE(QBCellsTest::near(image.pixelColor(10 + 160, 10 + 67), Qt::white));
            QBTest::saveSnapshot(backdrop.get(), QStringLiteral("file-card-%1-%2")
                                                     .arg(QString::fromLatin1(shot.name),
                                                          QString::fromLatin1(desktop.suffix)));
        }
    }
}

}  // namespace
