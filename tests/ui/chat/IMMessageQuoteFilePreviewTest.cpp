// The quoted-file popover: a file row's card at its size, working on the very model the chat
// hands it (a download started from the popover shows in the chat's row and is stored), the
// notice for a missing file over the chat's window, cancel, no upload button, both palettes,
// and deleted once a popover made for one click closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <memory>

#include "QBQuotePreviewTestSupport.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleFileView.h"
#include "ui/chat/IMMessageQuoteFilePreview.h"
#include "ui/chat/QBIMQuoteFilePreviewVC.h"
#include "ui/chat/QBMergePreviewTestWorld.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"

namespace {

using FilePopover = IMMessageQuoteFilePreview;
using State = std::pair<quint64, bool>;  // transfer state, upload side

}  // namespace

// Each test stores a file, shows a popover for it over the host window, acts on the card's
// buttons, then closes the popover and waits for it to be deleted. Three things are compared along
// the way: the model the test holds, the transfer service, and the row read back from the message
// store. A state seen in one is not taken as proof of the others.
class IMMessageQuoteFilePreviewTest : public QBMergePreviewTestWorld {
protected:
    // The base world comes up first and goes down last, so the host window exists only while the
    // store and services behind its popovers do.
    void SetUp() override {
        QBMergePreviewTestWorld::SetUp();
        host = shownHost();
    }

    void TearDown() override {
        // Dropped here and not left to the member's destructor, which would run only after the
        // base has already taken its world down.
        host.reset();
        QBMergePreviewTestWorld::TearDown();
    }

    // A file Alice sent, its object in the store, its row stored as the chat stores it.
    std::shared_ptr<QBIMFileModel> storedFile(const QString& name, const QByteArray& bytes) {
        // The store's key names the object by its MD5, which the download checks.
        const QString key =
            QStringLiteral("smallfile/") +
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        // The object is seeded under the same key the message carries, so a later download of this
        // model finds these bytes and their MD5 agrees with the key.
        seedObject(key, bytes);
        auto message = file(name, kAlice, kStart, name, key, bytes.size());
        message->setConversationId(kConversationUid);
        // The check is non-fatal because gtest's ASSERT macros cannot be used in a function that
        // returns a value. The model comes back even when the insert fails.
        EXPECT_TRUE(messageManager().insertMessage(*message));
        return message;
    }

    // Reads the message back by its id. The result is null both when there is no such message and
    // when it is not a file message, so callers test it before reading its state.
    std::shared_ptr<QBIMFileModel> storedRow(const QString& messageId) const {
        return std::dynamic_pointer_cast<QBIMFileModel>(
            messageManager().getMessageWithMessageId(messageId));
    }

    // Shows the popover at a fixed point in the host's coordinates. It may return null after a
    // failed check, so callers assert on the pointer. They keep it in a QPointer because the
    // popover deletes itself after closing, and a raw pointer would then dangle.
    FilePopover* show(const std::shared_ptr<QBIMFileModel>& model,
                      QBIMChatFileActions::Environment env) {
        FilePopover* popover =
            FilePopover::showFile(model, QPoint(400, 300), host.get(), std::move(env));
        EXPECT_TRUE(popover && popover->isShown());
        return popover;
    }

    // Waits for exactly this state. A download that ends as Failed or Cancelled never equals Done,
    // so the wait runs its 30 seconds and returns false.
    static bool reaches(const std::shared_ptr<QBIMFileModel>& model, quint64 state) {
        return QBTest::waitUntil([&] { return model->transferState() == state; },
                                 std::chrono::seconds(30));
    }

    // The window the popovers are anchored to and the one notices appear over.
    std::unique_ptr<QWidget> host;
};

