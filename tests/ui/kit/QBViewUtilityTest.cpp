/*
 * Checks that loading a registered name runs its factory and returns the first widget in the list,
 * deleting the other objects, even a later widget. Registrations outlast a test, so each test ends
 * by registering a null factory, which removes the name.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/kit/QBViewUtility.h"

TEST(QBViewUtilityTest, LoadsFirstViewAmongObjects) {
    // A QPointer turns null when its object is destroyed, so these two show what the load deleted
    // without touching freed memory.
    QPointer<QObject> leading;
    QPointer<QObject> trailing;
    QBViewUtility::registerNib(QStringLiteral("TestPanel"), [&] {
        leading = new QTimer();
        auto* view = new QLabel(QStringLiteral("panel"));
        trailing = new QWidget();
        return QList<QObject*>{leading.data(), view, trailing.data()};
    });
    EXPECT_TRUE(QBViewUtility::hasNib(QStringLiteral("TestPanel")));
    std::unique_ptr<QWidget> view(QBViewUtility::loadViewWithNibName(QStringLiteral("TestPanel")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(view.get())->text(), QStringLiteral("panel"));
    // What is not the view is not left behind.
    EXPECT_TRUE(leading.isNull());
    EXPECT_TRUE(trailing.isNull());
    QBViewUtility::registerNib(QStringLiteral("TestPanel"), nullptr);
    EXPECT_FALSE(QBViewUtility::hasNib(QStringLiteral("TestPanel")));
}

TEST(QBViewUtilityTest, NullWithoutNameOrView) {
    EXPECT_EQ(QBViewUtility::loadViewWithNibName(QStringLiteral("NoSuchNib")), nullptr);
    // Neither object is a QWidget, so the load finds no view to return.
    QBViewUtility::registerNib(QStringLiteral("NoViews"), [] {
        return QList<QObject*>{new QTimer(), new QObject()};
    });
    EXPECT_EQ(QBViewUtility::loadViewWithNibName(QStringLiteral("NoViews")), nullptr);
    QBViewUtility::registerNib(QStringLiteral("NoViews"), nullptr);
}
