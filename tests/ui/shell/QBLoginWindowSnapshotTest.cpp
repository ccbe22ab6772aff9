#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QWindow>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextField.h"
#include "ui/kit/QBBaseWindow.h"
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
        EXPECT_FALSE(titleRect.intersects(static_cast<QBBaseWindow*>(window)->buttonArea()));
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
        EXPECT_TRUE(QBTest::accessibleTreeIsNamed(window));
        QBTest::saveSnapshot(window, QStringLiteral("login-%1-%2x%3%4")
                                         .arg(language)
                                         .arg(c.size.width())
                                         .arg(c.size.height())
                                         .arg(c.failure ? QStringLiteral("-failure") : QString()));
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}
