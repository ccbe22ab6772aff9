/*
 * Checks a small "new messages" box that sits in the bottom right corner of a chat: its title,
 * size, painting, hover, clicks, languages and palettes. Most tests build a shown window with the
 * box placed in it, feed the box a count through setupCount, and then read back its geometry, its
 * child widgets or a grabbed image. The expected titles and widths are worked out anew by helpers
 * from the current language and the button's own font, so the checks hold with whatever font the
 * machine uses. Language and palette are state shared by the whole process, so tests that change
 * them must put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QTest>

#include <cmath>
#include <memory>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMNewMessageRemindView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHoverImageButton.h"

using RemindView = QBIMNewMessageRemindView;

namespace {

// A chat-sized host with the box placed at its corner, on screen.
struct Host {
    // The box is created as a child of this window and goes with it, so the raw pointer below is
    // valid only while the host lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    RemindView* box = nullptr;

    explicit Host(QSize size = {500, 400}) {
        window->resize(size);
        box = new RemindView(window.get());
        box->placeInParent(window.get());
        box->show();
        // The chat keeps the keyboard, as its input does.
        // Stands in for the chat's input, which holds the keys.
        window->setFocusPolicy(Qt::StrongFocus);
        window->setAccessibleName(QStringLiteral("Message input"));
        window->setFocus();
        window->show();
        // Focus, cursor and painting checks need a window that is really on screen. EXPECT is used
        // because the ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

// Only a count of 1 takes the singular text; 0 is plural. The localized text brings its own gap
// after the number, as 3 in English gives "  3 new messages  ". The result follows the language in
// force at the call, so call it under the same language as the box.
QString expectedTitle(quint64 count) {
    return QStringLiteral("  ") + QString::number(count) +
           QBLocalized(count == 1 ? QStringLiteral("NewMessage") : QStringLiteral("NewMessages")) +
           QStringLiteral("  ");
}

// Text advances can be fractional, so the width is rounded up: 80.2 becomes 81. Rounding down
// could clip the last glyph. The spaces round the title count towards the width.
int titleWidth(const RemindView& box) {
    const QFontMetricsF metrics(box.messageButton()->font());
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(box.title())));
}

// Sends the enter or leave event straight to the widget instead of moving the real pointer.
// sendEvent returns after delivery, so callers can check the result at once.
void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

using QBTest::LanguageScope;

}  // namespace

TEST(QBIMNewMessageRemindViewTest, TitleIsTheCountAndTheTextBetweenTwoSpaces) {
    const LanguageScope english(QStringLiteral("en"));
    RemindView box;
    // Before the first setupCount there is no title at all, which differs from the title for a
    // count of 0 checked below.
    EXPECT_TRUE(box.title().isEmpty());
    box.setupCount(3);
    EXPECT_EQ(box.title(), QStringLiteral("  3 new messages  "));
    EXPECT_EQ(box.title(), expectedTitle(3));
    // One message reads in the singular.
    box.setupCount(1);
    EXPECT_EQ(box.title(), expectedTitle(1));
    box.setupCount(3);
    // The accessible name drops the padding spaces that the visible title has.
    EXPECT_EQ(box.messageButton()->accessibleName(), QStringLiteral("3 new messages"));
    EXPECT_EQ(box.messageButton()->font().pointSizeF(), RemindView::kTitleFontSize);
    EXPECT_TRUE(box.messageButton()->isFlat());
    box.setupCount(0);
    EXPECT_EQ(box.title(), QStringLiteral("  0 new messages  "));
}

TEST(QBIMNewMessageRemindViewTest, WidthFollowsTheTitleAndTheRightEdgeStays) {
    Host host;
    RemindView* box = host.box;
    // Each count has more digits than the one before, so the width must grow at every step. The
    // last is the largest quint64, which would show as -1 if it passed through a signed type.
    const quint64 counts[] = {3, 42, 1000, 123456789, 18446744073709551615ull};
    int previousWidth = 0;
    for (const quint64 count : counts) {
        SCOPED_TRACE(count);
        box->setupCount(count);
        EXPECT_EQ(box->title(), expectedTitle(count));
        EXPECT_EQ(box->width(), titleWidth(*box) + RemindView::kCloseWidth);
        EXPECT_EQ(box->size(), box->sizeHint());
        EXPECT_EQ(box->height(), RemindView::kHeight);
        EXPECT_GT(box->width(), previousWidth);  // wider, to the left
        EXPECT_EQ(box->x() + box->width(), 500 - RemindView::kParentRightMargin);
        EXPECT_EQ(box->y() + box->height(), 400 - RemindView::kParentBottomMargin);
        previousWidth = box->width();
    }
    // The chat resizes: the box keeps to its corner.
    host.window->resize(700, 300);
    EXPECT_EQ(box->x() + box->width(), 700 - RemindView::kParentRightMargin);
    EXPECT_EQ(box->y() + box->height(), 300 - RemindView::kParentBottomMargin);
    EXPECT_EQ(box->width(), previousWidth);

    // Unplaced, it still grows leftwards from wherever its owner put it.
    RemindView loose(host.window.get());
    // This box never goes through placeInParent. It is declared after host and so destroyed first,
    // which keeps the window from deleting an object on the stack.
    loose.setupCount(1);
    loose.move(100, 50);
    // One past the last pixel, unlike QRect::right(), which gives the last pixel itself.
    const int right = loose.x() + loose.width();
    loose.setupCount(99999);
    EXPECT_GT(loose.width(), titleWidth(loose));
    EXPECT_EQ(loose.x() + loose.width(), right);
    EXPECT_EQ(loose.y(), 50);
}

TEST(QBIMNewMessageRemindViewTest, PartsBordersAndDivider) {
    Host host;
    RemindView* box = host.box;
    box->setupCount(7);
    const int w = box->width();
    EXPECT_EQ(box->delelteButton()->geometry(),
              QRect(w - RemindView::kCloseWidth, 0, RemindView::kCloseWidth, RemindView::kHeight));
    EXPECT_EQ(box->messageButton()->geometry(),
              QRect(0, 0, w - RemindView::kCloseWidth, RemindView::kHeight));
    // The divider's right edge lies on the cross's left edge; it is centred and 5 shorter.
    const QRect divider = box->dividerView()->geometry();
    // QRect::right() is left + width - 1, hence the + 1 to get the edge.
    EXPECT_EQ(divider.right() + 1, w - RemindView::kCloseWidth);
    EXPECT_EQ(divider.width(), 1);
    EXPECT_EQ(divider.height(), RemindView::kHeight - 5);
    // The height differs by an odd number, so exact centring can be off by one. With a height of
    // 30 the divider is 25 high and starts at 2, which puts its centre at 14 against 15.
    EXPECT_LE(std::abs(divider.center().y() - RemindView::kHeight / 2), 1);

    // Grey 128 at a fifth over white, all round the box and at the divider; white inside.
    const QImage image = box->grab().toImage();
    // A fifth of 128 plus four fifths of 255 is 25.6 + 204 = 229.6, so about 230, with 2 to spare
    // for rounding in the blend. Widget coordinates are used as image pixels, which match at a
    // device pixel ratio of 1.
    const auto isLine = [&](int x, int y) {
        const QColor pixel = image.pixelColor(x, y);
        return std::abs(pixel.red() - 230) <= 2 && pixel.red() == pixel.green() &&
               pixel.green() == pixel.blue();
    };
    const int h = RemindView::kHeight;
    EXPECT_TRUE(isLine(w / 2, 0));
    EXPECT_TRUE(isLine(w / 2, h - 1));
    EXPECT_TRUE(isLine(0, h / 2));
    EXPECT_TRUE(isLine(w - 1, h / 2));
    EXPECT_TRUE(isLine(divider.x(), h / 2));
    // Both points lie just inside the border near the top corners, clear of the title and the
    // cross.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(w - 4, 3), QColor(Qt::white));
}

TEST(QBIMNewMessageRemindViewTest, HoverSwapsTheCrossAndTheBoxShowsTheHand) {
    Host host;
    host.box->setupCount(2);
    QBHoverImageButton* cross = host.box->delelteButton();
    EXPECT_EQ(cross->shownImageName(), RemindView::kCloseImage);
    hover(cross, true);
    EXPECT_EQ(cross->shownImageName(), RemindView::kCloseHighlightedImage);
    hover(cross, false);
    EXPECT_EQ(cross->shownImageName(), RemindView::kCloseImage);
    // The hand over the whole box (borders too), the arrow beside it.
    for (QWidget* part :
         {static_cast<QWidget*>(host.box), static_cast<QWidget*>(cross),
          static_cast<QWidget*>(host.box->messageButton()), host.box->dividerView()}) {
        EXPECT_EQ(part->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(host.window->cursor().shape(), Qt::ArrowCursor);
    // The drawn pictures differ, so the swap shows.
    hover(cross, true);
    // Grabbed while the hover is on, since the leave event below brings the normal picture back.
    const QImage highlighted = cross->grab().toImage();
    hover(cross, false);
    EXPECT_NE(cross->grab().toImage(), highlighted);
}

TEST(QBIMNewMessageRemindViewTest, ClicksRunTheirCallbacksWhenSet) {
    Host host;
    host.box->setupCount(5);
    // Nothing set: nothing happens.
    QTest::mouseClick(host.box->messageButton(), Qt::LeftButton);
    QTest::mouseClick(host.box->delelteButton(), Qt::LeftButton);

    int messages = 0;
    int deletes = 0;
    host.box->setClickNewMessageBlock([&messages] { ++messages; });
    host.box->setClickDeleteBlock([&deletes] { ++deletes; });
    QTest::mouseClick(host.box->messageButton(), Qt::LeftButton);
    // Both counters are checked after each click, so a click that ran the other callback as well
    // would show.
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(deletes, 0);
    QTest::mouseClick(host.box->delelteButton(), Qt::LeftButton);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(deletes, 1);
    // A click on the box does not take the keyboard from the chat.
    EXPECT_FALSE(host.box->messageButton()->hasFocus());
    // Cleared again: nothing.
    host.box->setClickNewMessageBlock({});
    QTest::mouseClick(host.box->messageButton(), Qt::LeftButton);
    EXPECT_EQ(messages, 1);
}

TEST(QBIMNewMessageRemindViewTest, LooksRightInBothLanguagesAndPalettes) {
    // The palette belongs to the application, so it is kept here and restored after the loop.
    // EXPECT failures do not leave the function, so the restore is still reached.
    const QPalette saved = QApplication::palette();
    struct Case {
        const char* language;
        bool dark;
        const char* closeName;
    };
    const Case cases[] = {{"en", false, "Close"},
                          {"en", true, "Close"},
                          {"zh_CN", false, "关闭"},
                          {"zh_CN", true, "关闭"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.dark ? " dark" : " light"));
        // Language and palette are set before the host is built, so the box is created under them.
        // The host is declared later and so is gone before the language scope ends.
        const LanguageScope language(QString::fromLatin1(c.language));
        QApplication::setPalette(c.dark ? QBTest::darkDesktopPalette() : saved);
        Host host({360, 120});
        // Makes the window paint its palette's background, so the snapshot shows the box against
        // the dark or light desktop colour.
        host.window->setAutoFillBackground(true);
        host.box->setupCount(12);
        EXPECT_EQ(host.box->title(), expectedTitle(12));
        EXPECT_EQ(host.box->delelteButton()->accessibleName(), QString::fromUtf8(c.closeName));
        EXPECT_EQ(host.box->messageButton()->accessibleName(), expectedTitle(12).trimmed());
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(host.window.get()));
        // The title keeps its grey on white whatever the desktop's colours.
        const QImage image = host.box->messageButton()->grab().toImage();
        int titlePixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Equal channels mean pure grey, and no pixel may be darker than 0x70 (112). A
                // title drawn in a dark palette's text or background colour would tend to break
                // one of these.
                EXPECT_TRUE(pixel.red() >= 0x70 && pixel.red() == pixel.green() &&
                            pixel.green() == pixel.blue())
                    << x << "," << y;
                // Counts pixels darker than 0xC0 (192). White and the border's 230 stay out, so
                // only the strokes of the title add up.
                titlePixels += pixel.red() < 0xC0 ? 1 : 0;
            }
        }
        // A blank button would pass the grey check above; this proves that text was drawn.
        EXPECT_GT(titlePixels, 20);
        QBTest::saveSnapshot(host.window.get(),
                             QStringLiteral("new-message-remind-%1-%2")
                                 .arg(QString::fromLatin1(c.language),
                                      c.dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Hovered only after the window snapshot, so that one shows the cross in its normal state.
        hover(host.box->delelteButton(), true);
        QBTest::saveSnapshot(host.box,
                             QStringLiteral("new-message-remind-%1-%2-hover")
                                 .arg(QString::fromLatin1(c.language),
                                      c.dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    QApplication::setPalette(saved);
}
