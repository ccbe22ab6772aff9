/*
 * Tests the page that waits for a new mailbox to be verified, with its verify and resend links and
 * its button to the web mail. The fixture stores one account with status 0, seeds the server to
 * match and replaces the page's alert, URL opener and completion block with recorders. A test then
 * calls the page directly or sends it mouse, key or accessibility actions, waits for an alert or a
 * completion, and compares the server's request log and the stored status. The last test puts the
 * real HUD back to see it over the page.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <memory>
#include <vector>

#include "accounts/AccountTestInstallation.h"
#include "accounts/QBAccountManager.h"
#include "foundation/QBLocalization.h"
#include "model/accounts/QBAccount.h"
#include "server/QBStackFixture.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBAlertTestSupport.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBLoginVerifyViewController.h"
#include "ui/shell/QBLoginWindowTestSize.h"

namespace {

const QString kMail = QStringLiteral("zhang@acme.com");
const QString kStatusPath = QStringLiteral("user/get_mail_status");
const QString kResendPath = QStringLiteral("user/resend_auth");

// One call of the page's alert function; type is compared with the ZRHudAlert constants.
struct ShownAlert {
    int type = 0;
    QString message;
};

class QBLoginVerifyViewControllerTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        previousLanguage = QBLocalization::shared().language();
        QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
        installation = std::make_unique<QBTestInstallation>(QStringLiteral("verify-page"));
        manager = installation->manager();
        manager->setServer(api.get());
        account = std::make_shared<QBAccount>();
        account->setEmail(kMail);
        account->setPassword(QStringLiteral("pw"));
        // A failed ASSERT leaves SetUp before the page exists, which TearDown tolerates because
        // resetting an empty pointer does nothing.
        ASSERT_TRUE(manager->insertAccount(account));
        // The server starts with the mailbox at status 0, so a plain verify ends in an alert.
        // Tests that want success seed status 1 themselves.
        seedStack(QJsonObject{{"mailboxes", QJsonObject{{kMail, QJsonObject{{"status", 0}}}}}});

        page = std::make_unique<QBLoginVerifyViewController>();
        page->setAccountManager(manager.get());
        // The recorder takes the place of the HUD, so tests can count alerts without a popup
        // covering the page. The callbacks capture the fixture, and TearDown destroys the page
        // while the fixture is still there.
        page->setAlert([this](QWidget*, int type, const QString& message) {
            alerts.push_back({type, message});
        });
        page->setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        page->setMail(kMail);
        page->setAuthCompleteBlock([this] {
            ++completions;
            // What the table holds when the container is told.
            storedStatusAtCompletion = installation->manager()->accountWithEmail(kMail)->status();
        });
    }

    // The page goes first, while the manager, the server connection and the recorders its
    // callbacks use are still alive.
    void TearDown() override {
        page.reset();
        QBLocalization::shared().setLanguage(previousLanguage);
        QBStackFixture::TearDown();
    }

    quint64 storedStatus() const {
        return installation->manager()->accountWithEmail(kMail)->status();
    }

    // The count is a total since alerts was last cleared, so a second alert in the same test is
    // awaited with 2, not 1.
    bool waitAlerts(size_t count) {
        return QBTest::waitUntil([&] { return alerts.size() >= count; }, kCallDeadline);
    }

    // The page in a window of the login window's size, on screen.
    std::unique_ptr<QWidget> showPage() {
        auto window = std::make_unique<QWidget>();
        window->resize(kLoginWindowSize);
        window->setStyleSheet(QStringLiteral("background: white;"));
        page->view()->setParent(window.get());
        page->view()->setGeometry(QRect(QPoint(0, 0), kLoginWindowSize));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // A point inside the link of a link view (on its last character).
    static QPoint linkPoint(QBTextView* view) {
        // From the end of the text one step left puts the cursor in front of the last character.
        // Its cursor rectangle is the thin line at that character's left edge, so two pixels to
        // the right land inside the character. The result is in viewport coordinates.
        QTextCursor cursor(view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::Left);
        const QRect rect = view->cursorRect(cursor);
        return rect.center() + QPoint(2, 0);
    }

    QString previousLanguage;
    std::unique_ptr<QBTestInstallation> installation;
    std::unique_ptr<QBAccountManager> manager;
    std::shared_ptr<QBAccount> account;
    std::unique_ptr<QBLoginVerifyViewController> page;
    std::vector<ShownAlert> alerts;
    QList<QUrl> opened;
    int completions = 0;
    quint64 storedStatusAtCompletion = 0;
};

TEST_F(QBLoginVerifyViewControllerTest, AVerifiedMailboxIsStoredBeforeTheContainerIsTold) {
    seedStack(QJsonObject{{"mailboxes", QJsonObject{{kMail, QJsonObject{{"status", 1}}}}}});
    // SetUp seeded status 0, so the verified value can only come from this request.
    page->verify();
    ASSERT_TRUE(QBTest::waitUntil([&] { return completions == 1; }, kCallDeadline));
    EXPECT_EQ(storedStatusAtCompletion, QBAccount::kStatusVerified);
    EXPECT_EQ(storedStatus(), QBAccount::kStatusVerified);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(lastRequest(kStatusPath)["keys"].toObject()["e"].toString(), kMail);
}

TEST_F(QBLoginVerifyViewControllerTest, AnyOtherStatusOrAFailedRequestShowsAuthFailed) {
    struct Case {
        const char* label;
        const char* body;  // null: the server answers HTTP 500
        bool verified;
    };
    // Only a status that reads as 1 verifies, whether sent as a number or as the text "1". A
    // status that is absent, not numeric or 2 ends exactly as an HTTP error does.
    const Case cases[] = {
        {"status 0", R"({"result": true, "status": 0})", false},
        {"no status", R"({"result": true})", false},
        {"a text that is no number", R"({"result": true, "status": "abc"})", false},
        {"status 2", R"({"result": true, "status": 2})", false},
        {"server error", nullptr, false},
        {"a numeric text", R"({"result": true, "status": "1"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A scripted reply stays in force until it is cleared, so without this the reply of one
        // row could answer the next.
        clearBehaviors();
        alerts.clear();
        completions = 0;
        // Each row starts from a stored status of 0, so the checks at the end of the loop body
        // speak about this row alone.
        account->setStatus(0);
        ASSERT_TRUE(manager->updateAccount(account));
        if (c.body) {
            replyWith(kStatusPath, c.body);
        } else {
            addBehavior(QJsonObject{{"path", kStatusPath}, {"mode", "fail"}, {"status", 500}});
        }
        page->verify();
        if (c.verified) {
            ASSERT_TRUE(QBTest::waitUntil([&] { return completions == 1; }, kCallDeadline));
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(storedStatus(), QBAccount::kStatusVerified);
            continue;
        }
        // The alert marks the end of the request; only after it do the checks for no completion
        // and an unchanged status mean anything.
        ASSERT_TRUE(waitAlerts(1));
        EXPECT_EQ(alerts[0].type, ZRHudAlert::kTypeError);
        EXPECT_EQ(alerts[0].message, QBLocalized(QStringLiteral("AuthFailed")));
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(storedStatus(), 0u);
    }
}

// The page does not merge or block a second press while the first is pending: two requests go out
// and each verified reply calls the completion block.
TEST_F(QBLoginVerifyViewControllerTest, TwoQuickPressesAskTwiceAndReportEachVerifiedReply) {
    seedStack(QJsonObject{{"mailboxes", QJsonObject{{kMail, QJsonObject{{"status", 1}}}}}});
    page->verify();
    page->verify();
    ASSERT_TRUE(QBTest::waitUntil([&] { return completions == 2; }, kCallDeadline));
    EXPECT_EQ(requests(kStatusPath).size(), 2);
    EXPECT_EQ(storedStatus(), QBAccount::kStatusVerified);
}

TEST_F(QBLoginVerifyViewControllerTest, AVerifiedReplyWithoutAStoredAccountStillTellsTheContainer) {
    // The server knows this mailbox, but no account with the address was inserted. There is no row
    // to mark, and the test checks that none is created and that the row of the other address
    // keeps status 0.
    seedStack(QJsonObject{{"mailboxes", QJsonObject{{"li@acme.com", QJsonObject{{"status", 1}}}}}});
    page->setMail(QStringLiteral("li@acme.com"));
    page->setAuthCompleteBlock([this] { ++completions; });
    page->verify();
    ASSERT_TRUE(QBTest::waitUntil([&] { return completions == 1; }, kCallDeadline));
    EXPECT_FALSE(manager->accountWithEmail(QStringLiteral("li@acme.com")));
    EXPECT_EQ(storedStatus(), 0u);
}

TEST_F(QBLoginVerifyViewControllerTest, ResendReportsSentOrNotSent) {
    page->resend();
    ASSERT_TRUE(waitAlerts(1));
    EXPECT_EQ(alerts[0].type, ZRHudAlert::kTypeSuccess);
    EXPECT_EQ(alerts[0].message, QBLocalized(QStringLiteral("MailSentSuccessfully")));
    // The server's own count shows that a mail was sent, so the success alert is not taken on
    // trust. It is read before the scripted failure below.
    const QJsonObject state =
        stack->control(QStringLiteral("state"), {}, false)["state"].toObject();
    EXPECT_EQ(state["mailboxes"].toObject()[kMail].toObject()["auth_mails_sent"].toInt(), 1);

    addBehavior(QJsonObject{{"path", kResendPath}, {"mode", "fail"}, {"status", 500}});
    page->resend();
    // The first alert is still in the list, so the failure is the second entry, at index 1.
    ASSERT_TRUE(waitAlerts(2));
    EXPECT_EQ(alerts[1].type, ZRHudAlert::kTypeError);
    EXPECT_EQ(alerts[1].message, QBLocalized(QStringLiteral("MailFailedToSend")));
    EXPECT_EQ(completions, 0);
}

TEST_F(QBLoginVerifyViewControllerTest, LinksRunTheirActionAndOtherValuesAreLeftToTheView) {
    struct Case {
        QVariant link;
        bool handled;
        const char* path;  // the request the link makes, if any
    };
    // The type of the value decides first: any text is handled, even one with no action, such as
    // "Other". A number or a QUrl is declined, although that URL holds the same word as the first
    // row.
    const Case cases[] = {
        {QStringLiteral("Verify"), true, "user/get_mail_status"},
        {QStringLiteral("Resend"), true, "user/resend_auth"},
        {QStringLiteral("Other"), true, nullptr},
        {QVariant(7), false, nullptr},
        {QVariant(QUrl(QStringLiteral("Verify"))), false, nullptr},
    };
    // Called for its effect alone: this test shows no window, and nothing else here asks for the
    // view before its text view is used.
    page->view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toString().toStdString());
        // Emptying the request log per row lets the last check expect exactly one request, or
        // none.
        stack->control(QStringLiteral("requests/clear"));
        alerts.clear();
        EXPECT_EQ(page->textViewClickedOnLink(page->verifyTextView(), c.link, 0), c.handled);
        if (c.path) {
            // With the mailbox at status 0 both links end in one alert, an error for Verify and a
            // success for Resend, so one wait fits both rows.
            ASSERT_TRUE(waitAlerts(1));
            EXPECT_EQ(lastRequest()["path"].toString().toStdString(), c.path);
        }
        EXPECT_EQ(requests().size(), c.path ? 1 : 0);
    }
}

TEST_F(QBLoginVerifyViewControllerTest, ClickingTheLinksInTheShownPageAsksTheServer) {
    const auto window = showPage();
    // A text view takes its mouse events through the viewport, and linkPoint answers in the same
    // coordinates.
    QTest::mouseClick(page->resendTextView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      linkPoint(page->resendTextView()));
    ASSERT_TRUE(waitAlerts(1));
    EXPECT_EQ(lastRequest()["path"].toString(), kResendPath);

    // From here the mailbox counts as verified, so the next click is awaited as a completion
    // instead of an alert.
    seedStack(QJsonObject{{"mailboxes", QJsonObject{{kMail, QJsonObject{{"status", 1}}}}}});
    QTest::mouseClick(page->verifyTextView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      linkPoint(page->verifyTextView()));
    ASSERT_TRUE(QBTest::waitUntil([&] { return completions == 1; }, kCallDeadline));

    // The sentence before the link is no link.
    QTest::mouseClick(page->verifyTextView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(2, 4));
    // This lets pending events run, so a request caused by the click would have a chance to start.
    // The one counted below is from the link click before it.
    QTest::qWait(0);
    EXPECT_EQ(requests(kStatusPath).size(), 1);
}

// What a screen reader finds under the node: the shown node of that role and name, or null.
QAccessibleInterface* findAccessible(QAccessibleInterface* node, QAccessible::Role role,
                                     const QString& name) {
    // An invisible node ends the search for its whole subtree. The null check also covers children
    // for which child() has no interface.
    if (node == nullptr || node->state().invisible) {
        return nullptr;
    }
    if (node->role() == role && node->text(QAccessible::Name) == name) {
        return node;
    }
    // The search goes depth first and stops at the first match, so with two nodes of the same role
    // and name the earlier one is returned.
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* found = findAccessible(node->child(i), role, name)) {
            return found;
        }
    }
    return nullptr;
}

TEST_F(QBLoginVerifyViewControllerTest, TheLinksAreReachedAndPressedOverAccessibilityAndKeys) {
    const auto window = showPage();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* titleKey;
        QBTextView* text;
        QString path;
    };
    // The rows hold pointers to the page's text views, so the table is built after showPage has
    // brought them up.
    const Case cases[] = {
        {"ResendMail", page->resendTextView(), kResendPath},
        {"IHaveCertified", page->verifyTextView(), kStatusPath},
    };
    // Alerts are not cleared in this test, so the target grows: 1 and 2 in the loop, then 3 after
    // the Space key.
    size_t expectedAlerts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleKey);
        const QString title = QBLocalized(QString::fromLatin1(c.titleKey));
        QAccessibleInterface* link = findAccessible(root, QAccessible::Button, title);
        ASSERT_NE(link, nullptr) << QBTest::describeAccessibleTree(window.get()).toStdString();
        ASSERT_NE(link->actionInterface(), nullptr);
        EXPECT_TRUE(link->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        // It lies over the link's text.
        const QRect over = link->rect();
        // The accessible rectangle is in screen coordinates, so the point inside the text is
        // mapped to the screen before the two are compared. Two pixels of slack on each side
        // absorb rounding.
        const QPoint linkAt = c.text->viewport()->mapToGlobal(linkPoint(c.text));
        EXPECT_TRUE(over.adjusted(-2, -2, 2, 2).contains(linkAt))
            << over.x() << "," << over.y() << " " << over.width() << "x" << over.height();
        stack->control(QStringLiteral("requests/clear"));
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(waitAlerts(++expectedAlerts));
        EXPECT_EQ(lastRequest()["path"].toString(), c.path);
    }
    // Tab reaches each link from the button before them; Space presses it.
    page->loginButton()->setFocus();
    // Keyboard focus is reported only for the active window, so the window is activated and
    // awaited first, and focus is then set again on the starting button.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    page->loginButton()->setFocus();
    QTest::keyClick(page->loginButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->verifyLinkButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->resendLinkButton());
    stack->control(QStringLiteral("requests/clear"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitAlerts(++expectedAlerts));
    EXPECT_EQ(lastRequest()["path"].toString(), kResendPath);
    QBTest::saveSnapshot(window.get(), QStringLiteral("login-verify-link-focused"));
}

TEST_F(QBLoginVerifyViewControllerTest, TheButtonOpensTheWebMailOfTheWholeDomain) {
    const struct {
        const char* mail;
        const char* url;
    } cases[] = {
        {"zhang@acme.com", "http://mail.acme.com"},
        {"li@corp.acme.com.cn", "http://mail.corp.acme.com.cn"},
        {"odd@name@acme.com", "http://mail.acme.com"},
    };
    const auto window = showPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mail);
        opened.clear();
        page->setMail(QString::fromUtf8(c.mail));
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        // The opener is called within the click itself, so no wait is needed.
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].toString().toStdString(), c.url);
    }
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(QBLoginVerifyViewControllerTest, ThePageIsLaidOutFromTheMeasuredTexts) {
    const auto window = showPage();
    // The page keeps a margin of 30 on the left and on the right.
    const int w = kLoginWindowSize.width() - 60;
    EXPECT_EQ(page->titleTextView()->toPlainText(),
              QBLocalized(QStringLiteral("VerifyAlreadySendPleaseCheck")));
    EXPECT_EQ(page->loginButton()->title(), QBLocalized(QStringLiteral("LoginMailAndVerify")));
    EXPECT_EQ(page->verifyTextView()->toPlainText(),
              QString(QBLocalized(QStringLiteral("VerifyNotCompletedAuto")) + QStringLiteral(" ") +
                      QBLocalized(QStringLiteral("IHaveCertified"))));
    EXPECT_EQ(page->resendTextView()->toPlainText(),
              QString(QBLocalized(QStringLiteral("InboxNotReceived")) + QStringLiteral(" ") +
                      QBLocalized(QStringLiteral("ResendMail"))));

    EXPECT_EQ(page->titleTextView()->geometry(), QRect(30, 60, w, 70));
    const int titleHeight = QBLoginVerifyViewController::laidOutHeight(page->titleTextView(), w);
    EXPECT_GT(titleHeight, 0);
    // The title view has a fixed height of 70, but the button follows the measured text. With a
    // text height of 40 the button starts at 60 + 40 + 10 = 110.
    EXPECT_EQ(page->loginButton()->geometry(), QRect(30, 60 + titleHeight + 10, w, 40));
    const QRect verify = page->verifyTextView()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added before the gap of 30. A
    // button from 110 with height 40 has its bottom at 149, and the next view starts at 180.
    EXPECT_EQ(verify.topLeft(), QPoint(30, page->loginButton()->geometry().bottom() + 1 + 30));
    EXPECT_EQ(verify.width(), w);
    // Each link view is as high as its text, so nothing is cut.
    EXPECT_EQ(verify.height(),
              QBLoginVerifyViewController::laidOutHeight(page->verifyTextView(), w));
    // The document height is a fractional number while the widget height is whole, hence the
    // tolerance of one.
    EXPECT_GE(verify.height(), page->verifyTextView()->document()->size().height() - 1);
    const QRect resend = page->resendTextView()->geometry();
    EXPECT_EQ(resend.top(), verify.top() + verify.height() + 30);
    EXPECT_LE(resend.bottom(), kLoginWindowSize.height());
    // Not selectable: the heading; selectable: the link sentences.
    EXPECT_EQ(page->titleTextView()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_TRUE(page->verifyTextView()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // A new width lays the page out again.
    window->resize(500, 480);
    // The view was placed with setGeometry and no layout ties it to the window, so it is resized
    // by hand. The button then takes 500 - 60 = 440.
    page->view()->resize(500, 480);
    EXPECT_EQ(page->loginButton()->width(), 440);
}

TEST_F(QBLoginVerifyViewControllerTest, SnapshotsOfTheWaitingFailedAndSentStates) {
    page->setAlert({});  // the real HUD over the page
    const auto window = showPage();
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("verify-waiting"));

    page->verify();
    // The HUD is one shared object, so both conditions are needed: it is on screen, and what it
    // shows is the outcome of this verify.
    ASSERT_TRUE(QBTest::waitUntil(
        [] { return ZRHudAlert::shared().isShowing() && ZRHudAlert::shared().alertType() == 2; },
        kCallDeadline));
    EXPECT_EQ(ZRHudAlert::shared().messageField()->text(),
              QBLocalized(QStringLiteral("AuthFailed")));
    ASSERT_TRUE(QBAlertTest::waitShown(ZRHudAlert::shared()));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("verify-failed"));

    page->resend();
    // The earlier alert may still be showing, so only the change of type tells that the resend has
    // been answered.
    ASSERT_TRUE(
        QBTest::waitUntil([] { return ZRHudAlert::shared().alertType() == 3; }, kCallDeadline));
    ASSERT_TRUE(QBAlertTest::waitShown(ZRHudAlert::shared()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("verify-sent"));
    // The shared HUD outlives this test's window, so it is taken down before the next test can
    // meet it.
    ZRHudAlert::dismisWindow();
}

}  // namespace
