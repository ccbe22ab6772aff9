#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextField.h"
#include "ui/kit/QBWindowButtonLayout.h"
#include "ui/kit/QBWindowManagerHints.h"
#include "ui/shell/QBLoginContainerViewController.h"
#include "ui/shell/QBLoginErrorView.h"
#include "ui/shell/QBLoginShellTestSupport.h"
#include "ui/shell/QBLoginWindowController.h"
#include "ui/shell/QBSecureTextField.h"

namespace {

// Whether the child lies wholly inside the window, so nothing of it is cut.
bool insideWindow(const QWidget* child, const QWidget* window) {
    const QRect rect(child->mapTo(window, QPoint(0, 0)), child->size());
    return window->rect().contains(rect);
}

// A login window shown with the given layout of the window's buttons.
struct ShownLoginWindow {
    ShownLoginWindow(const QString& folder, const QString& buttonLayout) : home(folder) {
        QBLoginContainerViewController::Dependencies deps;
        deps.loginPage = home.pageDependencies();
        controller = std::make_unique<QBLoginWindowController>(deps);
        window = static_cast<QBBaseWindow*>(controller->window());
        window->setButtonLayout(*QBWindowButtonLayout::parse(buttonLayout));
        window->show();
        exposed = QBTest::waitUntil([&] { return window->windowHandle()->isExposed(); });
    }

    QBLoginTestInstallation home;
    std::unique_ptr<QBLoginWindowController> controller;
    QBBaseWindow* window = nullptr;
    bool exposed = false;
};

}  // namespace

