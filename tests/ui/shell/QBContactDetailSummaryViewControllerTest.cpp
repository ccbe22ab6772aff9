/*
 * Drives the contact card by itself and inside its popover, with a real image loader and blur
 * cache but a test world for contacts and messages. The base fixture wires a card to a temporary
 * disk cache and to a maker that counts its blurs. A test gives the card a person, waits until the
 * band carries that person's key and a picture, and then looks at widgets, counters or storage.
 * The popover fixture adds a real window with an anchor to open beside. Loader and blur cache are
 * handed over as raw pointers, so cards go before them in teardown.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "contacts/QBAvatarHelper.h"
#include "contacts/QBContactCacheManager.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMNotifications.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "support/QBAccessibleTree.h"
#include "support/QBRenderedText.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBBlurredAvatarCache.h"
#include "ui/shell/QBContactDetailSummaryPopover.h"
#include "ui/shell/QBContactDetailSummaryViewController.h"
#include "ui/shell/QBSearchTestSupport.h"

using Card = QBContactDetailSummaryViewController;

namespace {

// Avatar addresses on a port nobody listens on: a picture is there only when the test put it
// into the loader's disk cache.
const QString kAvatarBase = QStringLiteral("https://127.0.0.1:9/avatar/");

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A light picture of a face-like pattern: the hardest case for the band's white text.
QImage lightPortrait() {
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(QColor(0xf4, 0xee, 0xe2));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xf9, 0xd9, 0xb8));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(30, 20, 60, 70));
    painter.setBrush(QColor(0xff, 0xff, 0xff));
    painter.drawRect(QRectF(20, 95, 80, 25));
    return image;
}

// Makes every backdrop with the real blur, and counts where and how often it ran.
struct CountingMaker {
    // Blurs run on pool threads while the test thread reads the counts, hence atomics here and a
    // mutex around the list.
    std::atomic<int> calls{0};
    std::atomic<int> onMainThread{0};
    std::mutex mutex;
    QList<QImage> sources;

    // The returned function keeps a pointer to this object, so the object must outlive the cache
    // that holds the function.
    QBBlurredAvatarCache::Maker maker() {
        return [this](const QImage& source, const QSize& size) {
            ++calls;
            if (QThread::currentThread() == qApp->thread()) {
                ++onMainThread;
            }
            {
                // The lock covers only the list, so a slow blur does not hold up lastSource or
                // another blur.
                std::lock_guard lock(mutex);
                sources.append(source);
            }
            return QBBlurredAvatarCache::makeBackdrop(source, size);
        };
    }

    // Hands out a copy taken under the lock, or a null image when nothing has been blurred yet.
    // "Last" goes by the order in which blurs started.
    QImage lastSource() {
        std::lock_guard lock(mutex);
        return sources.isEmpty() ? QImage() : sources.last();
    }
};

class QBContactDetailSummaryViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The avatar provider is shared by the whole process, so the former one is kept here and
        // put back in TearDown.
        saved = QBContactModel::avatarProvider();
        QBContactAvatarProvider provider;
        provider.smallUrl = [](const QString& checksum) { return kAvatarBase + checksum; };
        // Both sizes resolve to one address, so a single stored picture answers either request.
        provider.largeUrl = provider.smallUrl;
        provider.letterAvatar = [](const QString& name, const QString& colour) {
            return QBAvatarHelper::avatarForName(name, colour);
        };
        // A fixed colour keeps letter avatars the same from run to run.
        provider.randomColor = [] { return QStringLiteral("4a90d9"); };
        QBContactModel::setAvatarProvider(provider);

        imageCache = std::make_shared<QBImageCache>(QBTest::makeTempDir(QStringLiteral("cards")));
        loader = std::make_unique<QBImageLoader>(imageCache);
        blurs = std::make_unique<QBBlurredAvatarCache>(counting.maker());
        card = makeCard();
    }

    void TearDown() override {
        // The order matters. The card goes first because it points into the loader and the blur
        // cache; then the pool runs dry, and the results it queued are delivered while those two
        // still exist. The provider is restored last, when nothing here can ask it for an address.
        card.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QBContactModel::setAvatarProvider(saved);
    }

    // Built apart from SetUp so that a test can have a second card on the same loader and blur
    // cache, and see what the two share.
    std::unique_ptr<Card> makeCard() {
        auto made = std::make_unique<Card>(world.environment());
        made->setImageLoader(loader.get());
        made->setBlurCache(blurs.get());
        return made;
    }

    // With the default empty checksum the person has no avatar key and the card falls back to the
    // letter avatar. The fixed colour makes that letter avatar predictable.
    std::shared_ptr<QBContactModel> person(const QBSearchTestWorld::Person& who,
                                           const QString& checksum = QString()) {
        auto contact = world.environment().contactManager().getContactWithEmail(who.email);
        contact->setHeadChecksum(checksum);
        contact->setHeadDefaultColorStr(QStringLiteral("e8833a"));
        return contact;
    }

    // Puts the picture where the loader finds it for the avatar key.
    void storeAvatar(const QString& checksum, const QImage& picture) {
        // The file is stored under the full address that smallUrl and largeUrl build, since a bare
        // checksum would not match what the loader looks up.
        ASSERT_TRUE(imageCache->storeEncodedData(pngOf(picture), kAvatarBase + checksum));
    }

    // Waits for key and picture together: a picture alone could still be that of the person shown
    // before. Returns false if they do not meet within the wait.
    bool bandShows(const QString& key) {
        return QBTest::waitUntil(
            [&] { return card->bandKey() == key && !card->bandImage().isNull(); });
    }

    QBContactAvatarProvider saved;
    QBSearchTestWorld world;
    std::shared_ptr<QBImageCache> imageCache;
    std::unique_ptr<QBImageLoader> loader;
    CountingMaker counting;
    // Declared after counting, so it is destroyed before the maker it calls into.
    std::unique_ptr<QBBlurredAvatarCache> blurs;
    std::unique_ptr<Card> card;
};

}  // namespace

TEST_F(QBContactDetailSummaryViewControllerTest, ShowsTheNameAddressAndDetailsAsPlainText) {
    card->setupWithContact(person(QBSearchTestWorld::kZhangSan));
    EXPECT_EQ(card->nameLabel()->text(), QBSearchTestWorld::kZhangSan.name);
    EXPECT_EQ(card->emailLabel()->text(), QBSearchTestWorld::kZhangSan.email);
    EXPECT_FALSE(card->infoVC()->dataArray().isEmpty());
    EXPECT_EQ(card->contactModel()->account(), QBSearchTestWorld::kZhangSan.email);

    // A name with tags and an entity shows whether the label takes it as markup; in plain text the
    // tags stay visible as characters.
    auto tagged = QBContactModel::contactWithEmail(QStringLiteral("x@quill.test"),
                                                   QStringLiteral("<b>Bold</b> &amp;"));
    card->setupWithContact(tagged);
    EXPECT_EQ(card->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->nameLabel()->shownText(), tagged->displayName());
    EXPECT_EQ(card->emailLabel()->textFormat(), Qt::PlainText);
}

TEST_F(QBContactDetailSummaryViewControllerTest, TheNameAndAddressTooltipsReadAsWritten) {
    for (const QString& hostile : QBTest::hostileTexts()) {
        SCOPED_TRACE(hostile.toStdString());
        auto contact = QBContactModel::contactWithEmail(QStringLiteral("x@quill.test"), hostile);
        contact->setQuillaNickName(hostile);
        card->setupWithContact(contact);
        ASSERT_EQ(card->nameLabel()->text(), hostile);
        for (const QBLabel* label : {card->nameLabel(), card->emailLabel()}) {
            // The tooltip is rendered first and then compared, because it is the rendered text
            // that a user reads. A name holding an image or link tag must come out as its
            // characters, with no image or anchor made from it.
            const QBTest::RenderedText rendered = QBTest::renderedToolTip(label->toolTip());
            EXPECT_EQ(rendered.plain, label->text());
            EXPECT_EQ(rendered.images, 0);
            EXPECT_EQ(rendered.anchors, 0);
        }
    }
}

TEST_F(QBContactDetailSummaryViewControllerTest, LaysTheBandAndTableOutOnTheCard) {
    card->setupWithContact(person(QBSearchTestWorld::kAlice));
    const QWidget* page = card->view();
    EXPECT_EQ(page->size(), QSize(Card::kWidth, Card::kHeight));
    // The cast drops any fraction, so the expected band is rounded down to a whole pixel.
    const int band = static_cast<int>(Card::kWidth * Card::kBandShare);
    EXPECT_EQ(card->avatarBackgroundView()->geometry(), QRect(0, 0, band, Card::kHeight));
    const QRect ring = card->avatarBorderImageView()->geometry();
    EXPECT_EQ(ring.size(), QSize(Card::kRingSize, Card::kRingSize));
    EXPECT_EQ(ring.top(), Card::kRingTop);
    // Halving whole pixels can land one off, so centres are compared with a tolerance of 1.
    EXPECT_NEAR(ring.center().x(), band / 2, 1);
    const QRect avatar = card->avatarImageView()->geometry();
    EXPECT_EQ(avatar.size(), QSize(Card::kAvatarSize, Card::kAvatarSize));
    EXPECT_EQ(avatar.center(), ring.center());
    const QRect name = card->nameLabel()->geometry();
    // QRect::bottom() is the last row inside the rectangle: top 10 and height 20 give 29, and the
    // first free row is 30. The + 1 here and below turns it into that free row before the gap is
    // added.
    EXPECT_EQ(name.top(), avatar.bottom() + 1 + Card::kNameGap);
    const QRect star = card->markImportantButton()->geometry();
    EXPECT_EQ(star.left(), name.right() + 1 + Card::kStarGap);
    EXPECT_LE(star.right(), band);
    EXPECT_NEAR(star.center().y(), name.center().y(), 1);
    const QRect address = card->emailLabel()->geometry();
    EXPECT_EQ(address.top(), name.bottom() + 1 + Card::kAddressGap);
    EXPECT_NEAR(address.center().x(), band / 2, 1);
    const QRect send = card->sendMsgButton()->geometry();
    EXPECT_EQ(send.size(), QSize(Card::kSendButtonSize, Card::kSendButtonSize));
    EXPECT_EQ(send.top(), address.bottom() + 1 + Card::kSendButtonGap);
    EXPECT_NEAR(send.center().x(), band / 2, 1);
    EXPECT_LE(send.bottom(), Card::kHeight);

    // The table takes what the band leaves, so the two together fill the width without overlap.
    EXPECT_EQ(card->infoVC()->view()->geometry(),
              QRect(band, 0, Card::kWidth - band, Card::kHeight));
    EXPECT_EQ(card->infoVC()->leftOffset(), Card::kTableLeftOffset);
    EXPECT_EQ(card->infoVC()->titleFontSize(), 17);
    EXPECT_EQ(card->infoVC()->subTitleFontSize(), 15);
    EXPECT_EQ(card->infoVC()->preferedWidth(), Card::kWidth - band - 40);
}

TEST_F(QBContactDetailSummaryViewControllerTest, ALongNameIsCutAndKeepsTheStarOnTheBand) {
    // Both texts are too wide for the band, so name and address have to be shortened at the same
    // time.
    auto longName = QBContactModel::contactWithEmail(
        QStringLiteral("someone.with.a.very.long.address@quill.test"),
        QStringLiteral("Maximilian Alexander von Humboldt-Wellington"));
    card->setupWithContact(longName);
    const int band = card->bandSize().width();
    EXPECT_GE(card->nameLabel()->geometry().left(), 0);
    EXPECT_LE(card->markImportantButton()->geometry().right(), band);
    // U+2026 is the ellipsis. The name must end with it, while the address may have it at any
    // place, so only its presence is checked there.
    EXPECT_TRUE(card->nameLabel()->displayedText().endsWith(QChar(0x2026)));
    EXPECT_LE(card->emailLabel()->geometry().right(), band);
    EXPECT_TRUE(card->emailLabel()->displayedText().contains(QChar(0x2026)));
}

TEST_F(QBContactDetailSummaryViewControllerTest, TheToggleShowsAndWritesTheStoredMark) {
    const QString email = QBSearchTestWorld::kAlice.email;
    world.environment().contactManager().updateImportFlagWithEmail(email, true);
    // What storage holds, read past the account's cache.
    const auto stored = [&] {
        // An empty cache in a copied context makes the new manager fetch the contact again, so a
        // mark changed only in the cached object would not pass.
        QBContactCacheManager freshCaches;
        QBContactContext context = world.contacts;
        context.caches = &freshCaches;
        return QBContactManager(world.account, context).getContactWithEmail(email)->importantFlag();
    };
    ASSERT_TRUE(stored());

    auto alice = person(QBSearchTestWorld::kAlice);
    card->setupWithContact(alice);
    EXPECT_TRUE(card->markImportantButton()->highlightedStatus());
    // The first click takes the mark from true to false and the second back to true; storage is
    // read after both, so writing has to work in either direction.
    card->markImportantButton()->click();
    EXPECT_FALSE(card->markImportantButton()->highlightedStatus());
    EXPECT_FALSE(stored());
    card->markImportantButton()->click();
    EXPECT_TRUE(stored());

    // Another person shows their own mark.
    card->setupWithContact(person(QBSearchTestWorld::kAlan));
    EXPECT_FALSE(card->markImportantButton()->highlightedStatus());
}

TEST_F(QBContactDetailSummaryViewControllerTest, SendMessageOpensThePersonsConversationOnce) {
    QList<std::shared_ptr<QBIMConversationModel>> opened;
    // The observer collects what each click announces, so the test can compare the conversations
    // themselves and not just count them.
    world.center.addObserver(
        QBIMNotifications::kCreateConversation, nullptr, [&](const QBNotification& notification) {
            opened.append(notification.object.value<std::shared_ptr<QBIMConversationModel>>());
        });
    int sent = 0;
    QObject::connect(card.get(), &Card::didSendMessage, [&] { ++sent; });
    // Nothing without a person.
    card->sendMsg();
    EXPECT_EQ(sent, 0);

    card->setupWithContact(person(QBSearchTestWorld::kZhaoLiu));
    card->sendMsgButton()->click();
    ASSERT_TRUE(QBTest::waitUntil([&] { return opened.size() == 1; }));
    ASSERT_TRUE(opened[0]);
    EXPECT_EQ(opened[0]->peerId(), QBSearchTestWorld::kZhaoLiu.email);
    EXPECT_EQ(opened[0]->type(), QBIMConversationType::Single);
    // The second click announces again but must bring the same object: comparing shared pointers
    // compares addresses, so an equal copy would fail.
    card->sendMsgButton()->click();
    ASSERT_TRUE(QBTest::waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_EQ(sent, 2);
}

TEST_F(QBContactDetailSummaryViewControllerTest, TheBandIsBlurredOncePerPersonOffTheMainThread) {
    // Stored before the card gets the person, since the loader can find the picture only on disk.
    storeAvatar(QStringLiteral("ann-1"), lightPortrait());
    const auto alice = person(QBSearchTestWorld::kAlice, QStringLiteral("ann-1"));
    const auto zhang = person(QBSearchTestWorld::kZhangSan);

    card->setupWithContact(alice);
    // The second argument of bandKeyFor tells the two sources apart: true for a loaded avatar,
    // false for the letter avatar.
    ASSERT_TRUE(bandShows(Card::bandKeyFor(*alice, true)));
    EXPECT_EQ(counting.calls, 1);
    // The maker must be given the picture at its own 120 by 120, while the result has the size of
    // the band.
    EXPECT_EQ(counting.lastSource().size(), lightPortrait().size());
    EXPECT_EQ(card->bandImage().size(), card->bandSize());

    card->setupWithContact(zhang);
    ASSERT_TRUE(bandShows(Card::bandKeyFor(*zhang, false)));
    EXPECT_EQ(counting.calls, 2);

    // Seen before: shown at once from memory, by this card and by another one.
    card->setupWithContact(alice);
    // Checked without waiting: no event loop runs between the call and these lines, so the band
    // has to be there when setupWithContact returns.
    EXPECT_EQ(card->bandKey(), Card::bandKeyFor(*alice, true));
    EXPECT_FALSE(card->bandImage().isNull());
    auto other = makeCard();
    other->setupWithContact(zhang);
    EXPECT_FALSE(other->bandImage().isNull());
    // Repaints never blur.
    card->view()->resize(card->view()->size());
    card->view()->repaint();
    // Lets any stray blur finish and report before the count is read; otherwise one still in the
    // queue would go unnoticed.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Two people make two blurs, though four setups took place on two cards.
    EXPECT_EQ(counting.calls, 2);
    EXPECT_EQ(counting.onMainThread, 0);
}

TEST_F(QBContactDetailSummaryViewControllerTest, ALateBlurForOnePersonDoesNotLandOnTheNext) {
    // The first blur waits until the test lets it go; every blur gives its own colour.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::atomic<int> calls{0};
    QBBlurredAvatarCache gated([&](const QImage&, const QSize& size) {
        // The increment gives every blur its own number. Alice's is 1, because the test waits for
        // it to start before it sets Zhang.
        const int call = ++calls;
        if (call == 1) {
            std::unique_lock lock(mutex);
            // The condition is tested under the lock, so a release that comes before the wait
            // begins is not lost.
            released.wait(lock, [&] { return go; });
        }
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(call == 1 ? Qt::red : Qt::blue);
        return image;
    });
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        released.notify_all();
    };
    // A failed ASSERT leaves the test early, and the first blur would then stay blocked. This
    // object is declared after the cache, so its destructor opens the gate before the cache is
    // destroyed. Opening it twice does no harm.
    struct Releaser {
        std::function<void()> fn;
        ~Releaser() { fn(); }
    } releaser{release};

    card->setBlurCache(&gated);
    const auto alice = person(QBSearchTestWorld::kAlice);
    const auto zhang = person(QBSearchTestWorld::kZhangSan);
    card->setupWithContact(alice);
    // Makes sure that Alice's blur is already under way; otherwise Zhang's could become the first
    // call and be the one held.
    ASSERT_TRUE(QBTest::waitUntil([&] { return calls == 1; }));
    card->setupWithContact(zhang);
    ASSERT_TRUE(bandShows(Card::bandKeyFor(*zhang, false)));
    EXPECT_EQ(card->bandImage().pixelColor(0, 0), QColor(Qt::blue));

    release();
    // Alice's backdrop appearing in the cache proves that the late blur has finished. Only then
    // does an unchanged band mean that the result was kept off the card.
    ASSERT_TRUE(QBTest::waitUntil([&] {
        return !gated.cachedBackdrop(Card::bandKeyFor(*alice, false), card->bandSize()).isNull();
    }));
    EXPECT_EQ(card->bandKey(), Card::bandKeyFor(*zhang, false));
    EXPECT_EQ(card->bandImage().pixelColor(0, 0), QColor(Qt::blue));
    // The maker uses the mutex, the flag and the counter of this test, so its jobs must end before
    // these go out of scope.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(QBContactDetailSummaryViewControllerTest, AFailedOrEmptyAvatarBlursTheLetterAvatar) {
    // An avatar key whose picture cannot be had (no cached copy, nobody at the address).
    const auto zhang = person(QBSearchTestWorld::kZhangSan, QStringLiteral("missing"));
    card->setupWithContact(zhang);
    ASSERT_TRUE(bandShows(Card::bandKeyFor(*zhang, false)));
    // QImage compares contents, so this holds only if the blur was given the very pixels of the
    // placeholder.
    EXPECT_EQ(counting.lastSource(), zhang->avatarPlaceHolder());
    // The avatar itself keeps the letter avatar.
    EXPECT_FALSE(card->avatarImageView()->shownImage().isNull());

    // No avatar key at all.
    const auto alan = person(QBSearchTestWorld::kAlan);
    card->setupWithContact(alan);
    ASSERT_TRUE(bandShows(Card::bandKeyFor(*alan, false)));
    EXPECT_EQ(counting.lastSource(), alan->avatarPlaceHolder());
}

namespace {

// Adds a main window and a popover to the base fixture. The base is set up first and torn down
// last, because the popover's card uses its loader and blur cache.
class QBContactDetailSummaryPopoverTest : public QBContactDetailSummaryViewControllerTest {
protected:
    void SetUp() override {
        QBContactDetailSummaryViewControllerTest::SetUp();
        main = std::make_unique<QWidget>();
        main->setGeometry(40, 60, 500, 400);
        field = new QLineEdit(main.get());
        field->setGeometry(10, 10, 200, 30);
        anchor = new QLabel(QStringLiteral("avatar"), main.get());
        anchor->setGeometry(10, 60, 40, 40);
        main->show();
        main->activateWindow();
        field->setFocus();
        // Focus and activation arrive through events, so the popover is built only once the main
        // window is really the active one.
        ASSERT_TRUE(QBTest::waitUntil([&] { return QApplication::activeWindow() == main.get(); }));
        popover = std::make_unique<QBContactDetailSummaryPopover>(world.environment());
        // The popover has a card of its own, apart from the fixture's, and needs the same loader
        // and blur cache given to it.
        popover->contactDetailSummaryViewController()->setImageLoader(loader.get());
        popover->contactDetailSummaryViewController()->setBlurCache(blurs.get());
    }

    void TearDown() override {
        // The popover goes before the window that holds its anchor. The field and the anchor are
        // children of that window and are deleted with it.
        popover.reset();
        main.reset();
        QBContactDetailSummaryViewControllerTest::TearDown();
    }

    // Opens the popover and waits until its window is exposed and the band shows the loaded
    // avatar. The key is asked for with true, so a contact without a stored picture would run out
    // the wait and give false.
    bool show(const std::shared_ptr<QBContactModel>& contact) {
        popover->setupWithContact(contact);
        popover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
        Card* shown = popover->contactDetailSummaryViewController();
        return popover->isShown() && QBTest::waitUntil([&] {
                   return popover->window()->windowHandle()->isExposed() &&
                          !shown->bandImage().isNull() &&
                          shown->bandKey() == Card::bandKeyFor(*contact, true);
               });
    }

    std::unique_ptr<QWidget> main;
    QLineEdit* field = nullptr;
    QLabel* anchor = nullptr;
    std::unique_ptr<QBContactDetailSummaryPopover> popover;
};

}  // namespace

TEST_F(QBContactDetailSummaryPopoverTest, ShowsTheCardBesideTheAnchorAndClosesAfterSending) {
    EXPECT_FALSE(popover->mouseIn());
    storeAvatar(QStringLiteral("ann-1"), lightPortrait());
    ASSERT_TRUE(show(person(QBSearchTestWorld::kAlice, QStringLiteral("ann-1"))));
    EXPECT_EQ(popover->contentSize(), QSize(400, 250));
    EXPECT_EQ(popover->contentWidget()->size(), QSize(400, 250));
    EXPECT_EQ(popover->window()->windowType(), Qt::Tool);
    const QRect anchorGlobal(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // right() is the last column inside the anchor, so the popover may start there or further
    // right but must not cover the avatar.
    EXPECT_GE(popover->window()->geometry().left(), anchorGlobal.right());
    const QStringList nameless = QBTest::namelessControls(popover->window());
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(popover->window()));
    // The card's window has a name of its own, which a screen reader says as it appears.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(popover->window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), QBLocalized(QStringLiteral("PM_Contact_Card")));
    EXPECT_FALSE(window->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(popover->contactDetailSummaryViewController()->sendMsgButton()->accessibleName(),
              QStringLiteral("Send message"));

    popover->contactDetailSummaryViewController()->sendMsgButton()->click();
    // Read directly after the click, with no wait, so the popover has to close within the handling
    // of the click.
    EXPECT_FALSE(popover->isShown());
    EXPECT_FALSE(popover->mouseIn());
}

TEST_F(QBContactDetailSummaryPopoverTest, Snapshots) {
    storeAvatar(QStringLiteral("ann-1"), lightPortrait());
    QImage dark(96, 96, QImage::Format_ARGB32);
    dark.fill(QColor(0x2c, 0x3e, 0x50));
    storeAvatar(QStringLiteral("zhao-1"), dark);
    QImage white(96, 96, QImage::Format_ARGB32);
    white.fill(Qt::white);
    storeAvatar(QStringLiteral("white-1"), white);
    const struct {
        const char* name;
        QBSearchTestWorld::Person who;
        QString checksum;
        bool darkPalette;
    } cases[] = {
        {"contact-summary-latin-light", QBSearchTestWorld::kAlice, QStringLiteral("ann-1"), false},
        {"contact-summary-white-avatar", QBSearchTestWorld::kAlan, QStringLiteral("white-1"),
         false},
        {"contact-summary-latin-dark", QBSearchTestWorld::kAlan, QString(), true},
        {"contact-summary-cjk-light", QBSearchTestWorld::kZhangSan, QString(), false},
        {"contact-summary-cjk-dark", QBSearchTestWorld::kZhaoLiu, QStringLiteral("zhao-1"), true},
    };
    const QPalette original = QApplication::palette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The palette is set on every pass, dark or not, so that the dark third case does not
        // carry over into the light fourth one. It is in place before the contact is set and the
        // card shown.
        QApplication::setPalette(c.darkPalette ? QBTest::darkDesktopPalette() : original);
        const auto contact = person(c.who, c.checksum);
        popover->setupWithContact(contact);
        popover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
        Card* shown = popover->contactDetailSummaryViewController();
        // A picture alone is not enough here, because the same card serves every case and may
        // still hold the former band. Alan comes twice in a row, with and without an avatar, and
        // only the second argument of the key tells these apart.
        ASSERT_TRUE(QBTest::waitUntil([&] {
            return !shown->bandImage().isNull() &&
                   shown->bandKey() == Card::bandKeyFor(*contact, !c.checksum.isEmpty());
        }));
        QBTest::saveSnapshot(popover->window(), QString::fromLatin1(c.name));
        // Closed after each picture, so the next case opens the popover anew under its own
        // palette.
        popover->close();
    }
    QApplication::setPalette(original);
}

// Tab goes through the card as it is read: the star beside the name, "Send message" under the
// address, then the details at the right.
TEST_F(QBContactDetailSummaryPopoverTest, TabGoesThroughTheCardInTheOrderItStands) {
    storeAvatar(QStringLiteral("ann-1"), lightPortrait());
    ASSERT_TRUE(show(person(QBSearchTestWorld::kAlice, QStringLiteral("ann-1"))));
    Card* shown = popover->contactDetailSummaryViewController();
    QWidget* star = shown->markImportantButton();
    QWidget* send = shown->sendMsgButton();
    ASSERT_TRUE(star->isVisible());
    ASSERT_TRUE(send->isVisible());
    // Both positions are mapped to the popover's window, since coordinates within different
    // parents could not be compared.
    ASSERT_LT(star->mapTo(popover->window(), QPoint(0, 0)).y(),
              send->mapTo(popover->window(), QPoint(0, 0)).y());
    QWidget* window = popover->window();
    // The card does not take the keys from the window under it: its own focus is followed.
    star->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(window->focusWidget(), star);
    QList<QWidget*> reached{star};
    // Goes round until Tab returns to the star. The limit of 20 ends the loop if focus never comes
    // back there.
    for (int i = 0; i < 20; ++i) {
        // The key goes to the window's own focus widget, which is known even while another window
        // is the active one.
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        if (window->focusWidget() == star) {
            break;
        }
        reached << window->focusWidget();
    }
    QStringList names;
    for (const QWidget* w : reached) {
        names << w->accessibleName();
    }
    // The whole route as names, printed with any failure below so that a wrong order can be read
    // from the log.
    const std::string went = names.join(QStringLiteral(" → ")).toStdString();
    // Stops here if Tab led nowhere, because at(1) needs a second entry.
    ASSERT_GE(reached.size(), 2) << went;
    EXPECT_EQ(reached.at(1), send) << went;
    // Index 0 is the star and 1 the send button, so from 2 on every stop must lie within the
    // details table.
    for (qsizetype i = 2; i < reached.size(); ++i) {
        EXPECT_TRUE(shown->infoVC()->view()->isAncestorOf(reached.at(i))) << went;
    }
}
