// The image cell against the object-store stand-in: what it shows while and after it loads,
// pooled reuse, the preview window on a double click, and pictures of both directions.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <memory>

#include "QBCellsTestSupport.h"
#include "foundation/QBImageCache.h"
#include "im/QBIMFileTransfer.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMModelEnvironment.h"
#include "server/QBObjectStoreTestSupport.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/QBIMBubbleImageView.h"
#include "ui/cells/QBIMConversationImageCellView.h"
#include "ui/cells/QBIMConversationImageCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBImagePreviewPanel.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBWebImageView.h"

namespace {

using Shown = QBIMConversationImageCellView::Shown;

// Width of the row. The bubble gets a share of it, which bind() takes from the theme.
constexpr int kImageCellWidth = 420;

// PNG is lossless, so a solid colour comes back from the store exactly as it was painted and can
// be compared for equality.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One flat colour survives scaling unchanged. The tests paint the full picture red and the
// thumbnail blue, and so can tell from a single pixel which of them the bubble shows.
QImage solidImage(const QSize& size, const QColor& colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A picture with something to see: a gradient, a disc and a frame.
QImage scene(const QSize& size, const QColor& colour) {
    // The pixels of a new QImage are uninitialised; the gradient fill below covers all of them
    // before anything else is drawn.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, colour.lighter(150));
    gradient.setColorAt(1, colour.darker(150));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    // Used as the disc's radius: a third of the shorter side, but at least 1. A 4000 by 1000
    // picture gets 333, the tiny 20 by 10 one gets 3.
    const int side = std::max(1, std::min(size.width(), size.height()) / 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 200, 60));
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), side, side);
    return image;
}

// An object key of the image prefix, unique per name.
QString imageKey(const char* name) {
    // The hash turns any name into 32 hex digits. Equal names give equal keys, so two messages
    // that need different objects must have different names.
    return QStringLiteral("image/") +
           QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Md5).toHex());
}

QColor centreColour(const QImage& image) {
    // A null image yields an invalid colour, which equals none of the colours the tests expect, so
    // a missing picture fails the comparison instead of reading a pixel that does not exist.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

class QBIMConversationImageCellViewTest : public QBObjectStoreTestBase {
protected:
    // The base goes first, since settings() and stack are used right after it. Every test makes
    // its own cache and loader, so a picture loaded by one test is not found cached by the next.
    // The preview panel is shared by the whole process and may still be open, hence the hide().
    void SetUp() override {
        QBObjectStoreTestBase::SetUp();
        QBIMFileTransfer::installModelSigner(settings());
        cacheDir = QBTest::makeTempDir(QStringLiteral("cell-images"));
        loader = std::make_unique<QBImageLoader>(std::make_shared<QBImageCache>(cacheDir));
        loader->setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        QBImagePreviewPanel::shared().hide();
    }

    // The signer, the store addresses and the panel are global, so they are reset here rather than
    // left to whichever test runs next in this process.
    void TearDown() override {
        QBImagePreviewPanel::shared().hide();
        QBIMModelEnvironment::setUrlSigner(QString(), {});
        QBIMModelEnvironment::setObjectStoreAddresses(QString(), QString());
    }

    // A picture message whose full picture and thumbnail are in the store (either may be left
    // out with a null image).
    std::shared_ptr<QBIMImageModel> seeded(const char* name, const QImage& full,
                                           const QImage& thumbnail, const QSizeF& declared,
                                           bool own = false) {
        // The thumbnail lives under the full picture's key plus "_small". A null image uploads
        // nothing, so a load of that object has nothing to find. The message carries the bare key
        // as its url, and the declared size goes only into the message: it need not match the
        // pixels, and may be zero.
        const QString key = imageKey(name);
        if (!full.isNull()) {
            seedObject(key, pngOf(full));
        }
        if (!thumbnail.isNull()) {
            seedObject(key + QStringLiteral("_small"), pngOf(thumbnail));
        }
        auto message = std::make_shared<QBIMImageModel>();
        message->setUrl(key);
        message->setImageSize(declared);
        message->setConversationType(1);
        message->setFrom(own ? QBMessageRowsEnvironment::kOwnAddress
                             : QBMessageRowsHarness::kAliceAddress);
        message->setIsSender(own);
        return message;
    }

    // The loader is set before any message is bound, because binding starts the loading. The
    // fixture keeps ownership of it; the cells the tests hold are gone when the test body ends,
    // before the fixture destroys the loader.
    std::unique_ptr<QBIMConversationImageCellView> makeCell() {
        auto cell = std::make_unique<QBIMConversationImageCellView>();
        cell->setImageLoader(loader.get());
        cell->resize(kImageCellWidth, 200);
        cell->show();
        return cell;
    }

    // Message first, then the layout made for it. Unlike a full wait, this returns without running
    // the event loop, so a test can look at the state right after binding; whoever wants the
    // picture has to wait with waitShown().
    static void bind(QBIMConversationImageCellView& cell,
                     const std::shared_ptr<QBIMImageModel>& message) {
        cell.setTime(std::nullopt);
        cell.setMessageModel(message);
        // The width a chat of the cell's width gives its bubbles, as the message table does.
        const double share = QBThemeManager::sharedManager()
                                 .currentTheme()
                                 ->imBubbleStyle()
                                 ->bubbleViewMaxWidthMultiple;
        // With a share of 0.7, for example, the layout would be made for 420 * 0.7 = 294.
        auto model = QBIMLayoutManager::sharedManager().cellViewLayoutModelForMessage(
            *message, kImageCellWidth * share);
        cell.resize(kImageCellWidth, static_cast<int>(model->withoutTimeHeight()));
        cell.setLayoutModel(model);
    }

    // Polls until the cell reports the wanted stage or the deadline passes, and returns false in
    // the latter case. Waiting for Nothing is of no use here, as a cell can report that before its
    // load has ended.
    static bool waitShown(const QBIMConversationImageCellView& cell, Shown shown) {
        return QBTest::waitUntil([&] { return cell.shown() == shown; }, kTransferDeadline);
    }

    // Counts the store's logged reads of exactly this key. A thumbnail's key differs by its
    // suffix, so its reads are not counted for the full picture. Zero shows that the cell never
    // asked the store for it.
    static int getsOf(const QString& key) {
        int count = 0;
        for (const auto& r : requests(QStringLiteral("get"))) {
            count += r.toObject().value(QStringLiteral("key")).toString() == key ? 1 : 0;
        }
        return count;
    }

    QBMessageRowsHarness harness;  // installs the senders
    QString cacheDir;
    std::unique_ptr<QBImageLoader> loader;
};

}  // namespace

