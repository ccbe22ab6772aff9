// The bubble containers: where avatar, name, bubble and content sit for both directions, what a
// click on the avatar does, loading by nib name, the gradient, and how they look.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <memory>

#include "QBCellsTestSupport.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleIncomingBackgroundView.h"
#include "ui/cells/QBIMBubbleIncomingView.h"
#include "ui/cells/QBIMBubbleOutgoingBackgroundView.h"
#include "ui/cells/QBIMBubbleOutgoingView.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewUtility.h"
#include "ui/kit/QBWebImageView.h"

namespace {

using QBCellsTest::near;

// Asks the theme manager on every call instead of keeping the style, so code that runs under a
// changed desktop palette gets the theme that is current then.
std::shared_ptr<const QBIMBubbleStyle> bubbleStyle() {
    return QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
}

// A container sized as a cell sizes it for content of that size.
template <typename Container>
std::unique_ptr<Container> containerFor(const QSize& content, bool hiddenName = false) {
    auto container = std::make_unique<Container>();
    // The interval covers what lies above and below the content, the name line included. With the
    // name hidden it falls from 41 to 16, so content of 120 by 40 gives a container of 188 by 81
    // with the name and 188 by 56 without.
    int heightInterval = static_cast<int>(Container::bubbleContainerViewHeighInterval());
    // The branch is discarded when the template is built for another container, which therefore
    // needs no setHiddenNameLabel; hiddenName has no effect there.
    if constexpr (std::is_same_v<Container, QBIMBubbleIncomingView>) {
        container->setHiddenNameLabel(hiddenName);
        if (hiddenName) {
            heightInterval -= static_cast<int>(QBIMBubbleIncomingView::nameLabelHeighInterval());
        }
    }
    container->resize(
        content.width() + static_cast<int>(Container::bubbleContainerViewWidthInterval()),
        content.height() + heightInterval);
    // A hidden widget gets its resize event when shown.
    container->show();
    return container;
}

// The content view lies in the background view, so its own geometry() counts from there; mapTo
// carries it up to the container. An incoming bubble starts at x 48 and its content 10 further in,
// which gives 58. The container must be an ancestor of the child, as mapTo requires.
QRect inContainer(const QWidget* container, const QWidget* child) {
    return QRect(child->mapTo(container, QPoint(0, 0)), child->size());
}

// One flat colour lets a test compare a single pixel of whatever is made from the image.
QImage filledImage(const QColor& color) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

}  // namespace

// The numbers add up from the layout that the geometry tests check: 68 is 48 for the avatar's side
// plus 10 left and 10 right of the content, 16 is 8 above and 8 below it, and 41 is those 16 plus
// the 25 of the name line.
TEST(QBIMBubbleContainerTest, MarginsAreTheSumsOfTheGeometry) {
    EXPECT_EQ(QBIMBubbleBaseView::bubbleContainerViewWidthInterval(), 0);
    EXPECT_EQ(QBIMBubbleBaseView::bubbleContainerViewHeighInterval(), 0);
    EXPECT_EQ(QBIMBubbleIncomingView::bubbleContainerViewWidthInterval(), 68);
    EXPECT_EQ(QBIMBubbleIncomingView::bubbleContainerViewHeighInterval(), 41);
    EXPECT_EQ(QBIMBubbleIncomingView::nameLabelHeighInterval(), 25);
    EXPECT_EQ(QBIMBubbleOutgoingView::bubbleContainerViewWidthInterval(), 68);
    EXPECT_EQ(QBIMBubbleOutgoingView::bubbleContainerViewHeighInterval(), 16);

    // The base view has no content view, so its getters must give neutral values. The avatar call
    // has no check after it; it is enough that it returns on a view like this.
    QBIMBubbleBaseView base;
    EXPECT_EQ(base.avatarCenterPoint(), QPointF(0, 0));
    EXPECT_EQ(base.bubbleContainerView(), nullptr);
    base.setupAvatarUrl(QStringLiteral("https://example.invalid/a.png"), filledImage(Qt::red));
}