TEST_F(IMMessageQuoteFilePreviewTest, IsAFileRowsCardWithTheFilesNameAndSize) {
    // 2560 bytes is 2.5 times 1024, which is where the "2.5K" expected below comes from.
    auto model = storedFile(QStringLiteral("Quarterly report 2026.pdf"), QByteArray(2560, 'r'));
    QPointer<FilePopover> popover = show(model, environment());
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->contentSize(), QSize(310, 70));
    // 310 x 70 of content plus one point of line on each side gives 312 x 72.
    EXPECT_EQ(popover->window()->size(), QSize(312, 72));  // with its hairline
    QBIMQuoteFilePreviewVC* content = popover->quotePreviewVC();
    EXPECT_EQ(popover->contentWidget(), content->view());
    QBIMBubbleFileView* card = content->bubbleFileView();
    EXPECT_EQ(card->geometry(), QRect(0, 0, 310, 70));
    // Compared by address: the card must show this very object, since a copy would not pass later
    // state changes on to the chat.
    EXPECT_EQ(card->fileModel(), model.get());
    EXPECT_EQ(card->fileNameLabel()->text(), QStringLiteral("Quarterly report 2026.pdf"));
    EXPECT_EQ(card->fileSizeLabel()->text(), QStringLiteral("2.5K"));
    // The file exists only in the object store so far, so the card reports it as not received and
    // offers the download.
    EXPECT_EQ(card->fileStateLabel()->text(), QBLocalized(QStringLiteral("NotReceived")));
    EXPECT_TRUE(card->downloadButton()->isVisible());
    // Above the point it was shown at.
    EXPECT_LE(popover->window()->geometry().bottom(), host->mapToGlobal(QPoint(400, 300)).y());
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(popover->window()));
    popover->close();
    ASSERT_TRUE(QBTest::waitDeleted(popover));
}

TEST_F(IMMessageQuoteFilePreviewTest, OpeningANeverDownloadedFileDownloadsItIntoTheChatsModel) {
    const QByteArray bytes("minutes of the planning meeting");
    // The chat's own model of the quoted message, as its row holds it.
    auto live = storedFile(QStringLiteral("minutes.txt"), bytes);
    QStringList opened;
    QBIMChatFileActions::Environment env = environment();
    // Replaces the opening of files with a recorder, so the test sees which path would be opened
    // and no other program starts. The list is captured by reference and must outlive the popover.
    env.openFile = [&](const QString& path) { opened << path; };
    QPointer<FilePopover> popover = show(live, env);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->fileModel(), live);
    QBIMQuoteFilePreviewVC* content = popover->quotePreviewVC();
    EXPECT_EQ(content->fileModel(), live);

    // With no local copy, opening starts the download and does not call openFile, so the recorder
    // stays empty. The transfer is looked up by the model's url.
    content->openFile();  // not on this computer yet: fetched
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(transfer->isDownloading(live->url()));
    ASSERT_TRUE(reaches(live, QBIMFileTransferState::Done));
    ASSERT_TRUE(QFile::exists(live->localPath()));
    EXPECT_TRUE(live->localPath().startsWith(downloads));
    QFile local(live->localPath());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    // Reads the file back in full, so a truncated or altered download fails here even though its
    // state says Done.
    EXPECT_EQ(local.readAll(), bytes);

    // The row holds the new path and state.
    ASSERT_TRUE(QBTest::waitUntil([&] {
        // Polled, as the row may be written a little after the model changes state. The row is
        // fetched anew on each try, because one read earlier would keep its old values.
        const auto row = storedRow(live->messageId());
        return row && row->transferState() == QBIMFileTransferState::Done;
    }));
    const auto row = storedRow(live->messageId());
    EXPECT_EQ(row->localPath(), live->localPath());

    // The card shows it received, and now opens it.
    QBIMBubbleFileView* card = content->bubbleFileView();
    ASSERT_TRUE(QBTest::waitUntil([&] {
        // The card follows the model through the event loop, so its label is waited for before the
        // buttons are checked.
        return card->fileStateLabel()->text() ==
               QBLocalized(QStringLiteral("ReceivedSuccessfully"));
    }));
    EXPECT_TRUE(card->openFileButton()->isVisible());
    EXPECT_FALSE(card->downloadButton()->isVisible());
    // The path is expected right after the click, without a wait: a file already on disk is handed
    // to openFile directly. The list must hold that one path, which also shows that the first
    // openFile call added nothing later.
    card->openFileButton()->click();
    EXPECT_EQ(opened, QStringList{live->localPath()});

    // Closed and deleted, the popover leaves the chat's model as it is.
    popover->close();
    ASSERT_TRUE(QBTest::waitDeleted(popover));
    EXPECT_EQ(live->transferState(), QBIMFileTransferState::Done);
    // Only the test still holds the model, so neither the popover nor the finished download kept a
    // reference. The row read above is still in scope, so it must be a separate object and not
    // this one.
    EXPECT_EQ(live.use_count(), 1);
}