TEST_F(QBIMConversationImageCellViewTest, TheThumbnailShowsAtTheDisplaySizeWhenTheFullIsNotCached) {
    auto message = seeded("thumb-only", solidImage({1600, 1200}, Qt::red),
                          solidImage({400, 300}, Qt::blue), {1600, 1200});
    auto cell = makeCell();
    bind(*cell, message);
    // The spinner stands in while the cache is asked.
    EXPECT_TRUE(cell->indicator()->isAnimating());
    EXPECT_TRUE(cell->bubbleimageView()->isHidden());
    ASSERT_TRUE(waitShown(*cell, Shown::Thumbnail));
    EXPECT_FALSE(cell->indicator()->isAnimating());
    EXPECT_TRUE(cell->bubbleimageView()->isVisible());

    const QImage shown = cell->bubbleimageView()->image();
    EXPECT_EQ(centreColour(shown), QColor(Qt::blue));
    // Decoded no larger than the bubble shows it.
    const auto* layout =
        dynamic_cast<const QBIMConversationImageCellViewLayoutModel*>(cell->layoutModel().get());
    ASSERT_NE(layout, nullptr);
    const QSizeF display = layout->imageViewFrame().size();
    // The limit is the longer side of the image frame, rounded up. A frame of 210.5 by 157.9 would
    // give 211, and the view's place would be 211 by 158. The 400 by 300 thumbnail has to be
    // scaled down if it exceeds that.
    EXPECT_LE(std::max(shown.width(), shown.height()), cell->displayPixelSize());
    EXPECT_EQ(cell->displayPixelSize(),
              static_cast<int>(std::ceil(std::max(display.width(), display.height()))));
    const QSize place(static_cast<int>(std::ceil(display.width())),
                      static_cast<int>(std::ceil(display.height())));
    EXPECT_EQ(cell->bubbleimageView()->size(), place);
    // It sits in the bubble's content view and fills its place (a thumbnail too).
    EXPECT_EQ(cell->bubbleimageView()->parentWidget(), cell->containerView());
    // The drawn rectangle may differ from the frame by up to one pixel, because the view is
    // rounded up to whole pixels while the frame is not.
    const QRectF drawn = cell->bubbleimageView()->imageRect();
    EXPECT_NEAR(drawn.width(), display.width(), 1.0);
    EXPECT_NEAR(drawn.height(), display.height(), 1.0);
    // The full picture is in the store, yet merely showing the row must not download it.
    EXPECT_EQ(getsOf(message->url()), 0);
}