// content is the size the message asks for, not the container's; containerFor adds the margins.
struct IncomingCase {
    const char* name;
    QSize content;
    bool hiddenName;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct; without it a failure would print the case as raw bytes.
void PrintTo(const IncomingCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds nothing to TestWithParam but the suite name that TEST_P and INSTANTIATE_TEST_SUITE_P must
// share.
class QBIMBubbleIncomingGeometryTest : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(QBIMBubbleIncomingGeometryTest, TheContentViewGetsWhatTheMarginsLeave) {
    const IncomingCase& c = GetParam();
    auto container = containerFor<QBIMBubbleIncomingView>(c.content, c.hiddenName);
    container->setName(QStringLiteral("Alice"));
    // The name line pushes the bubble down by 25 pixels; without it the bubble starts at the
    // container's top.
    const int bubbleTop = c.hiddenName ? 0 : 25;

    EXPECT_EQ(container->avatarImageView()->geometry(), QRect(8, 0, 32, 32));
    EXPECT_EQ(container->avatarButton()->geometry(), QRect(8, 0, 32, 32));
    EXPECT_EQ(container->avatarCenterPoint(), QPointF(24, 16));
    // In the GroupChat case the container is 188 by 81, so the background is 140 by 56 from (48,
    // 25). Taking off 10 at either side and 8 above and below leaves the content its 120 by 40.
    EXPECT_EQ(container->backgroundView()->geometry(),
              QRect(48, bubbleTop, container->width() - 48, container->height() - bubbleTop));
    EXPECT_EQ(container->bubbleContainerView()->parentWidget(), container->backgroundView());
    EXPECT_EQ(inContainer(container.get(), container->bubbleContainerView()),
              QRect(QPoint(58, bubbleTop + 8), c.content));
    // A hidden label keeps its place and loses its height. A shown one runs from y 3 to 23, two
    // pixels above the bubble.
    EXPECT_EQ(container->nameLabel()->x(), 48);
    EXPECT_EQ(container->nameLabel()->y(), 3);
    EXPECT_EQ(container->nameLabel()->height(), c.hiddenName ? 0 : 20);
    EXPECT_EQ(container->nameLabel()->isHidden(), c.hiddenName);
}

// The last argument makes the case's name part of the test's name, so the names must be unique and
// hold no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Sizes, QBIMBubbleIncomingGeometryTest,
                         ::testing::Values(IncomingCase{"GroupChat", QSize(120, 40), false},
                                           IncomingCase{"OneToOne", QSize(120, 40), true},
                                           IncomingCase{"NarrowGroupChat", QSize(1, 18), false},
                                           IncomingCase{"WideOneToOne", QSize(500, 300), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QBIMBubbleContainerTest, TheNameLineStaysAsLastSetAndMovesTheBubble) {
    // The container is sized with room for the name line and keeps that size while the line is
    // switched off, so the bubble's top moves and not the container's height.
    auto container = containerFor<QBIMBubbleIncomingView>(QSize(100, 30));
    EXPECT_FALSE(container->hiddenNameLabel());
    EXPECT_EQ(container->backgroundView()->y(), 25);
    container->setHiddenNameLabel(true);
    EXPECT_TRUE(container->hiddenNameLabel());
    EXPECT_EQ(container->backgroundView()->y(), 0);
    EXPECT_EQ(container->nameLabel()->height(), 0);
    // The avatar's top and the bubble's top are level in a one-to-one chat.
    EXPECT_EQ(container->backgroundView()->y(), container->avatarImageView()->y());
    // A new name and a new size both give the view a reason to lay itself out again; neither may
    // bring the hidden line back.
    container->setName(QStringLiteral("Bob"));
    container->resize(300, 80);
    EXPECT_EQ(container->backgroundView()->y(), 0);
    container->setHiddenNameLabel(false);
    EXPECT_EQ(container->backgroundView()->y(), 25);
    EXPECT_EQ(container->nameLabel()->height(), 20);
}

TEST(QBIMBubbleContainerTest, NamesArePlainTextCutAtTheContainersEdge) {
    auto container = containerFor<QBIMBubbleIncomingView>(QSize(200, 30));
    // The tags must reach the label as characters: with an automatic text format Qt could take
    // them as markup and show a bold name.
    const QString markup = QStringLiteral("<b>Mallory</b>");
    container->setName(markup);
    EXPECT_EQ(container->name(), markup);
    EXPECT_EQ(container->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(container->nameLabel()->displayedText(), markup);

    // The container is 268 wide and the name starts at 48, which leaves 220 pixels for 80
    // full-width characters, so the text has to be cut.
    const QString longName = QString(80, QChar(u'长'));
    container->setName(longName);
    // right() is the last pixel column inside the rectangle, hence width - 1 for a label that ends
    // flush with the container.
    EXPECT_LE(container->nameLabel()->geometry().right(), container->width() - 1);
    EXPECT_TRUE(container->nameLabel()->displayedText().endsWith(QStringLiteral("…")));

    // A null name after a long one must clear the label, not leave the old text.
    container->setName(QString());
    EXPECT_TRUE(container->nameLabel()->shownText().isEmpty());
}

struct OutgoingCase {
    const char* name;
    QSize content;
};

// Needed beside its struct for the same reason as the overload for IncomingCase.
void PrintTo(const OutgoingCase& c, std::ostream* out) {
    *out << c.name;
}

class QBIMBubbleOutgoingGeometryTest : public ::testing::TestWithParam<OutgoingCase> {};

TEST_P(QBIMBubbleOutgoingGeometryTest, TheAvatarSitsAtTheRightAndTheBubbleLeftOfIt) {
    const OutgoingCase& c = GetParam();
    auto container = containerFor<QBIMBubbleOutgoingView>(c.content);
    // Offsets count from the right edge: 40 is the avatar's 32 plus a margin of 8, 24 is that
    // margin plus half the avatar, and 48 leaves 8 more between avatar and bubble. In the Usual
    // case the width is 188, so the avatar starts at 148 and the bubble ends at 140.
    const int width = container->width();
    EXPECT_EQ(container->avatarImageView()->geometry(), QRect(width - 40, 0, 32, 32));
    EXPECT_EQ(container->avatarButton()->geometry(), QRect(width - 40, 0, 32, 32));
    EXPECT_EQ(container->avatarCenterPoint(), QPointF(width - 24, 16));
    EXPECT_EQ(container->backgroundView()->geometry(),
              QRect(0, 0, width - 48, container->height()));
    EXPECT_EQ(inContainer(container.get(), container->bubbleContainerView()),
              QRect(QPoint(10, 8), c.content));
}

INSTANTIATE_TEST_SUITE_P(Sizes, QBIMBubbleOutgoingGeometryTest,
                         ::testing::Values(OutgoingCase{"Small", QSize(1, 18)},
                                           OutgoingCase{"Usual", QSize(120, 40)},
                                           OutgoingCase{"Large", QSize(500, 300)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A widget that has not been shown has not had its resize event, so its children may still be
// unplaced. The centre must come from the container's size alone: 300 - 24 gives 276 for the
// outgoing one.
TEST(QBIMBubbleContainerTest, TheAvatarCentreFollowsTheSizeBeforeTheContainerIsShown) {
    QBIMBubbleIncomingView incoming;
    incoming.resize(300, 80);
    EXPECT_EQ(incoming.avatarCenterPoint(), QPointF(24, 16));
    QBIMBubbleOutgoingView outgoing;
    outgoing.resize(300, 80);
    EXPECT_EQ(outgoing.avatarCenterPoint(), QPointF(276, 16));
    outgoing.show();
    // Once shown, the avatar's real place must agree. QRectF is needed because QRect::center()
    // works in whole pixels: for x 260 and width 32 it gives 275, not 276.
    EXPECT_EQ(QRectF(outgoing.avatarImageView()->geometry()).center(), QPointF(276, 16));
}

// Both sizes are below the margins: 30 wide against 68, and 10 high against 41 or 16. isEmpty() is
// already true when one side is zero or less, so the outgoing background's width is checked by
// itself: 30 - 48 must be held at 0.
TEST(QBIMBubbleContainerTest, ContainersTooSmallForTheirMarginsLeaveAnEmptyContentView) {
    QBIMBubbleIncomingView incoming;
    incoming.resize(30, 10);
    incoming.show();
    EXPECT_TRUE(incoming.bubbleContainerView()->size().isEmpty());
    QBIMBubbleOutgoingView outgoing;
    outgoing.resize(30, 10);
    outgoing.show();
    EXPECT_TRUE(outgoing.bubbleContainerView()->size().isEmpty());
    EXPECT_EQ(outgoing.backgroundView()->width(), 0);
}

// Both directions: a click on the avatar runs the block when one is set; a click elsewhere
// does nothing.
template <typename Container>
void checkAvatarClicks() {
    auto owned = containerFor<Container>(QSize(120, 40));
    // The backdrop becomes the owner as Qt parent, so the unique_ptr must let go first; otherwise
    // the container would be deleted twice.
    Container* container = owned.release();
    auto backdrop = QBCellsTest::chatBackdrop(container, container->size());
    QTest::mouseClick(container->avatarButton(), Qt::LeftButton);  // no block: nothing
    int clicks = 0;
    container->setClickAvatarBlock([&clicks] { ++clicks; });
    QTest::mouseClick(container->avatarButton(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // A mouse press that a widget ignores climbs to its parent, so clicks on the content and the
    // bubble may pass through the views around them; none of these may run the avatar's block. The
    // last click lands in the bottom left corner, away from the avatar in both directions.
    QTest::mouseClick(container->bubbleContainerView(), Qt::LeftButton);
    QTest::mouseClick(container->backgroundView(), Qt::LeftButton);
    QTest::mouseClick(container, Qt::LeftButton, {}, QPoint(2, container->height() - 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(container->avatarButton()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(container->avatarButton()->accessibleName(),
              QBLocalized(QBIMBubbleBaseView::kAvatarKey));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(backdrop.get()));
}

TEST(QBIMBubbleContainerTest, AvatarClicksRunTheBlockWhenOneIsSet) {
    {
        // The inner scope ends this trace before the other direction runs, so a failure names just
        // one of them.
        SCOPED_TRACE("incoming");
        checkAvatarClicks<QBIMBubbleIncomingView>();
    }
    {
        SCOPED_TRACE("outgoing");
        checkAvatarClicks<QBIMBubbleOutgoingView>();
    }
}

TEST(QBIMBubbleContainerTest, NibNamesGiveNewContainersOfTheirClass) {
    QBIMBubbleBaseView::registerNibs();
    QBIMBubbleBaseView::registerNibs();  // again: the same descriptions
    ASSERT_TRUE(QBViewUtility::hasNib(QStringLiteral("QBIMBubbleIncomingView")));
    ASSERT_TRUE(QBViewUtility::hasNib(QStringLiteral("QBIMBubbleOutgoingView")));
    // The views come back without a parent, as checked below for the first, so the test has to own
    // them.
    std::unique_ptr<QWidget> first(
        QBViewUtility::loadViewWithNibName(QStringLiteral("QBIMBubbleIncomingView")));
    std::unique_ptr<QWidget> second(
        QBViewUtility::loadViewWithNibName(QStringLiteral("QBIMBubbleIncomingView")));
    std::unique_ptr<QWidget> outgoing(
        QBViewUtility::loadViewWithNibName(QStringLiteral("QBIMBubbleOutgoingView")));
    // Asserted and not just expected, since the same casts are dereferenced further down.
    ASSERT_NE(qobject_cast<QBIMBubbleIncomingView*>(first.get()), nullptr);
    ASSERT_NE(qobject_cast<QBIMBubbleIncomingView*>(second.get()), nullptr);
    // Two loads of one name must give two objects; a shared one would also be deleted twice here.
    EXPECT_NE(first.get(), second.get());
    ASSERT_NE(qobject_cast<QBIMBubbleOutgoingView*>(outgoing.get()), nullptr);
    EXPECT_EQ(first->parent(), nullptr);
    // Built in code when made: the parts are there.
    EXPECT_NE(qobject_cast<QBIMBubbleIncomingView*>(first.get())->bubbleContainerView(), nullptr);
    EXPECT_NE(qobject_cast<QBIMBubbleOutgoingView*>(outgoing.get())->bubbleContainerView(),
              nullptr);
}

TEST(QBIMBubbleContainerTest, AnAvatarThatDoesNotLoadLeavesThePlaceholder) {
    // The address points at a free port on this machine, so the load fails without any outside
    // network in play. The test stops if it gets 0 for a port.
    const int port = QBTest::freeLoopbackPort();
    ASSERT_NE(port, 0);
    const QImage placeholder = filledImage(QColor(0x33, 0x99, 0x66));
    QBIMBubbleIncomingView incoming;
    QBIMBubbleOutgoingView outgoing;
    outgoing.resize(200, 60);
    // The two arrays run in step: one index names a container and its own avatar view.
    QBIMBubbleBaseView* containers[] = {&incoming, &outgoing};
    const QBAvatarImageView* avatars[] = {incoming.avatarImageView(), outgoing.avatarImageView()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        containers[i]->setupAvatarUrl(
            QStringLiteral("http://127.0.0.1:%1/avatar-%2.png").arg(port).arg(i), placeholder);
        // While a load is running, a placeholder on show says nothing about what a failure does to
        // it, so the checks wait for the end.
        ASSERT_TRUE(QBTest::waitUntil([&] { return !QBWebImageView::isLoading(avatars[i]); }));
        const QImage shown = avatars[i]->shownImage();
        ASSERT_FALSE(shown.isNull());
        // The middle pixel lies well inside the round cut, away from its blended edge; near()
        // takes up small shifts of colour.
        EXPECT_TRUE(near(shown.pixelColor(shown.width() / 2, shown.height() / 2),
                         placeholder.pixelColor(0, 0)));
        // Round: the corner is cut away.
        EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    }
}

TEST(QBIMBubbleContainerTest, BubblesAreRoundedGradientsOfTheThemesColours) {
    const auto style = bubbleStyle();
    QBIMBubbleIncomingBackgroundView incoming;
    QBIMBubbleOutgoingBackgroundView outgoing;
    struct Body {
        QWidget* view;
        QColor start;
        QColor end;
    } bodies[] = {
        {&incoming, style->incomingBackgroundColorStart, style->incomingBackgroundColorEnd},
        {&outgoing, style->outgoingBackgroundColorStart, style->outgoingBackgroundColorEnd},
    };
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.view->metaObject()->className());
        body.view->resize(200, 60);
        QImage image(body.view->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the corner checks below need to start from
        // alpha 0.
        image.fill(Qt::transparent);
        // The body alone, without a window's background behind it.
        body.view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // The gradient runs from left to right, so its ends are read at mid height, one pixel in
        // from either edge: x 1 and x 198 of 200. The colour there has already moved a little,
        // which the tolerance of 4 takes up.
        EXPECT_TRUE(near(image.pixelColor(1, 30), body.start, 4));
        EXPECT_TRUE(near(image.pixelColor(198, 30), body.end, 4));
        EXPECT_EQ(image.pixelColor(100, 30).alpha(), 255);
        // The corners are rounded off.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(199, 59).alpha(), 0);
    }
}

// A visible stand-in for a message's content.
QBLabel* contentLabel(QWidget* container, const QString& text, const QColor& color) {
    auto* label = new QBLabel(container);
    label->setText(text);
    label->setTextColor(color);
    label->setFontSize(bubbleStyle()->textSize);
    // The width comes from the size hint, which depends on the text and the font size, so both
    // must be set before it is read.
    label->setGeometry(0, 0, label->sizeHint().width(), 24);
    return label;
}

TEST(QBIMBubbleContainerTest, PicturesOfBothDirectionsUnderBothDesktops) {
    for (const auto& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        // Held until the pass ends, so the views below are made and painted under this desktop,
        // and the next pass starts from the palette that was saved.
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        const QString suffix = QString::fromLatin1(desktop.suffix);
        struct Shot {
            const char* name;
            bool outgoing;
            bool hiddenName;
            QString text;
        } shots[] = {
            {"bubble-incoming-named", false, false,
             QStringLiteral("Lunch at noon? 午饭一起吃吗？")},
            {"bubble-incoming-unnamed", false, true, QStringLiteral("Hello there")},
            {"bubble-outgoing", true, false, QStringLiteral("Sure, see you then 好的")},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            // The container has no owner until chatBackdrop takes it as a child.
            QBIMBubbleBaseView* container = nullptr;
            if (shot.outgoing) {
                container = new QBIMBubbleOutgoingView();
            } else {
                auto* incoming = new QBIMBubbleIncomingView();
                incoming->setHiddenNameLabel(shot.hiddenName);
                incoming->setName(QStringLiteral("张三 Zhang San"));
                container = incoming;
            }
            const auto style = bubbleStyle();
            QBLabel* content =
                contentLabel(container->bubbleContainerView(), shot.text,
                             shot.outgoing ? style->outgoingTextColor : style->incomingTextColor);
            // The margins of the first test again: 16 without a name line, 41 with one. The label
            // is 24 high, so the container becomes 40 or 65 high.
            const int heightInterval = shot.outgoing || shot.hiddenName ? 16 : 41;
            const QSize size(content->width() + 68, content->height() + heightInterval);
            container->setupAvatarUrl(QString(), filledImage(QColor(0x8A, 0xB4, 0xE8)));
            auto backdrop = QBCellsTest::chatBackdrop(container, size);
            // The container's size was worked out by hand, so these two checks show that the
            // margins leave the content its exact room and that its text is not cut.
            EXPECT_EQ(container->bubbleContainerView()->size(), content->size());
            EXPECT_EQ(content->displayedText(), shot.text);
            // The cast gives null for an outgoing container, so the name is checked on incoming
            // ones. It must be black under either desktop and not take the palette's text colour.
            if (auto* incoming = qobject_cast<QBIMBubbleIncomingView*>(container)) {
                EXPECT_EQ(incoming->nameLabel()->palette().color(QPalette::WindowText),
                          QColor(Qt::black));
            }
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(backdrop.get()));
            // Shot and desktop together name the picture, as in bubble-outgoing-dark, so no
            // picture replaces another.
            QBTest::saveSnapshot(backdrop.get(), QString::fromLatin1(shot.name) + u'-' + suffix);
        }
    }
}