TEST_F(IMMessageQuoteFilePreviewTest, ADownloadOutlivesThePopoverItWasStartedFrom) {
    auto live = storedFile(QStringLiteral("budget.xlsx"), QByteArray("budget figures"));
    QPointer<FilePopover> popover = show(live, environment());
    ASSERT_TRUE(popover);
    // The state is Running as soon as the click returns, so the popover is closed with its
    // download already started.
    popover->quotePreviewVC()->bubbleFileView()->downloadButton()->click();
    EXPECT_EQ(live->transferState(), QBIMFileTransferState::Running);
    popover->close();
    ASSERT_TRUE(QBTest::waitDeleted(popover));
    // Checked only after the popover is gone: the transfer and the writing of the row must not
    // depend on the popover or its card being alive.
    ASSERT_TRUE(reaches(live, QBIMFileTransferState::Done));
    ASSERT_TRUE(QBTest::waitUntil([&] {
        const auto row = storedRow(live->messageId());
        // Path and state are required together, so a row with only one of them updated does not
        // end the wait.
        return row && row->localPath() == live->localPath() &&
               row->transferState() == QBIMFileTransferState::Done;
    }));
}

TEST_F(IMMessageQuoteFilePreviewTest, FolderOfADownloadedThenDeletedFileAsksToDownloadFirst) {
    auto live = storedFile(QStringLiteral("plan.pdf"), QByteArray("the plan"));
    const QBIMChatFileActions actions(environment());
    // The download is started once, when the lambda's capture is initialised, and each poll only
    // looks at the resulting task. Calling downloadFile in the lambda's body would ask for a
    // download on every poll.
    ASSERT_TRUE(
        QBTest::waitUntil([task = actions.downloadFile(live)] { return task.isCompleted(); },
                          std::chrono::seconds(30)));
    // A task that failed also counts as completed, so the model's state is checked as well.
    ASSERT_EQ(live->transferState(), QBIMFileTransferState::Done);
    // Only the file on disk goes. The model still says Done, which is why the card below offers
    // the folder button for a file that is no longer there.
    ASSERT_TRUE(QFile::remove(live->localPath()));

    QStringList revealed;
    QBIMChatFileActions::Environment env = environment();
    env.revealFile = [&](const QString& path) { revealed << path; };
    QPointer<FilePopover> popover = show(live, env);
    ASSERT_TRUE(popover);
    QBIMBubbleFileView* card = popover->quotePreviewVC()->bubbleFileView();
    ASSERT_TRUE(card->openFolderButton()->isVisible());
    card->openFolderButton()->click();

    // Over the chat's window, so it stays when the popover goes.
    QMessageBox* sheet = QBSheet::sheetOn(host.get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QBLocalized(QStringLiteral("NoFileFoundDownloadFirst")));
    ASSERT_EQ(sheet->buttons().size(), 1);
    EXPECT_EQ(sheet->buttons().first()->text(), QBLocalized(QStringLiteral("OK")));
    EXPECT_TRUE(revealed.isEmpty());
    // The notice only tells the user to download; clicking the button must not start a transfer by
    // itself, nor reveal a path that does not exist.
    EXPECT_FALSE(transfer->isDownloading(live->url()));
    popover->close();
    ASSERT_TRUE(QBTest::waitDeleted(popover));
    // The same notice, compared by address, must still be open after the popover was deleted. A
    // notice parented to the popover would have gone with it.
    EXPECT_EQ(QBSheet::sheetOn(host.get()), sheet);
    EXPECT_TRUE(QBSheet::answer(sheet, 0));
}