TEST_F(QBIMConversationImageCellViewTest, ACachedFullPictureShowsAtOnceWithoutTheThumbnail) {
    auto message = seeded("cached-full", solidImage({800, 600}, Qt::red),
                          solidImage({200, 150}, Qt::blue), {800, 600});
    struct Answer {
        bool done = false;
        QImage image;
    } answer;
    // Fills the cache through the same loader the cell will use. The callback writes to a local by
    // reference, so the test waits for it before going on.
    loader->loadImage(message->imageOssUrl(), [&](const QImage& image, const QBError&) {
        answer = {true, image};
    });
    ASSERT_TRUE(QBTest::waitUntil([&] { return answer.done; }, kTransferDeadline));
    ASSERT_FALSE(answer.image.isNull());

    auto cell = makeCell();
    bind(*cell, message);
    ASSERT_TRUE(waitShown(*cell, Shown::FullImage));
    EXPECT_EQ(centreColour(cell->bubbleimageView()->image()), QColor(Qt::red));
    // The cache holds the picture at 800 by 600; the bubble must still get a version cut down to
    // its display size.
    EXPECT_LE(cell->bubbleimageView()->image().width(), cell->displayPixelSize());
    EXPECT_EQ(getsOf(message->url() + QStringLiteral("_small")), 0);

    // A reload binds the row again: the picture stays, without a spinner.
    bind(*cell, message);
    EXPECT_FALSE(cell->indicator()->isAnimating());
    EXPECT_EQ(cell->shown(), Shown::FullImage);
    EXPECT_EQ(centreColour(cell->bubbleimageView()->image()), QColor(Qt::red));
    EXPECT_TRUE(cell->bubbleimageView()->isVisible());
}

TEST_F(QBIMConversationImageCellViewTest, ALateThumbnailNeverLandsInAReusedCell) {
    // Both thumbnails have the same size and differ in colour alone, so a mix-up shows in the
    // centre pixel and nowhere else.
    auto slow = seeded("slow", QImage(), solidImage({300, 200}, Qt::red), {300, 200});
    auto fast = seeded("fast", QImage(), solidImage({300, 200}, Qt::blue), {300, 200});
    const QString slowThumbnail = slow->url() + QStringLiteral("_small");
    // Holds back just the slow thumbnail. The 120 seconds are not waited out: clearing the
    // behaviour further down lets the answer go.
    addBehavior({{QStringLiteral("op"), QStringLiteral("get")},
                 {QStringLiteral("mode"), QStringLiteral("delay")},
                 {QStringLiteral("seconds"), 120},
                 {QStringLiteral("key"), slowThumbnail}});

    auto cell = makeCell();
    bind(*cell, slow);
    // The request must have reached the store before the cell is reused; otherwise the load might
    // not have started and there would be no late answer to ignore.
    ASSERT_TRUE(QBTest::waitUntil([&] { return getsOf(slowThumbnail) == 1; }, kTransferDeadline));
    // The pool hands the cell to another message while the first picture is on its way.
    bind(*cell, fast);
    ASSERT_TRUE(waitShown(*cell, Shown::Thumbnail));
    EXPECT_EQ(centreColour(cell->bubbleimageView()->image()), QColor(Qt::blue));

    bool witnessed = false;
    // A picture that is rightly ignored leaves no trace to wait for. This second load of the same
    // thumbnail at the same size serves as the signal that the slow picture has come through;
    // events are then processed once more before the cell is checked.
    loader->loadImage(slow->thumbOssUrl(), cell->displayPixelSize(),
                      [&](const QImage& image, const QBError&) { witnessed = !image.isNull(); });
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    ASSERT_TRUE(QBTest::waitUntil([&] { return witnessed; }, kTransferDeadline));
    QApplication::processEvents();
    EXPECT_EQ(centreColour(cell->bubbleimageView()->image()), QColor(Qt::blue));
    EXPECT_EQ(cell->bubbleimageView()->message(), fast);
    EXPECT_EQ(cell->shown(), Shown::Thumbnail);
}

