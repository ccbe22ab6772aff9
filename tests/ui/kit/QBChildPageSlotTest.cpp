#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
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

// What a page covers is not on screen: hidden while the page shows, so Tab and the arrow keys
// cannot land on it; keys that were in it go to the page's first control, and come back when
// the page goes.
TEST(QBChildPageSlotTest, WhatThePageCoversIsHiddenAndTheKeysGoToThePage) {
    QWidget window;
    window.resize(300, 260);
    auto* host = new QWidget(&window);
    host->setGeometry(0, 40, 300, 220);
    auto* before = new QLineEdit(&window);
    before->setGeometry(0, 0, 300, 30);
    QBChildPageSlot primary;
    QBChildPageSlot secondary;
    QBBaseViewController list;
    auto* listField = new QLineEdit(list.view());
    auto* listTable = new QListWidget(list.view());
    listTable->setGeometry(0, 40, 300, 100);
    QBBaseViewController over;
    auto* overLabel = new QLabel(QStringLiteral("Address book"), over.view());
    (void)overLabel;
    auto* overTable = new QListWidget(over.view());
    overTable->setGeometry(0, 40, 300, 100);
    primary.setCurrent(host, &list);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    listTable->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), listTable);

    secondary.setCurrent(host, &over);
    EXPECT_FALSE(list.view()->isVisible());
    EXPECT_TRUE(over.view()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), overTable);
    // Tab goes round the shown controls only.
    QList<QWidget*> reached;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    EXPECT_FALSE(reached.contains(listField));
    EXPECT_FALSE(reached.contains(listTable));
    EXPECT_EQ(QBChildPageSlot::firstTabStop(over.view()), overTable);

    overTable->setFocus();
    secondary.setCurrent(host, nullptr);
    EXPECT_TRUE(list.view()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), listTable);
}

}  // namespace