TEST_F(IMMessageQuoteFilePreviewTest, CancelStopsTheDownloadAndStoresTheState) {
    // 64 * 1024 is 65536 bytes, large beside the rate of 512 set below, which keeps the transfer
    // open long enough to cancel. The slow mode names this object's key.
    auto live = storedFile(QStringLiteral("slides.key"), QByteArray(64 * 1024, 's'));
    // The store hands the object out slowly: the download is still running when cancelled.
    ASSERT_TRUE(stack
                    ->objectStoreControl(QStringLiteral("behavior"),
                                         {{QStringLiteral("op"), QStringLiteral("get")},
                                          {QStringLiteral("mode"), QStringLiteral("slow")},
                                          {QStringLiteral("rate"), 512},
                                          {QStringLiteral("key"), live->url()}})
                    .value(QStringLiteral("ok"))
                    .toBool());
    QPointer<FilePopover> popover = show(live, environment());
    ASSERT_TRUE(popover);
    QBIMQuoteFilePreviewVC* content = popover->quotePreviewVC();
    // The task is kept so the test can see how the cancelled download ends, which the model's
    // state alone does not show.
    const QBFTask<QBFNone> task = content->downloadFile();
    QBIMBubbleFileView* card = content->bubbleFileView();
    ASSERT_TRUE(QBTest::waitUntil([&] { return card->cancelButton()->isVisible(); }));
    ASSERT_FALSE(task.isCompleted());
    ASSERT_TRUE(transfer->isDownloading(live->url()));

    // The model's state and the transfer service change within the click itself, so they are
    // checked at once. The task's end and the stored row may come later and are waited for.
    card->cancelButton()->click();
    EXPECT_EQ(live->transferState(), QBIMFileTransferState::Cancelled);
    EXPECT_FALSE(transfer->isDownloading(live->url()));
    ASSERT_TRUE(QBTest::waitUntil([&] { return task.isCompleted(); }));
    // Cancelling ends the task as faulted, so code waiting on it does not take a cancelled
    // download for a finished one.
    EXPECT_TRUE(task.isFaulted());
    ASSERT_TRUE(QBTest::waitUntil([&] {
        const auto row = storedRow(live->messageId());
        return row && row->transferState() == QBIMFileTransferState::Cancelled;
    }));
    // Paused: it can be fetched again.
    ASSERT_TRUE(QBTest::waitUntil([&] { return card->downloadButton()->isVisible(); }));
    EXPECT_FALSE(card->cancelButton()->isVisible());
    EXPECT_EQ(card->fileStateLabel()->text(), QBLocalized(QStringLiteral("ReceivePause")));
    // Takes the slow mode off the store again, so it does not stay in force for later requests.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    popover->close();
}

TEST_F(IMMessageQuoteFilePreviewTest, TheCardNeverOffersToUploadAgain) {
    // One's own file in every state of the upload side: the row would offer Retry in two.
    const State states[] = {
        {QBIMFileTransferState::Idle, true},      {QBIMFileTransferState::Done, true},
        {QBIMFileTransferState::Cancelled, true}, {QBIMFileTransferState::Failed, true},
        {QBIMFileTransferState::Failed, false},
    };
    for (const State& state : states) {
        SCOPED_TRACE(testing::Message() << "state " << state.first << " upload " << state.second);
        auto model = file(QStringLiteral("mine.zip"), kBob, kStart, QStringLiteral("mine.zip"),
                          QStringLiteral("smallfile/") + mid(QStringLiteral("mine")), 3000000);
        // Side and state are both set before the popover is shown, so the card's first layout
        // already has to leave the button out.
        model->setIsUpload(state.second);
        model->setTransferState(state.first);
        QPointer<FilePopover> popover = show(model, environment());
        ASSERT_TRUE(popover);
        QBIMBubbleFileView* card = popover->quotePreviewVC()->bubbleFileView();
        EXPECT_FALSE(card->uploadButton()->isVisible());
        // Visibility alone could change with the next state; this flag is what keeps the button
        // out through the change made below.
        EXPECT_FALSE(card->isUploadButtonAllowed());
        // The change of state the card follows does not bring it back.
        model->setTransferState(QBIMFileTransferState::Failed);
        // Lets queued notifications reach the card first. Without this the next check could pass
        // merely because the card had not yet reacted.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(card->uploadButton()->isVisible());
        popover->close();
        ASSERT_TRUE(QBTest::waitDeleted(popover));
    }
}