TEST_F(QBIMConversationImageCellViewTest,
       AFailedLoadKeepsThePlaceholderAndADoubleClickDoesNothing) {
    // Each case builds its message when its turn comes. Both run in the same cell, so the second
    // also starts from a cell whose last load has failed.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QBIMImageModel>()> make;
    };
    const Case cases[] = {
        {"nothing in the store",
         [&] {
             return seeded("missing", QImage(), QImage(), {300, 200});
         }},
        {"not our key",
         [&] {
             auto message = seeded("foreign", QImage(), QImage(), {300, 200});
             // Replaces the valid key with a path outside the image prefix, so the load must end
             // without a picture for a reason other than a missing object.
             message->setUrl(QStringLiteral("../etc/passwd"));
             return message;
         }},
    };
    auto cell = makeCell();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        bind(*cell, message);
        // Waits for the spinner and the loader to stop instead of waiting for a stage: Nothing is
        // also what the cell reports before the load, so that check would pass too early.
        ASSERT_TRUE(QBTest::waitUntil(
            [&] {
                return !cell->indicator()->isAnimating() &&
                       !QBWebImageView::isLoading(cell->bubbleimageView());
            },
            kTransferDeadline));
        EXPECT_EQ(cell->shown(), Shown::Nothing);
        EXPECT_TRUE(cell->bubbleimageView()->image().isNull());
        EXPECT_TRUE(cell->bubbleimageView()->isVisible());
        // SetUp() hid the panel, so if it is visible after this, the double click opened it.
        QTest::mouseDClick(cell->bubbleimageView(), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_FALSE(QBImagePreviewPanel::shared().isVisible());
    }
}

TEST_F(QBIMConversationImageCellViewTest, ADoubleClickOpensTheFullPictureInThePreviewWindow) {
    // Much larger than the preview is expected to be, so that fitting it needs a zoom below 1.
    auto message = seeded("preview", scene({4800, 3200}, QColor(30, 110, 190)),
                          solidImage({240, 160}, Qt::blue), {4800, 3200});
    auto cell = makeCell();
    bind(*cell, message);
    ASSERT_TRUE(waitShown(*cell, Shown::Thumbnail));
    // Kept as a copy, since the bubble later swaps its thumbnail for the full picture.
    const QImage thumbnail = cell->bubbleimageView()->image();

    QTest::mouseDClick(cell->bubbleimageView(), Qt::LeftButton, {}, QPoint(10, 10));
    QBImagePreviewPanel& panel = QBImagePreviewPanel::shared();
    EXPECT_TRUE(panel.isVisible());
    // Checked before any waiting: the panel opens at once with the bubble's thumbnail and loads
    // the full picture behind it.
    EXPECT_TRUE(panel.isLoading());
    EXPECT_EQ(panel.image(), thumbnail);
    ASSERT_TRUE(QBTest::waitUntil([&] { return !panel.isLoading(); }, kTransferDeadline));
    EXPECT_FALSE(panel.hasFailed());
    // The panel gets every pixel, whereas the bubble is limited to its display size.
    EXPECT_EQ(panel.image().size(), QSize(4800, 3200));
    // Opened to fit, below full size.
    EXPECT_TRUE(panel.isFitting());
    EXPECT_LT(panel.zoom(), 1.0);
    EXPECT_DOUBLE_EQ(panel.zoom(), panel.fitZoom());
    QBTest::saveSnapshot(&panel, QStringLiteral("image-cell-preview"));

    // The full picture is cached now; the bubble shows it too, at its own size.
    ASSERT_TRUE(waitShown(*cell, Shown::FullImage));
    EXPECT_LE(cell->bubbleimageView()->image().width(), cell->displayPixelSize());
}

TEST_F(QBIMConversationImageCellViewTest, AFullPictureThatFailsLeavesTheThumbnailAndSaysSo) {
    // The null image leaves the full picture out of the store, so the row can load its thumbnail
    // while the preview must fail.
    auto message = seeded("no-full", QImage(), solidImage({240, 160}, Qt::blue), {2400, 1600});
    auto cell = makeCell();
    bind(*cell, message);
    ASSERT_TRUE(waitShown(*cell, Shown::Thumbnail));

    QTest::mouseDClick(cell->bubbleimageView(), Qt::LeftButton, {}, QPoint(10, 10));
    QBImagePreviewPanel& panel = QBImagePreviewPanel::shared();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !panel.isLoading(); }, kTransferDeadline));
    // Failure is reported next to the picture, not in place of it: the panel still has an image,
    // and the bubble stays at its thumbnail stage.
    EXPECT_TRUE(panel.hasFailed());
    EXPECT_FALSE(panel.image().isNull());
    EXPECT_EQ(cell->shown(), Shown::Thumbnail);
    EXPECT_EQ(centreColour(cell->bubbleimageView()->image()), QColor(Qt::blue));
}

