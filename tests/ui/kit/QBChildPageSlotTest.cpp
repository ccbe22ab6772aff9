#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBChildPageSlot.h"

namespace {

TEST(QBChildPageSlotTest, ThePageFillsItsHostAndGivesWayWithoutBeingDeleted) {
    QWidget host;
    host.resize(300, 200);
    auto* ownContent = new QWidget(&host);
    ownContent->setGeometry(0, 0, 300, 50);
    host.show();
    QBChildPageSlot slot;
    QBBaseViewController first;
    QBBaseViewController second;

    slot.setCurrent(&host, &first);
    ASSERT_EQ(slot.current(), &first);
    EXPECT_EQ(first.view()->parentWidget(), &host);
    EXPECT_EQ(first.view()->geometry(), host.rect());
    EXPECT_TRUE(first.view()->isVisible());
    // Over the page's own contents.
    EXPECT_EQ(host.childAt(10, 10), first.view());

    host.resize(420, 260);
    EXPECT_EQ(first.view()->geometry(), QRect(0, 0, 420, 260));

    QPointer<QWidget> firstView = first.view();
    slot.setCurrent(&host, &second);
    EXPECT_EQ(slot.current(), &second);
    ASSERT_FALSE(firstView.isNull());
    EXPECT_EQ(firstView->parentWidget(), nullptr);
    EXPECT_FALSE(firstView->isVisible());
    EXPECT_EQ(second.view()->geometry(), host.rect());

    // The same page again changes nothing; none takes the page away.
    slot.setCurrent(&host, &second);
    EXPECT_EQ(second.view()->parentWidget(), &host);
    slot.setCurrent(&host, nullptr);
    EXPECT_EQ(slot.current(), nullptr);
    EXPECT_EQ(second.view()->parentWidget(), nullptr);
    EXPECT_EQ(host.childAt(10, 10), ownContent);
}

}  // namespace
