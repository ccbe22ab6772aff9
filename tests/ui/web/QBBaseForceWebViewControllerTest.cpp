/*
 * Drives a QBBaseForceWebViewController against a small server on the local machine and checks
 * which page its pane ends on, which addresses reach the injected opener and when the spinner
 * shows. SetUp hands each fixture test a shown pane with the start page loaded and "logout" as the
 * keyword; the tests then navigate, click, or hide and show the pane. The outcome is read from the
 * web view's address, the server's request log and the opened list. The two tables of address
 * rules call static functions and need no page.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "QBLocalWebServer.h"
#include "foundation/QBString.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBIndicator.h"
#include "ui/web/QBBaseForceWebViewController.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

// The %53 in the first link decodes to S, so the link reads attachmentServlet only once decoded.
// The mailto link carries the same word in its query but has no web scheme.
const QByteArray kStartPage =
    "<html><body><p>start</p>"
    "<a id='attachment' href='/files/attachment%53ervlet?id=7'>attachment</a>"
    "<a id='mailto' href='mailto:someone@example.com?x=attachmentServlet'>mail</a>"
    "<a id='blank' target='_blank' href='/popup?from=link'>new window</a>"
    "</body></html>";

// isVisibleTo(pane) asks whether the indicator would show if the pane did, so the count also holds
// while the pane itself is hidden.
int indicatorsIn(QWidget* pane) {
    int count = 0;
    for (QBIndicator* indicator : pane->findChildren<QBIndicator*>()) {
        count += indicator->isVisibleTo(pane) ? 1 : 0;
    }
    return count;
}

class QBBaseForceWebViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is known only after listen(), and every server.url() below depends on it.
        ASSERT_TRUE(server.listen());
        server.addPage(QStringLiteral("/start"), kStartPage);
        // "/signout" does not hold the keyword itself; only the address reached through the
        // redirect does.
        server.addRedirect(QStringLiteral("/signout"), QStringLiteral("/account/logout/done"));
        server.addPage(QStringLiteral("/account/logout/done"), "<html><body>bye</body></html>");
        // Differs from the page above only in case, for the test that the keyword "logout" must
        // not match "LOGOUT".
        server.addPage(QStringLiteral("/account/LOGOUT/done"), "<html><body>BYE</body></html>");
        server.addPage(QStringLiteral("/popup"), "<html><body>popup</body></html>");

        controller = std::make_unique<QBBaseForceWebViewController>();
        // Addresses meant for the browser are collected here, so a test can count and compare them
        // and no browser starts.
        controller->setOpenUrl([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        controller->setForceReloadKeywords({QStringLiteral("logout")});
        pane = controller->view();
        pane->resize(400, 300);
        pane->show();
        controller->loadUrl(server.url(QStringLiteral("/start")));
        ASSERT_TRUE(waitForPage(QStringLiteral("/start")));
    }

    // The address alone is not enough, since it can change before loading ends. The script
    // question in loaded() comes last, asked only once the address fits and the spinner is gone.
    bool waitForPage(const QString& path) {
        QWebEngineView* web = controller->webView();
        return QBTest::waitUntil(
            [&] { return web->url().path() == path && indicatorsIn(pane) == 0 && loaded(); },
            kDeadline);
    }

    // The shown page has finished loading (its document is complete).
    bool loaded() {
        bool complete = false;
        // The script result arrives later through the event loop. A separate flag is needed
        // because a page still loading also answers, with complete left false.
        bool answered = false;
        controller->webView()->page()->runJavaScript(
            QStringLiteral("document.readyState"), [&](const QVariant& state) {
                complete = state.toString() == QLatin1String("complete");
                answered = true;
            });
        QBTest::waitUntil([&] { return answered; }, kDeadline);
        return complete;
    }

    void runScript(const QString& script) { controller->webView()->page()->runJavaScript(script); }

    // Compares only the part before the query: "/popup?from=link" counts for "/popup". The log
    // keeps targets as sent, so an encoded and a decoded spelling count separately.
    int requestsFor(const QString& path) const {
        int count = 0;
        for (const QString& request : server.requests()) {
            count += request.section(QLatin1Char('?'), 0, 0) == path ? 1 : 0;
        }
        return count;
    }

    QBLocalWebServer server;
    // Declared after the server and so destroyed before it: the web view goes while its server
    // still exists.
    std::unique_ptr<QBBaseForceWebViewController> controller;
    QWidget* pane = nullptr;
    QList<QUrl> opened;
};

// The first address lacks "startpage", so the second keyword matches. The second address holds
// both and yields "startpage". A different case, a partial keyword, an empty list or an empty
// address gives no match.
TEST(QBBaseForceWebViewControllerRules, FirstKeywordTheAddressHolds) {
    const struct {
        const char* address;
        QStringList keywords;
        const char* match;  // null: no reload
    } cases[] = {
        {"https://oa.example.com/x/logout?a=1", {"startpage", "logout"}, "logout"},
        {"https://oa.example.com/startpage/logout", {"startpage", "logout"}, "startpage"},
        {"https://oa.example.com/Logout", {"logout"}, nullptr},
        {"https://mail.example.com/accounts/login?next=1",
         {"/accounts/login", "logout"},
         "/accounts/login"},
        {"https://mail.example.com/accounts", {"/accounts/login"}, nullptr},
        {"https://mail.example.com/logout", {}, nullptr},
        {"", {"logout"}, nullptr},
    };
    for (const auto& c : cases) {
        const QString match = QBBaseForceWebViewController::matchingKeyword(
            QString::fromLatin1(c.address), c.keywords);
        // QString compares null and empty as equal, so either passes as "no match".
        EXPECT_EQ(match, c.match ? QString::fromLatin1(c.match) : QString()) << c.address;
    }
}

// The two answers are independent: the ftp and javascript rows are attachments without being web
// addresses. The word counts anywhere in the decoded address, query included (%61 is a), but a
// lower-case s in "servlet" does not match.
TEST(QBBaseForceWebViewControllerRules, AttachmentsAndExternalAddresses) {
    const struct {
        const char* url;
        bool attachment;
        bool external;
    } cases[] = {
        {"https://mail.example.com/attachmentServlet?id=1", true, true},
        {"http://mail.example.com/attachment%53ervlet?id=1", true, true},
        {"https://mail.example.com/x?next=%61ttachmentServlet", true, true},
        {"https://mail.example.com/attachmentservlet", false, true},
        {"https://mail.example.com/attachment", false, true},
        {"ftp://files.example.com/attachmentServlet", true, false},
        {"javascript:alert('attachmentServlet')", true, false},
        {"file:///etc/passwd", false, false},
    };
    for (const auto& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(QBBaseForceWebViewController::isAttachmentUrl(url), c.attachment) << c.url;
        EXPECT_EQ(QBString::isWebAddress(url), c.external) << c.url;
    }
}

TEST_F(QBBaseForceWebViewControllerTest, ALogoutPageGivesWayToTheStartWhenThePaneIsShownAgain) {
    controller->webView()->load(server.url(QStringLiteral("/signout")));
    ASSERT_TRUE(waitForPage(QStringLiteral("/account/logout/done")));
    // Counted after the logout page has settled, so the later difference covers only the reload
    // caused by showing the pane.
    const int startLoads = requestsFor(QStringLiteral("/start"));

    pane->hide();
    // Hiding alone must not navigate; the return to the start belongs to the next show.
    EXPECT_EQ(controller->webView()->url().path(), QStringLiteral("/account/logout/done"));
    pane->show();
    ASSERT_TRUE(waitForPage(QStringLiteral("/start")));
    EXPECT_EQ(requestsFor(QStringLiteral("/start")), startLoads + 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QBBaseForceWebViewControllerTest, ALogoutPageGivesWayToTheStartWhenAWindowBecomesKey) {
    controller->webView()->load(server.url(QStringLiteral("/signout")));
    ASSERT_TRUE(waitForPage(QStringLiteral("/account/logout/done")));

    // The pane is neither hidden nor shown in this test, which leaves the window activation as the
    // trigger.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return QGuiApplication::focusWindow() != nullptr; }));
    ASSERT_TRUE(waitForPage(QStringLiteral("/start")));
}

TEST_F(QBBaseForceWebViewControllerTest, KeywordsAreCaseSensitive) {
    controller->webView()->load(server.url(QStringLiteral("/account/LOGOUT/done")));
    ASSERT_TRUE(waitForPage(QStringLiteral("/account/LOGOUT/done")));
    const int startLoads = requestsFor(QStringLiteral("/start"));
    // The check is run directly first, then through hiding and showing; neither may request the
    // start page.
    controller->shouldReloadUrlIfNeed();
    pane->hide();
    pane->show();
    QApplication::processEvents();
    EXPECT_EQ(controller->webView()->url().path(), QStringLiteral("/account/LOGOUT/done"));
    EXPECT_EQ(requestsFor(QStringLiteral("/start")), startLoads);
}

TEST_F(QBBaseForceWebViewControllerTest, AnEncodedAttachmentLinkOpensInTheBrowserAndThePaneStays) {
    runScript(QStringLiteral("document.getElementById('attachment').click();"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return !opened.isEmpty(); }, kDeadline));
    ASSERT_EQ(opened.size(), 1);
    // The expected path passes through QUrl too, so both sides get the same handling of %53.
    EXPECT_EQ(opened[0].path(QUrl::FullyEncoded),
              server.url(QStringLiteral("/files/attachment%53ervlet")).path(QUrl::FullyEncoded));
    EXPECT_EQ(opened[0].query(), QStringLiteral("id=7"));
    // Either spelling might be sent, so both are counted to prove that the server was never asked
    // for the file.
    EXPECT_EQ(requestsFor(QStringLiteral("/files/attachmentServlet")) +
                  requestsFor(QStringLiteral("/files/attachment%53ervlet")),
              0);
    EXPECT_EQ(controller->webView()->url().path(), QStringLiteral("/start"));
    EXPECT_EQ(indicatorsIn(pane), 0);
}

// The address holds attachmentServlet but is not a web address, so neither the opener nor the pane
// may take it.
TEST_F(QBBaseForceWebViewControllerTest, AnAttachmentLinkThatIsNoWebAddressIsDropped) {
    runScript(QStringLiteral("document.getElementById('mailto').click();"));
    // The page answers a script only after it handled the click.
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(controller->webView()->url().path(), QStringLiteral("/start"));
}

TEST_F(QBBaseForceWebViewControllerTest, PagesThatWantANewWindowOpenInTheBrowser) {
    const struct {
        const char* script;
        const char* query;
    } cases[] = {
        {"document.getElementById('blank').click();", "from=link"},
        {"window.open('/popup?from=script');", "from=script"},
        {"window.open('/popup?from=named', 'mailwindow', 'width=300,height=200');", "from=named"},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that a size of one means one opening per script. The pane stays
        // on the start page, which lets the next script run there.
        opened.clear();
        runScript(QString::fromLatin1(c.script));
        ASSERT_TRUE(QBTest::waitUntil([&] { return !opened.isEmpty(); }, kDeadline)) << c.script;
        ASSERT_EQ(opened.size(), 1) << c.script;
        EXPECT_EQ(opened[0], server.url(QStringLiteral("/popup?") + QLatin1String(c.query)));
        EXPECT_EQ(controller->webView()->url().path(), QStringLiteral("/start"));
    }
    // No window of the application loaded the page.
    EXPECT_EQ(requestsFor(QStringLiteral("/popup")), 0);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(
                  windows.begin(), windows.end(),
                  [](QWidget* w) { return w->isVisible() && qobject_cast<QWebEngineView*>(w); }),
              0);
}

TEST_F(QBBaseForceWebViewControllerTest, TwoLoadsShowOneSpinnerUntilThePageArrives) {
    controller->shouldLoadUrl();
    controller->shouldLoadUrl();
    // Checked before the event loop runs again, while the load is still pending.
    EXPECT_EQ(indicatorsIn(pane), 1);
    EXPECT_TRUE(controller->indicator()->isAnimating());
    // The address is already "/start", so this wait really ends with the spinner's removal and the
    // complete document.
    ASSERT_TRUE(waitForPage(QStringLiteral("/start")));
    EXPECT_FALSE(controller->indicator()->isAnimating());
    EXPECT_FALSE(controller->isIndicatorShown());
}

TEST_F(QBBaseForceWebViewControllerTest, AFailedLoadTakesTheSpinnerAway) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();  // nothing listens there now: the connection is refused
    controller->loadUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(port)));
    EXPECT_EQ(indicatorsIn(pane), 1);
    // Waits on the spinner alone, because the requested page never arrives.
    ASSERT_TRUE(QBTest::waitUntil([&] { return indicatorsIn(pane) == 0; }, kDeadline));
    EXPECT_FALSE(controller->indicator()->isAnimating());
}

}  // namespace