TEST_F(QBIMConversationImageCellViewTest, TheMenuFollowsMultiSelectModeAndRunsTheCellsBlocks) {
    auto message = seeded("menu", QImage(), solidImage({60, 40}, Qt::blue), {60, 40});
    auto cell = makeCell();
    int quoted = 0;
    int selected = 0;
    cell->setQuoteBlock([&](const auto&) { ++quoted; });
    cell->setSelectBlock([&](const auto&) { ++selected; });
    bind(*cell, message);
    // The same view is used across the later bindings, so this pointer stays good for the whole
    // test.
    QBIMBubbleImageView* view = cell->bubbleimageView();
    EXPECT_FALSE(view->isSelect());
    view->quote();
    view->select();
    EXPECT_EQ(quoted, 1);
    EXPECT_EQ(selected, 1);
    // The mode changes while the message stays bound, and the view has to follow without a new
    // binding. It is switched off again before the merge preview, so that the missing select entry
    // is due to the preview alone.
    cell->setSelectionButtonShown(true);
    EXPECT_TRUE(view->isSelect());
    EXPECT_FALSE(view->menuItems().quote);
    cell->setSelectionButtonShown(false);
    cell->setIsMergePreview(true);
    bind(*cell, message);
    EXPECT_TRUE(view->isMergePreview());
    EXPECT_FALSE(view->menuItems().select);
}

TEST_F(QBIMConversationImageCellViewTest, PicturesOfBothDirectionsInBothDesktopPalettes) {
    struct Picture {
        const char* name;
        QSize full;
        QSize thumbnail;  // empty: nothing in the store
        QSizeF declared;
        QColor colour;
    };
    // The sizes cover the extremes: 4:1, a tall portrait, and one smaller than any bubble. Two
    // entries declare 0 by 0, so the layout has no size to go by; the last also has default sizes,
    // which count as empty and leave the store without either object.
    const Picture pictures[] = {
        {"wide", {4000, 1000}, {400, 100}, {4000, 1000}, QColor(40, 130, 200)},
        {"tall", {600, 1600}, {150, 400}, {600, 1600}, QColor(60, 160, 90)},
        {"tiny", {20, 10}, {20, 10}, {20, 10}, QColor(200, 80, 60)},
        {"unknown-size", {500, 400}, {250, 200}, {0, 0}, QColor(150, 90, 190)},
        {"placeholder", {}, {}, {0, 0}, QColor()},
    };
    for (const bool own : {false, true}) {
        for (const Picture& p : pictures) {
            // The direction is part of the name, so the two directions get separate keys and
            // separate snapshot names, such as image-cell-wide-in followed by the desktop's
            // suffix.
            const QByteArray name = QByteArray(p.name) + (own ? "-out" : "-in");
            auto message = seeded(
                name.constData(), p.full.isEmpty() ? QImage() : scene(p.full, p.colour),
                p.thumbnail.isEmpty() ? QImage() : scene(p.thumbnail, p.colour), p.declared, own);
            for (const QBCellsTest::Desktop& desktop : QBCellsTest::kDesktops) {
                SCOPED_TRACE(std::string(name.constData()) + " " + desktop.suffix);
                // Created before the cell, so that the cell is built and bound under this
                // desktop's palette.
                QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
                auto* cell = new QBIMConversationImageCellView();
                cell->setImageLoader(loader.get());
                bind(*cell, message);
                auto backdrop = QBCellsTest::chatBackdrop(cell, cell->size(), 0);
                // The full picture is never expected, even where it was uploaded: nothing here
                // loads it into the cache, and a row by itself shows the thumbnail.
                const Shown expected = p.thumbnail.isEmpty() ? Shown::Nothing : Shown::Thumbnail;
                // All three conditions are needed. For the placeholder the stage is right from the
                // start, so only the spinner and the loader tell that the attempt is over and the
                // snapshot shows the final state.
                ASSERT_TRUE(QBTest::waitUntil(
                    [&] {
                        return cell->shown() == expected && !cell->indicator()->isAnimating() &&
                               !QBWebImageView::isLoading(cell->bubbleimageView());
                    },
                    kTransferDeadline));
                if (expected == Shown::Nothing) {
                    // The grey box stays where the picture would be.
                    const QImage shot = cell->bubbleimageView()->grab().toImage();
                    EXPECT_NE(centreColour(shot), QColor());
                }
                QBTest::saveSnapshot(backdrop.get(), QStringLiteral("image-cell-%1-%2")
                                                         .arg(QString::fromLatin1(name),
                                                              QString::fromLatin1(desktop.suffix)));
            }
        }
    }
}