// Windows at the smallest and a large size, in English and Chinese, with a failure shown:
// every control stays whole and inside the window, and the pictures are kept for a look.
TEST(QBLoginWindowSnapshotTest, ControlsStayWholeAtEverySizeAndLanguage) {
    struct Case {
        const char* language;
        QSize size;
        bool failure;
    };
    const Case cases[] = {
        {"en", {280, 400}, false}, {"en", {280, 400}, true},     {"zh_CN", {280, 400}, true},
        {"en", {640, 720}, true},  {"zh_CN", {640, 720}, false},
    };
    for (const Case& c : cases) {
        const QString language = QString::fromLatin1(c.language);
        SCOPED_TRACE(qPrintable(
            QStringLiteral("%1 %2x%3").arg(language).arg(c.size.width()).arg(c.size.height())));
        QBLocalization::shared().setLanguage(language);
        QBLoginTestInstallation home(QStringLiteral("login-snapshot"));
        QBLoginContainerViewController::Dependencies deps;
        deps.loginPage = home.pageDependencies();
        deps.login = [](const QString&, const QString&, auto, auto failure) {
            failure(QBError(QStringLiteral("com.quillbox.error.mail"), 5,
                            QStringLiteral("IMAP: authentication failed for 张三@例子.公司 "
                                           "(server said NO [AUTHENTICATIONFAILED])")));
        };
        QBLoginWindowController controller(deps);
        QWidget* window = controller.window();
        window->resize(c.size);
        window->show();
        ASSERT_TRUE(QBTest::waitUntil([&] { return window->windowHandle()->isExposed(); }));
        QBLoginViewController* page = controller.containerViewController()->loginViewController();
        page->accountTextField()->setText(QStringLiteral("zhang.san@example.com"));
        page->passwordTextField()->setText(QStringLiteral("secret"));
        if (c.failure) {
            page->clickLogin();
            ASSERT_TRUE(QBTest::waitUntil([&] { return page->loginButton()->isEnabled(); }));
        }
        QApplication::processEvents();
        EXPECT_EQ(window->size(), c.size);
        for (const QWidget* control :
             {static_cast<const QWidget*>(page->accountTextField()),
              static_cast<const QWidget*>(page->passwordTextField()),
              static_cast<const QWidget*>(page->loginButton()),
              static_cast<const QWidget*>(page->remenberPasswordButton()),
              static_cast<const QWidget*>(page->autoLoginButton()),
              static_cast<const QWidget*>(controller.containerViewController()->titleLabel())}) {
            EXPECT_TRUE(insideWindow(control, window)) << control->metaObject()->className();
        }
        // The window's own buttons never cover the title.
        const QWidget* title = controller.containerViewController()->titleLabel();
        const QRect titleRect(title->mapTo(window, QPoint(0, 0)), title->size());
        for (const Qt::Edge side : {Qt::LeftEdge, Qt::RightEdge}) {
            EXPECT_FALSE(
                titleRect.intersects(static_cast<QBBaseWindow*>(window)->buttonArea(side)));
        }
        // Both switches show their whole title.
        for (const QWidget* box : {static_cast<const QWidget*>(page->remenberPasswordButton()),
                                   static_cast<const QWidget*>(page->autoLoginButton())}) {
            EXPECT_GE(box->width(), box->sizeHint().width()) << qPrintable(language);
        }
        if (c.failure) {
            EXPECT_GE(page->errorView()->height(), QBLoginErrorView::kTwoLineHeight);
            // The strip is as high as its wrapped texts.
            EXPECT_GE(page->errorView()->height(),
                      page->errorView()->layout()->heightForWidth(page->errorView()->width()));
            EXPECT_TRUE(insideWindow(page->errorView(), window));
        }
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
        QBTest::saveSnapshot(window, QStringLiteral("login-%1-%2x%3%4")
                                         .arg(language)
                                         .arg(c.size.width())
                                         .arg(c.size.height())
                                         .arg(c.failure ? QStringLiteral("-failure") : QString()));
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}

// The window's buttons on the right, on the left or on both sides, in the light and the dark
// desktop palette: the title keeps to a free corner, also when the layout changes while the
// window shows.
TEST(QBLoginWindowSnapshotTest, TitleKeepsClearOfTheWindowButtonsOnEitherSide) {
    QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    dark.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xE8));
    struct Case {
        const char* name;
        const char* layout;
        QSize size;
        // The title's corner: true on the left.
        bool titleLeft;
    };
    const Case cases[] = {
        {"right", "appmenu:minimize,maximize,close", {280, 400}, true},
        {"left", "close,minimize,maximize:", {280, 400}, false},
        {"close-only", "menu:close", {280, 400}, true},
        {"both", "close:minimize,maximize", {360, 480}, true},
    };
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : light);
        for (const Case& c : cases) {
            SCOPED_TRACE(qPrintable(
                QStringLiteral("%1 %2").arg(QLatin1String(c.name), isDark ? "dark" : "light")));
            QBLoginTestInstallation home(QStringLiteral("login-buttons"));
            QBLoginContainerViewController::Dependencies deps;
            deps.loginPage = home.pageDependencies();
            QBLoginWindowController controller(deps);
            auto* window = static_cast<QBBaseWindow*>(controller.window());
            // Shown with another layout first: the title moves when the buttons do.
            window->setButtonLayout(*QBWindowButtonLayout::parse(QStringLiteral("close:minimize")));
            window->resize(c.size);
            window->show();
            ASSERT_TRUE(QBTest::waitUntil([&] { return window->windowHandle()->isExposed(); }));
            window->setButtonLayout(*QBWindowButtonLayout::parse(QString::fromLatin1(c.layout)));
            QApplication::processEvents();
            const QWidget* title = controller.containerViewController()->titleLabel();
            const QRect titleRect(title->mapTo(window, QPoint(0, 0)), title->size());
            EXPECT_TRUE(window->rect().contains(titleRect));
            EXPECT_EQ(titleRect.center().x() < window->width() / 2, c.titleLeft);
            for (const Qt::Edge side : {Qt::LeftEdge, Qt::RightEdge}) {
                EXPECT_FALSE(titleRect.intersects(window->buttonArea(side)));
            }
            // The page is white in both palettes: the buttons' glyphs are dark on it.
            ASSERT_TRUE(QBTest::waitUntil(
                [&] { return window->closeButton()->backdrop().lightness() > 200; }));
            QBTest::saveSnapshot(
                window, QStringLiteral("login-buttons-%1-%2")
                            .arg(QLatin1String(c.name),
                                 isDark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    QApplication::setPalette(light);
}

// In both languages, with the platform's font and with a CJK one: the title shows its whole line
// (descenders too) and stands on the row of the window's buttons, its middle at theirs.
TEST(QBLoginWindowSnapshotTest, TheTitleStandsOnTheRowOfTheWindowButtons) {
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        ShownLoginWindow shown(QStringLiteral("login-title"),
                               QStringLiteral("close,minimize,maximize:"));
        ASSERT_TRUE(shown.exposed);
        QBBaseWindow* window = shown.window;
        QApplication::processEvents();
        const QBLabel* title = shown.controller->containerViewController()->titleLabel();
        EXPECT_GE(title->height(), QFontMetrics(title->font()).height());
        const QRect titleRect(title->mapTo(window, QPoint(0, 0)), title->size());
        const QRect buttons = window->buttonArea(Qt::LeftEdge);
        ASSERT_FALSE(buttons.isEmpty());
        const QWidget* close = window->closeButton();
        const QRect closeRect(close->mapTo(window, QPoint(0, 0)), close->size());
        EXPECT_NEAR(titleRect.center().y(), closeRect.center().y(), 1);
        EXPECT_FALSE(titleRect.intersects(buttons));
        QBTest::saveSnapshot(window, QStringLiteral("login-title-%1").arg(run.name()));
    });
}

// The login window has one size: neither its own buttons, nor a double click on its title
// area, nor the window manager (through the window's hints) maximize it.
TEST(QBLoginWindowSnapshotTest, OffersNoMaximize) {
    ShownLoginWindow shown(QStringLiteral("login-maximize"),
                           QStringLiteral(":minimize,maximize,close"));
    ASSERT_TRUE(shown.exposed);
    QBBaseWindow* window = shown.window;
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window->canMaximize());
    // What the window manager is told: everything but maximizing.
    using Function = QBWindowManagerHints::Function;
    EXPECT_EQ(QBWindowManagerHints::functionsOf(*window),
              Function::Move | Function::Resize | Function::Minimize | Function::Close);
    EXPECT_FALSE(window->maximizeButton()->isVisible());
    EXPECT_TRUE(window->minimizeButton()->isVisible());
    EXPECT_TRUE(window->closeButton()->isVisible());
    QTest::mouseDClick(window->contentView(), Qt::LeftButton, {}, QPoint(60, 8));
    QApplication::processEvents();
    EXPECT_FALSE(window->isMaximized());
}
