#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBPopoverRootView.h"
#include "ui/kit/QBViewExtension.h"

namespace {

int backingViews(QWidget* window) {
    return static_cast<int>(window
                                ->findChildren<QWidget*>(QBPopoverRootView::kBackingViewName,
                                                         Qt::FindDirectChildrenOnly)
                                .size());
}

std::unique_ptr<QWidget> makePopup() {
    auto popup = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup->resize(200, 120);
    auto* layout = new QVBoxLayout(popup.get());
    layout->setContentsMargins(12, 12, 12, 12);  // the frame around the contents, arrow side
    return popup;
}

}  // namespace

TEST(QBPopoverRootViewTest, ColoursTheWholePopupWhenItComesIn) {
    const QColor colour(0x2B, 0x2F, 0x36);
    auto popup = makePopup();
    auto* root = new QBPopoverRootView();
    root->setBackgroundColor(colour);
    EXPECT_EQ(root->backingView(), nullptr);
    EXPECT_FALSE(QBViewExtension::backgroundColor(root).isValid());  // the view is not painted

    popup->layout()->addWidget(root);
    ASSERT_TRUE(QBKitTest::showAndWait(popup.get()));
    QWidget* backing = root->backingView();
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(backing->geometry(), popup->rect());
    EXPECT_EQ(QBViewExtension::backgroundColor(backing), colour);
    // Beneath everything else in the window.
    EXPECT_EQ(popup->children().indexOf(backing), 0);
    // The margin around the contents takes the colour too.
    EXPECT_EQ(popup->grab().toImage().pixelColor(2, 2), colour);
    QBTest::saveSnapshot(popup.get(), QStringLiteral("popover-root"));

    // It follows the window's size.
    popup->resize(260, 150);
    EXPECT_EQ(backing->geometry(), popup->rect());

    // A later colour is kept but does not repaint the backing.
    root->setBackgroundColor(Qt::red);
    EXPECT_EQ(QBViewExtension::backgroundColor(backing), colour);
}

TEST(QBPopoverRootViewTest, ComingBackReusesOneBackingPerWindow) {
    auto popup = makePopup();
    auto other = makePopup();
    auto* root = new QBPopoverRootView();
    root->setBackgroundColor(Qt::blue);
    popup->layout()->addWidget(root);
    popup->show();
    EXPECT_EQ(backingViews(popup.get()), 1);

    // Out of the window: nothing added anywhere.
    root->setParent(nullptr);
    EXPECT_EQ(backingViews(popup.get()), 1);

    root->setBackgroundColor(Qt::green);
    other->layout()->addWidget(root);
    EXPECT_EQ(backingViews(other.get()), 1);
    EXPECT_EQ(QBViewExtension::backgroundColor(root->backingView()), QColor(Qt::green));

    // Back into the first window: its one backing takes the colour of now.
    popup->layout()->addWidget(root);
    EXPECT_EQ(backingViews(popup.get()), 1);
    EXPECT_EQ(QBViewExtension::backgroundColor(root->backingView()), QColor(Qt::green));
    delete root;
}
