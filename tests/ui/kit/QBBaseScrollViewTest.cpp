/*
 * Drives scroll views the way a user and a screen reader would: wheel events go straight to the
 * viewport, and children are asked for through the accessibility interface. Each test builds a
 * shown view with content far taller than itself, acts on it and reads the result from the
 * vertical scroll bar, a pull counter or the interface. The helpers are templates, so the same
 * steps run on the kit's views and on a plain QScrollArea.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseScrollView.h"
#include "ui/kit/QBClearBackgroundScroller.h"
#include "ui/kit/QBDisableScrollView.h"
#include "ui/kit/QBScrollAreaAccessible.h"

namespace {

constexpr int kUp = 120;  // a wheel notch moving the content down, towards its top
constexpr int kDown = -120;

// sendEvent delivers the event before it returns, so callers can check the scroll bar and the
// counter at once.
void wheel(QAbstractScrollArea* view, int delta) {
    const QPointF at(50, 50);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

template <typename View>
std::unique_ptr<View> makeView() {
    auto view = std::make_unique<View>();
    // setWidget hands the document to the view, which deletes it. At 2000 px high in a 200 px view
    // it leaves plenty to scroll.
    auto* document = new QWidget;
    document->setMinimumSize(180, 2000);
    view->setWidget(document);
    view->resize(200, 200);
    view->show();
    // Lets the show and layout events run, so the scroll range is settled before a test reads it.
    QCoreApplication::processEvents();
    return view;
}

TEST(QBBaseScrollViewTest, PullAtTopCallsTheBlockOncePerWheelEvent) {
    struct Case {
        const char* name;
        bool disableScroll;
        bool withBlock;
    };
    for (const Case& c : {Case{"plain", false, true}, Case{"wheel off", true, true},
                          Case{"no block", false, false}}) {
        SCOPED_TRACE(c.name);
        auto view = makeView<QBBaseScrollView>();
        view->setDisableScroll(c.disableScroll);
        int pulls = 0;
        if (c.withBlock) {
            view->setScrollToTopBlock([&] { ++pulls; });
        }
        QScrollBar* bar = view->verticalScrollBar();

        wheel(view.get(), kUp);
        // The pull is expected with the wheel switched off too: disabling scrolling must not
        // silence the block.
        EXPECT_EQ(pulls, c.withBlock ? 1 : 0);
        EXPECT_EQ(bar->value(), 0);  // never moved past the top
        wheel(view.get(), kUp);
        EXPECT_EQ(pulls, c.withBlock ? 2 : 0);

        wheel(view.get(), kDown);
        // With scrolling disabled the bar must still be at 0, so both sides are false; otherwise
        // both are true.
        EXPECT_EQ(bar->value() > 0, !c.disableScroll);
        if (c.disableScroll) {
            continue;
        }
        // Away from the top both directions scroll and the block stays quiet.
        wheel(view.get(), kDown);
        // Two notches down, then one up: the upward event starts away from the top, so it must
        // scroll and leave the count at 2.
        const int down = bar->value();
        wheel(view.get(), kUp);
        EXPECT_LT(bar->value(), down);
        EXPECT_EQ(pulls, c.withBlock ? 2 : 0);
    }
}

TEST(QBBaseScrollViewTest, DisableScrollDropsWheelEventsOnly) {
    auto view = makeView<QBDisableScrollView>();
    view->setDisableScroll(true);
    wheel(view.get(), kDown);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    view->verticalScrollBar()->setValue(100);  // scrolling from code still works
    EXPECT_EQ(view->verticalScrollBar()->value(), 100);
    view->setDisableScroll(false);
    wheel(view.get(), kDown);
    // The bar starts from the 100 set in code, so only a wheel event that took effect can pass it.
    EXPECT_GT(view->verticalScrollBar()->value(), 100);
}

TEST(QBBaseScrollViewTest, ScrollersLieOverTheContent) {
    auto view = makeView<QBBaseScrollView>();
    auto* scroller = qobject_cast<QBClearBackgroundScroller*>(view->verticalScrollBar());
    ASSERT_NE(scroller, nullptr);
    EXPECT_DOUBLE_EQ(scroller->knobAlpha(), QBBaseScrollView::kScrollerAlpha);
    EXPECT_TRUE(scroller->isVisible());
    // The viewport keeps the whole width: the scroll bar is laid over it.
    EXPECT_EQ(view->viewport()->width(), view->contentsRect().width());
    QBTest::saveSnapshot(view.get(), QStringLiteral("base_scroll_view"));
}

// A screen reader counts a scroll area's children, then asks for each: one may have gone away in
// between (a scroll bar hidden). The late ask gets nothing, or a child that is still there.
template <typename View>
void askForChildrenThatWentAway() {
    // Installed before the first query, since Qt caches the interface it creates for an object.
    QBScrollAreaAccessible::install();
    auto view = makeView<View>();
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QCoreApplication::processEvents();
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(area, nullptr);
    const int counted = area->childCount();
    ASSERT_GE(counted, 2);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QCoreApplication::processEvents();
    // Goes two past the old count: if 3 children were counted, indexes 0 to 4 are asked for,
    // covering both stale indexes and ones that never existed.
    for (int index = 0; index < counted + 2; ++index) {
        SCOPED_TRACE(index);
        if (QAccessibleInterface* child = area->child(index)) {
            ASSERT_NE(child->object(), nullptr);
            // A child that is still returned must lead back to the same area, or a screen reader
            // could not walk up from it.
            EXPECT_EQ(child->parent(), area);
        }
    }
    EXPECT_EQ(area->child(-1), nullptr);
}

TEST(QBBaseScrollViewTest, AScreenReaderAskingForAChildThatWentAwayGetsNone) {
    // A failed ASSERT leaves only the helper, so the plain QScrollArea is still checked after a
    // failure here.
    askForChildrenThatWentAway<QBBaseScrollView>();
    askForChildrenThatWentAway<QScrollArea>();
}

}  // namespace
