/*
 * Checks how a window controller makes, fills, shows and releases its window. The window is built
 * on the first call to window(), with contents looked up under the controller's class name in a
 * registry that the first test fills beforehand. Later calls return the same window, even after
 * closing, until the controller is destroyed.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QWindow>

#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBBaseWindowController.h"
#include "ui/kit/QBViewUtility.h"

namespace {

// Q_OBJECT gives this subclass its own class name in Qt's meta-object system; without it
// className() would report the base class.
class QBSampleWindowController : public QBBaseWindowController {
    Q_OBJECT

public:
    int didLoads = 0;

protected:
    void windowDidLoad() override { ++didLoads; }
};

}  // namespace

TEST(QBBaseWindowControllerTest, LoadsContentsNamedAfterItsClass) {
    // Registered before window() is called, since that call builds the contents. The factory makes
    // a fresh label when it runs.
    QBViewUtility::registerNib(QStringLiteral("QBSampleWindowController"), [] {
        return QList<QObject*>{new QLabel(QStringLiteral("sample contents"))};
    });
    QBSampleWindowController controller;
    EXPECT_EQ(controller.windowNibName(), QStringLiteral("QBSampleWindowController"));
    EXPECT_FALSE(controller.isWindowLoaded());

    // This call loads the window; the repeated call below must return the same pointer and leave
    // the load count at 1.
    auto* window = qobject_cast<QBBaseWindow*>(controller.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.didLoads, 1);
    EXPECT_EQ(window->objectName(), QStringLiteral("QBSampleWindowController"));
    auto* label = window->contentView()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("sample contents"));
    // The registry is static and outlives this test, so the factory is replaced with null at the
    // end.
    QBViewUtility::registerNib(QStringLiteral("QBSampleWindowController"), nullptr);
}

TEST(QBBaseWindowControllerTest, ShowCloseAndEnd) {
    // Declared outside the controller's scope so that it can be examined afterwards; QPointer
    // turns null when its widget is deleted.
    QPointer<QWidget> window;
    {
        QBBaseWindowController controller;
        EXPECT_EQ(controller.windowNibName(), QStringLiteral("QBBaseWindowController"));
        controller.close();  // nothing made yet: nothing happens
        EXPECT_FALSE(controller.isWindowLoaded());

        window = controller.window();
        window->resize(300, 200);
        controller.showWindow();
        ASSERT_TRUE(QBTest::waitUntil(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        EXPECT_TRUE(QBTest::waitUntil([&] { return window->isActiveWindow(); }));

        controller.close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(controller.window(), window.data());  // kept after closing

        // Leaves the window minimized, so showWindow() has to restore it as well as make it
        // visible.
        window->showMinimized();
        controller.showWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
    }
    // The controller takes its window with it.
    EXPECT_TRUE(window.isNull());
}

#include "QBBaseWindowControllerTest.moc"
