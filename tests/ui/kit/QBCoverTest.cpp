// A bar laid over its parent's other children covers them for the keys and a screen reader:
// what lies under it is hidden while it shows (even when its owner shows it again meanwhile),
// the keys move onto the bar and come back when it goes; what only lies beside it stays.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "ui/kit/QBCover.h"

namespace {

class QBCoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 300, 200);
        field = new QLineEdit(host);
        field->setGeometry(10, 50, 200, 30);
        tool = new QPushButton(QStringLiteral("Emoji"), host);
        tool->setGeometry(10, 10, 60, 30);
        beside = new QPushButton(QStringLiteral("Beside"), host);
        beside->setGeometry(10, 160, 80, 30);
        bar = new QWidget(host);
        bar->setGeometry(0, 0, 300, 150);
        barButton = new QPushButton(QStringLiteral("Forward"), bar);
        barButton->setGeometry(20, 60, 100, 30);
        bar->hide();
        QBCover::install(bar);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
    }

    static bool readsAsShowing(QWidget* widget) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        return node != nullptr && !node->state().invisible;
    }

    QWidget window;
    QWidget* host = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* tool = nullptr;
    QPushButton* beside = nullptr;
    QWidget* bar = nullptr;
    QPushButton* barButton = nullptr;
};

TEST_F(QBCoverTest, WhatLiesUnderTheBarLeavesTheKeysAndComesBackWithThem) {
    bar->show();
    for (QWidget* under : {static_cast<QWidget*>(field), static_cast<QWidget*>(tool)}) {
        EXPECT_FALSE(under->isVisible());
        EXPECT_TRUE(QBCover::isCovered(under));
        EXPECT_FALSE(readsAsShowing(under));
    }
    EXPECT_TRUE(beside->isVisible());
    EXPECT_FALSE(QBCover::isCovered(beside));
    EXPECT_EQ(QApplication::focusWidget(), barButton);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_TRUE(field->text().isEmpty());

    // Its owner shows one again while the bar is up: it stays out of reach.
    field->show();
    EXPECT_FALSE(field->isVisible());
    // One made under the bar meanwhile, too.
    auto* late = new QPushButton(QStringLiteral("Late"), host);
    late->setGeometry(200, 10, 60, 30);
    late->show();
    EXPECT_FALSE(late->isVisible());
    QList<QWidget*> reached;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    for (QWidget* under : {static_cast<QWidget*>(field), static_cast<QWidget*>(tool),
                           static_cast<QWidget*>(late)}) {
        EXPECT_FALSE(reached.contains(under));
    }
    EXPECT_TRUE(reached.contains(beside));

    barButton->setFocus(Qt::TabFocusReason);
    bar->hide();
    for (QWidget* under : {static_cast<QWidget*>(field), static_cast<QWidget*>(tool),
                           static_cast<QWidget*>(late)}) {
        EXPECT_TRUE(under->isVisible());
        EXPECT_FALSE(QBCover::isCovered(under));
        EXPECT_TRUE(readsAsShowing(under));
    }
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(QBCoverTest, WhatOthersHidBeforeStaysHiddenAndKeysElsewhereStayThere) {
    tool->hide();
    beside->setFocus(Qt::TabFocusReason);
    bar->show();
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), beside);
    bar->hide();
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(tool->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), beside);
    // An ancestor hiding and showing again leaves the cover as it was.
    bar->show();
    host->hide();
    host->show();
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(bar->isVisible());
}

// A page shown before its layout: what it covers follows its place once the layout is done.
TEST_F(QBCoverTest, WhatIsCoveredFollowsTheBarsPlace) {
    bar->setGeometry(host->rect());
    bar->show();
    EXPECT_FALSE(beside->isVisible());
    bar->setGeometry(0, 0, 300, 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return beside->isVisible(); }));
    EXPECT_FALSE(QBCover::isCovered(beside));
    EXPECT_FALSE(field->isVisible());
    // A sibling moved under it is covered.
    beside->move(10, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !beside->isVisible(); }));
    EXPECT_TRUE(QBCover::isCovered(beside));
}

}  // namespace