TEST_F(IMMessageQuoteFilePreviewTest, ANewPopoverPerClickIsDeletedWhenItCloses) {
    auto model = storedFile(QStringLiteral("notes.txt"), QByteArray("notes"));
    QPointer<FilePopover> first = show(model, environment());
    ASSERT_TRUE(first);
    // Taken while the popover is alive, as it cannot be asked for its window after deletion. The
    // window must go too, or each click would leave one behind.
    QPointer<QWidget> window = first->window();
    // The next click on a strip is a press outside the open popover.
    QTest::mousePress(host.get(), Qt::LeftButton, {}, {5, 5});
    ASSERT_TRUE(QBTest::waitDeleted(first));
    EXPECT_TRUE(window.isNull());
    QPointer<FilePopover> second = show(model, environment());
    ASSERT_TRUE(second);
    QTest::keyClick(second->window(), Qt::Key_Escape);
    ASSERT_TRUE(QBTest::waitDeleted(second));
    // Two popovers have shown this model and both are deleted, so the count is back to the test's
    // own reference.
    EXPECT_EQ(model.use_count(), 1);

    // Never shown, so it cannot serve as an anchor. Both this and a null model give a null result,
    // which callers have to expect.
    QWidget hidden;
    EXPECT_EQ(FilePopover::showFile(model, QPoint(1, 1), &hidden, environment()), nullptr);
    EXPECT_EQ(FilePopover::showFile(nullptr, QPoint(1, 1), host.get(), environment()), nullptr);
    // Looks for popovers left under the host, either by the two that closed or by the refused
    // call.
    EXPECT_TRUE(host->findChildren<FilePopover*>().isEmpty());
}

TEST_F(IMMessageQuoteFilePreviewTest, LooksLikeTheChatsCardInBothPalettes) {
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // otherwise later tests would run in dark colours.
    const QPalette saved = QApplication::palette();
    auto waiting =
        storedFile(QStringLiteral("年度总结报告（最终版）.docx"), QByteArray(1500000, 'd'));
    // One file is left in the store and one is downloaded, so the card is drawn both with its
    // download button and with those for a received file.
    auto received = storedFile(QStringLiteral("design-review.pdf"), QByteArray("the review"));
    const QBIMChatFileActions actions(environment());
    ASSERT_TRUE(
        QBTest::waitUntil([task = actions.downloadFile(received)] { return task.isCompleted(); },
                          std::chrono::seconds(30)));
    ASSERT_EQ(received->transferState(), QBIMFileTransferState::Done);
    const struct {
        const char* name;
        std::shared_ptr<QBIMFileModel> model;
    } files[] = {{"waiting", waiting}, {"received", received}};
    for (const bool dark : {false, true}) {
        // Set before the popover is made, so the card is built under the palette being tested.
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.name) + (dark ? " dark" : " light"));
            QPointer<FilePopover> popover = show(f.model, environment());
            ASSERT_TRUE(popover);
            QWidget* window = popover->window();
            // The pixel tested below, 155 across and 35 down, is half of 310 and half of 70: the
            // middle of the card.
            const QImage image = window->grab().toImage();
            // The card is white whatever the desktop's colours.
            EXPECT_EQ(QColor(image.pixel(155, 35)), QColor(Qt::white));
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
            QBTest::saveSnapshot(window,
                                 QStringLiteral("quote-file-%1-%2")
                                     .arg(QString::fromLatin1(f.name),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light")));
            popover->close();
            ASSERT_TRUE(QBTest::waitDeleted(popover));
        }
    }
    QApplication::setPalette(saved);
}
