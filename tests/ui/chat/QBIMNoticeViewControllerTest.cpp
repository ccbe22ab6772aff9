// The public-notice list and detail against the local app server: the list as the server
// gives it, live notices, overlapping requests, the unread point, picking and reading a notice,
// faulty replies, the network band, and pictures of both panes in a light and a dark desktop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "foundation/QBDateText.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMConversationManager.h"
#include "model/im/QBPublicNoticeModel.h"
#include "server/QBStackFixture.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMBlankPageViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMNetworkDisconnetedView.h"
#include "ui/chat/QBIMNoticeDetailViewController.h"
#include "ui/chat/QBIMNoticeViewController.h"
#include "ui/chat/QBPublicNoticeCell.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Seeds a local app server with public notices, opens the real list page (and, where needed, the
// detail page) over it, and checks the widgets, the models and the requests the server recorded.
// The fixture lends the page its api, notification center and reachability manager; a test then
// acts by posting a notification, changing the network status or clicking, and waits for the load
// to end. List and detail are joined only by the block a test installs. Replies are bent by adding
// a behavior before the request it is meant for. The last test runs once per desktop palette and
// also saves pictures.
const QString kMe = QStringLiteral("bob@example.com");
const QString kGetNotice = QStringLiteral("chat/get_notice");
const QString kReadNotice = QStringLiteral("chat/read_notice");
// A fixed moment: 2026-03-02 09:30 UTC, in milliseconds.
constexpr double kBaseTs = 1772443800000.0;
// Milliseconds, like the stamps, so kBaseTs - 3 * kHour is 1772443800000 - 10800000 =
// 1772433000000, three hours before the base moment.
constexpr double kHour = 3600.0 * 1000;

// Builds a notice as the server stores it. It carries no read state: that is seeded apart, as a
// list of ids per account, so the same notice can be read or unread.
QJsonObject notice(const QString& id, const QString& subject, double ts,
                   const QString& content = QStringLiteral("text"),
                   const QString& sender = QStringLiteral("行政部")) {
    return QJsonObject{{"_id", id}, {"subject", subject}, {"content", content}, {"sender", sender},
                       {"ts", ts},  {"name", "n"},        {"type", 1},          {"reply", false}};
}

// Keeps the list's order, so one comparison checks which notices are there, how many, and in what
// sequence.
QStringList ids(const QList<std::shared_ptr<QBPublicNoticeModel>>& notices) {
    QStringList out;
    for (const auto& n : notices) {
        out << n->_id();
    }
    return out;
}

class QBIMNoticeViewControllerTest : public QBStackFixture {
protected:
    // A fatal assertion in the base SetUp returns from that function alone, so the failure is
    // asked for here before anything is built on a stack that did not come up.
    void SetUp() override {
        QBStackFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        reachability = std::make_unique<QBReachabilityManager>(false);
        // The status is fed by hand, so a test begins online and changes the network only where it
        // says so.
        reachability->handlePlatformStatus(QBReachabilityManager::kWiFi);
    }

    // The pages go first because they were given raw pointers to the api and the reachability
    // manager; those may go only once no page can use them.
    void TearDown() override {
        page.reset();
        detail.reset();
        reachability.reset();
        QBStackFixture::TearDown();
    }

    // The pointers are borrowed from the fixture, so whatever they point at has to outlive the
    // page built from this environment.
    QBIMNoticeEnvironment environment() {
        QBIMNoticeEnvironment env;
        env.api = api.get();
        env.email = kMe;
        env.notifications = &center;
        env.reachability = reachability.get();
        return env;
    }

    // Seeding adds to what the server holds: a second call with one notice makes a list of two
    // grow to three. Without read ids the read marks are left out of the seed, so marks made
    // earlier stay.
    void seedNotices(const QJsonArray& notices, const QJsonArray& readIds = {}) {
        QJsonObject seed{{"notices", notices}};
        if (!readIds.isEmpty()) {
            seed.insert("notice_reads", QJsonObject{{kMe, readIds}});
        }
        seedStack(seed);
    }

    // The list page, shown, once its first load has ended.
    void open(QSize size = QSize(280, 420)) {
        page = std::make_unique<QBIMNoticeViewController>(environment());
        page->view()->resize(size);
        page->view()->show();
        // GoogleTest's fatal assertions need a function returning void, which is why open() hands
        // back nothing and the page is reached through the fixture.
        ASSERT_TRUE(settled());
    }

    // True when no request is out and the spinner has stopped. An idle page meets this at once, so
    // after a notification a test first waits for a sign of the reload (a row count or a recorded
    // request) and calls this second.
    bool settled() {
        return QBTest::waitUntil(
            [&] { return page->pendingRequests() == 0 && !page->indicator()->isAnimating(); },
            kCallDeadline);
    }

    // The detail is a window of its own here and starts with no notice, which is the state that
    // shows its blank page.
    void openDetail(QSize size = QSize(480, 420)) {
        detail = std::make_unique<QBIMNoticeDetailViewController>();
        detail->view()->resize(size);
        detail->view()->show();
    }

    // The cast gives null when the row has no view or a view of another class, so a wrong row
    // shows up as a null cell.
    QBPublicNoticeCell* cellAt(int row) const {
        return qobject_cast<QBPublicNoticeCell*>(page->tableView()->viewAtRow(row));
    }

    // The press goes to the viewport, where a scroll area gets its mouse events, at the middle of
    // the row's rectangle. This takes the path of a user's click instead of calling the selection
    // code.
    void clickRow(int row) {
        QWidget* viewport = page->tableView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, page->tableView()->rectOfRow(row).center());
    }

    // Members are destroyed in reverse order, so with the center declared first it still exists
    // while the pages go, even if TearDown did not get to them.
    QBNotificationCenter center;
    std::unique_ptr<QBReachabilityManager> reachability;
    std::unique_ptr<QBIMNoticeViewController> page;
    std::unique_ptr<QBIMNoticeDetailViewController> detail;
};

TEST_F(QBIMNoticeViewControllerTest, TheListIsTheServersFirstPageInItsOrder) {
    // With a page size of 3 and four notices seeded, the oldest, n1, has to fall off the first
    // page.
    seedStack(QJsonObject{{"settings", QJsonObject{{"notice_page_size", 3}}}});
    // Seeded oldest first and expected newest first, so the order checked below cannot simply be
    // the order of seeding.
    seedNotices({notice("n1", "最早的公告", kBaseTs - 3 * kHour),
                 notice("n2", "Second", kBaseTs - 2 * kHour),
                 notice("n3", "第三条", kBaseTs - kHour), notice("n4", "Newest", kBaseTs)});
    open();
    EXPECT_EQ(ids(page->dataArray()), (QStringList{"n4", "n3", "n2"}));
    EXPECT_EQ(page->tableView()->numberOfRows(), 3);
    EXPECT_EQ(page->skip(), 0);
    // One request, for the first page, of this account, by the device's keys.
    const QJsonArray sent = requests(kGetNotice);
    // Building, sizing and showing the page together cause one load, not one for each step.
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject keys = sent[0].toObject()["keys"].toObject();
    EXPECT_EQ(keys["skip"].toString(), QStringLiteral("0"));
    EXPECT_EQ(keys["e"].toString(), kMe);
    EXPECT_TRUE(sent[0].toObject()["problems"].toArray().isEmpty());

    QBPublicNoticeCell* first = cellAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->subjectLab()->text(), QStringLiteral("Newest"));
    EXPECT_EQ(first->senderLab()->text(), QStringLiteral("行政部"));
    // The stamp is in milliseconds.
    EXPECT_EQ(first->timeLab()->text(),
              QBDateText::minuteDescription(
                  QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(kBaseTs)).toLocalTime()));
    EXPECT_EQ(page->tableView()->rectOfRow(1).height(), QBIMNoticeViewController::kRowHeight);
    EXPECT_EQ(page->topView()->title(), QBLocalized(QStringLiteral("PublicNotice")));
    EXPECT_FALSE(page->topView()->backBtn()->isVisible());
    EXPECT_FALSE(page->isEmptyStateShown());
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page->view()));
}

TEST_F(QBIMNoticeViewControllerTest, TheRedPointShowsWhileANoticeIsUnread) {
    // The read notice is the newer one and lands in row 0. A point that went by position instead
    // of by id would show in the wrong row.
    seedNotices({notice("read", "Read", kBaseTs), notice("unread", "Unread", kBaseTs - kHour)},
                {"read"});
    open();
    // The cases below name rows, so the order has to hold before they mean anything.
    ASSERT_EQ(ids(page->dataArray()), (QStringList{"read", "unread"}));
    const struct {
        int row;
        bool unread;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(page->dataArray()[c.row]->unread(), c.unread);
        // Model and cell are both checked: the flag may be right while the cell still shows the
        // state it was made with.
        EXPECT_EQ(cellAt(c.row)->readImage()->isVisible(), c.unread);
    }
    EXPECT_EQ(cellAt(1)->readImage()->geometry(), QRect(0, 0, 20, 20));
}

TEST_F(QBIMNoticeViewControllerTest, PickingANoticeShowsItsDetailAndMarksItRead) {
    // The text mixes \r\n and \n on purpose; both have to come out as one line break, with no
    // stray \r and no doubled line.
    seedNotices({notice("a", "放假通知", kBaseTs, QStringLiteral("第一行\r\n第二行\n第三行")),
                 notice("b", "Other", kBaseTs - kHour)});
    open();
    openDetail();
    EXPECT_TRUE(detail->isBlankPageShown());
    EXPECT_EQ(detail->blankPageVC()->hint(), QBLocalized(QStringLiteral("PM_Notice_NoNoticeOpen")));
    // The text under the blank page is out of the keys' and a screen reader's reach; the title
    // bar above it is not.
    QWidget* text = detail->contentTextView();
    // isVisibleTo() asks about the text relative to the detail view, so the answer does not depend
    // on the window itself. It is waited for, so hiding the text on a later event pass is accepted
    // too.
    EXPECT_TRUE(QBTest::waitUntil([&] { return !text->isVisibleTo(detail->view()); }));
    EXPECT_TRUE(QBTest::waitUntil([&] { return detail->topView()->isVisibleTo(detail->view()); }));
    QList<std::shared_ptr<QBPublicNoticeModel>> picked;
    // The test plays the host: it records the pick and passes the same shared model on to the
    // detail, since neither page knows the other.
    page->setDidSelectedNoticeBlock([&](const std::shared_ptr<QBPublicNoticeModel>& n) {
        picked << n;
        detail->setupNotice(n);
    });
    ASSERT_TRUE(cellAt(0)->readImage()->isVisible());
    clickRow(0);
    // Checked without a wait: the block has to run within the click.
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0]->_id(), QStringLiteral("a"));
    EXPECT_EQ(page->currentNoticeId(), QStringLiteral("a"));
    EXPECT_EQ(page->tableView()->selectedRow(), 0);
    EXPECT_FALSE(detail->isBlankPageShown());
    EXPECT_TRUE(text->isVisibleTo(detail->view()));
    EXPECT_EQ(detail->topView()->title(), QStringLiteral("放假通知"));
    // The notice's lines stay lines.
    EXPECT_EQ(detail->contentTextView()->toPlainText(), QStringLiteral("第一行\n第二行\n第三行"));

    // Read on the server, and the point goes.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !requests(kReadNotice).isEmpty(); }));
    EXPECT_EQ(requests(kReadNotice)[0].toObject()["keys"].toObject()["id"].toString(), "a");
    // The wait is on the model the block was handed, which shows that the read mark changes that
    // object in place. Anyone holding the shared pointer sees it.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !picked[0]->unread(); }, kCallDeadline));
    EXPECT_FALSE(cellAt(0)->readImage()->isVisible());
    EXPECT_TRUE(cellAt(1)->readImage()->isVisible());

    // A reload keeps the chosen notice chosen, even where a new notice moves it.
    seedNotices({notice("c", "Newer", kBaseTs + kHour)});
    center.post(QBIMConversationManager::kPublicNoticeNotification, kMe);
    // The third row proves that the reload's reply was applied; waiting for an idle page alone
    // could pass before the reload began.
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->dataArray().size() == 3; }, kCallDeadline));
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->tableView()->selectedRow(), 1);
    EXPECT_FALSE(page->dataArray()[1]->unread()) << "the server kept the read mark";

    // Picking a read notice asks nothing more of the server.
    clickRow(1);
    // Clicking the row already selected still runs the block, so the host can show the notice
    // again.
    EXPECT_EQ(picked.size(), 2);
    // Gives a request queued by the click a chance to go out before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(kReadNotice).size(), 1);

    // Nothing chosen: the blank page comes back over the old text.
    detail->setupNotice(nullptr);
    // Null is a valid argument and means that no notice is chosen.
    EXPECT_TRUE(detail->isBlankPageShown());
    EXPECT_FALSE(text->isVisibleTo(detail->view()));
}

TEST_F(QBIMNoticeViewControllerTest, ALiveNoticeReloadsTheList) {
    seedNotices({notice("old", "Old", kBaseTs)});
    open();
    ASSERT_EQ(ids(page->dataArray()), QStringList{"old"});
    seedNotices({notice("new", "新公告", kBaseTs + kHour)});
    // The post carries just the account, not the notice, so "new" can reach the list only through
    // a second request.
    center.post(QBIMConversationManager::kPublicNoticeNotification, kMe);
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->dataArray().size() == 2; }, kCallDeadline));
    EXPECT_EQ(ids(page->dataArray()), (QStringList{"new", "old"}));
    EXPECT_EQ(requests(kGetNotice).size(), 2);
}

TEST_F(QBIMNoticeViewControllerTest, OnlyTheNewestOfTwoOverlappingRequestsIsApplied) {
    seedNotices({notice("fresh", "Fresh", kBaseTs)});
    // The first request is held and then answers with a list the second one has replaced.
    const QJsonObject stale{{"result", true},
                            {"data", QJsonArray{notice("stale", "Stale", kBaseTs - kHour)}}};
    // Despite its mode's name this body is valid JSON with a JSON content type; the mode serves to
    // send a body of the test's own. "once" spends it on the first request, and the 3 seconds make
    // that reply come in after the second one's.
    addBehavior(QJsonObject{{"path", kGetNotice},
                            {"mode", "nonjson"},
                            {"seconds", 3},
                            {"once", true},
                            {"content_type", "application/json"},
                            {"body", QString::fromUtf8(QJsonDocument(stale).toJson())}});
    // Built by hand because open() waits for the first load to end, and here that load must still
    // be running.
    page = std::make_unique<QBIMNoticeViewController>(environment());
    page->view()->resize(280, 420);
    page->view()->show();
    // The first request has to reach the server before the second is caused, or the held reply
    // could go to the wrong one.
    ASSERT_TRUE(QBTest::waitUntil([&] { return requests(kGetNotice).size() == 1; }));
    EXPECT_TRUE(page->indicator()->isAnimating());
    // A notice arrives while the list loads: a second request, one spinner.
    center.post(QBIMConversationManager::kPublicNoticeNotification, kMe);
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->pendingRequests() == 2; }));
    // Two requests share one indicator instead of stacking one for each.
    EXPECT_EQ(page->view()->findChildren<QBIndicator*>().size(), 1);
    // Zero means that the stale reply has come in too, so the next check sees what the page did
    // with it. Checking right after the fresh reply would prove nothing.
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->pendingRequests() == 0; }, kCallDeadline));
    EXPECT_EQ(ids(page->dataArray()), QStringList{"fresh"});
    EXPECT_FALSE(page->indicator()->isAnimating());
    EXPECT_TRUE(page->tableView()->isVisible());
}

TEST_F(QBIMNoticeViewControllerTest, FaultyRepliesEndInAClearStateWithoutACrash) {
    // Retry is for a reply that cannot be used as a whole: the table is hidden. Empty is for a
    // good reply without a usable notice: the table stays, with a label. Rows means that an entry
    // survived, however odd its fields.
    enum class Shown { Retry, Empty, Rows };
    const struct {
        const char* name;
        QJsonObject behavior;
        Shown shown;
    } cases[] = {
        {"not JSON", QJsonObject{{"mode", "nonjson"}, {"body", "<html>oops</html>"}}, Shown::Retry},
        {"server error", QJsonObject{{"mode", "fail"}, {"status", 500}}, Shown::Retry},
        {"result false", QJsonObject{{"mode", "code"}, {"code", 7}}, Shown::Retry},
        {"no data", QJsonObject{{"mode", "patch"}, {"drop", QJsonArray{"data"}}}, Shown::Empty},
        {"data not a list", QJsonObject{{"mode", "patch"}, {"set", QJsonObject{{"data", "x"}}}},
         Shown::Empty},
        {"entries not notices",
         QJsonObject{{"mode", "patch"},
                     {"set", QJsonObject{{"data", QJsonArray{"a", 1, QJsonValue::Null}}}}},
         Shown::Empty},
        {"fields of odd types",
         QJsonObject{
             {"mode", "patch"},
             {"set", QJsonObject{{"data", QJsonArray{QJsonObject{{"_id", 5},
                                                                 {"subject", QJsonValue::Null},
                                                                 {"ts", "later"},
                                                                 {"unread", "yes"},
                                                                 {"content", QJsonArray{1}},
                                                                 {"extra", "ignored"}}}}}}},
         Shown::Rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left on the server, above all the "Back" notice seeded for
        // its retry.
        resetStack();
        QJsonObject behavior = c.behavior;
        behavior.insert("path", kGetNotice);
        // Spent on the first load, so the retry further down gets the server's own answer without
        // the fault being removed.
        behavior.insert("once", true);
        addBehavior(behavior);
        open();
        QBTest::saveSnapshot(page->view(),
                             QStringLiteral("notice-list-fault-") + QString::fromLatin1(c.name));
        EXPECT_EQ(page->isRetryShown(), c.shown == Shown::Retry);
        EXPECT_EQ(page->tableView()->isVisible(), c.shown != Shown::Retry);
        EXPECT_EQ(page->isEmptyStateShown(), c.shown == Shown::Empty);
        if (c.shown == Shown::Empty) {
            EXPECT_EQ(page->emptyLabel()->text(), QBLocalized(QStringLiteral("PublicNoticeEmpty")));
        }
        if (c.shown == Shown::Rows) {
            // An entry whose fields have the wrong types is kept as a row. Its null subject reads
            // as a null string and its "ts" of "later" gives an empty time, not a date made from
            // zero.
            ASSERT_EQ(page->dataArray().size(), 1);
            EXPECT_TRUE(page->dataArray()[0]->subject().isNull());
            ASSERT_NE(cellAt(0), nullptr);
            EXPECT_TRUE(cellAt(0)->timeLab()->text().isEmpty());
        }
        if (c.shown == Shown::Retry) {
            // The button covers the middle of the page, so a user who clicks there hits it.
            EXPECT_TRUE(
                page->retryButtonIfMade()->geometry().contains(page->view()->rect().center()));
            // The retry button loads again, and this time the server answers.
            seedNotices({notice("n", "Back", kBaseTs)});
            QTest::mouseClick(page->retryButtonIfMade(), Qt::LeftButton);
            ASSERT_TRUE(settled());
            EXPECT_EQ(ids(page->dataArray()), QStringList{"n"});
            EXPECT_FALSE(page->isRetryShown());
            EXPECT_TRUE(page->tableView()->isVisible());
        }
        // The page goes before the next round resets the stack and adds its behavior, so that no
        // request from this page can use up the next case's single reply.
        page.reset();
    }
}

TEST_F(QBIMNoticeViewControllerTest, AnEmptyReplyKeepsTheNoticesShown) {
    seedNotices({notice("kept", "Kept", kBaseTs)});
    open();
    // Added after the first load, so it meets the reload. The notice is still on the server; just
    // this reply has an empty list. On a first load the same kind of reply would bring up the
    // empty state.
    addBehavior(QJsonObject{{"path", kGetNotice},
                            {"mode", "patch"},
                            {"once", true},
                            {"set", QJsonObject{{"data", QJsonArray{}}}}});
    center.post(QBIMConversationManager::kPublicNoticeNotification, kMe);
    // The list is expected to stay the same, so the recorded request is the one sign that a reload
    // took place.
    ASSERT_TRUE(QBTest::waitUntil([&] { return requests(kGetNotice).size() == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(ids(page->dataArray()), QStringList{"kept"});
    EXPECT_FALSE(page->isEmptyStateShown());
}

TEST_F(QBIMNoticeViewControllerTest, TheNetworkBandMovesTheListAndItsReturnReloads) {
    seedNotices({notice("n", "Notice", kBaseTs)});
    open();
    const int barBottom = QBIMConversationTopView::kHeight;
    EXPECT_EQ(page->tableView()->geometry().top(), barBottom);
    // The change is handled within this call: band and table are checked right after it, with no
    // wait.
    reachability->handlePlatformStatus(QBReachabilityManager::kNotReachable);
    ASSERT_TRUE(page->isBannerShown());
    // The band takes the strip right under the title bar and the table starts kBannerHeight lower,
    // so neither covers the other.
    EXPECT_EQ(page->networkDisconnetedViewIfMade()->geometry(),
              QRect(0, barBottom, page->view()->width(), QBIMNoticeViewController::kBannerHeight));
    EXPECT_EQ(page->tableView()->geometry().top(),
              barBottom + QBIMNoticeViewController::kBannerHeight);
    QBTest::saveSnapshot(page->view(), QStringLiteral("notice-list-offline"));
    // Going offline asks nothing of the server; the second request belongs to the return of the
    // network.
    EXPECT_EQ(requests(kGetNotice).size(), 1);

    reachability->handlePlatformStatus(QBReachabilityManager::kWiFi);
    EXPECT_FALSE(page->isBannerShown());
    EXPECT_EQ(page->tableView()->geometry().top(), barBottom);
    ASSERT_TRUE(QBTest::waitUntil([&] { return requests(kGetNotice).size() == 2; }));
    // Lets the reload finish, so the page is not torn down with a request still out.
    ASSERT_TRUE(settled());
}

TEST_F(QBIMNoticeViewControllerTest, DetailKeepsTheLinesAndShowsPeerTextAsText) {
    const struct {
        const char* content;
        const char* shown;
    } cases[] = {
        {"one\r\ntwo", "one\ntwo"},
        {"one\rtwo\nthree", "one\ntwo\nthree"},
        {"<b>bold</b> & <i>x</i>", "<b>bold</b> & <i>x</i>"},
        {"", ""},
    };
    // The models are made by hand here, so this test sends nothing to the server.
    openDetail();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto n = std::make_shared<QBPublicNoticeModel>();
        n->setSubject(QStringLiteral("<b>s</b>"));
        n->setContent(QString::fromUtf8(c.content));
        detail->setupNotice(n);
        // Were the content taken as HTML, the third case would read back as "bold & x". Getting
        // the tags back unchanged shows that it is set as plain text.
        EXPECT_EQ(detail->contentTextView()->toPlainText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(detail->topView()->title(), QStringLiteral("<b>s</b>"));
    }
    // A notice without subject or text shows an empty title and no text.
    detail->setupNotice(std::make_shared<QBPublicNoticeModel>());
    EXPECT_TRUE(detail->topView()->title().isEmpty());
    EXPECT_TRUE(detail->contentTextView()->toPlainText().isEmpty());
    EXPECT_FALSE(detail->topView()->backBtn()->isVisible());
    // The back action runs the host's handler.
    int backs = 0;
    detail->setBackNotice([&] { ++backs; });
    // The button is hidden by default, yet click() works on a hidden button as long as it is
    // enabled, so the handler can be tried without showing it.
    detail->topView()->backBtn()->click();
    EXPECT_EQ(backs, 1);
}

// ---- pictures ----

class QBIMNoticeSnapshotTest : public QBIMNoticeViewControllerTest,
                               public testing::WithParamInterface<bool> {};

TEST_P(QBIMNoticeSnapshotTest, BothPanesWithChineseText) {
    const bool dark = GetParam();
    // The pages read their texts when made: all of them in Chinese here.
    QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette saved = QApplication::palette();
    if (dark) {
        QApplication::setPalette(QBTest::darkDesktopPalette());
    }
    const QString suffix = dark ? QStringLiteral("-dark-desktop") : QStringLiteral("-light");
    // The rows are chosen to strain the layout: a subject too long for a narrow list, a read
    // notice 30 hours old, one 40 days old with a wide sender, and one 400 days old with no
    // sender.
    seedNotices(
        {notice("n1", "关于2026年春节放假安排的通知（请各部门负责人务必传达到每一位员工）", kBaseTs,
                QStringLiteral("各位同事：\r\n\r\n根据国家规定，2026年春节放假时间为"
                               "2月15日至2月23日，共9天。\r\n请大家提前安排好工作，"
                               "离开前关好门窗和电源。\r\n\r\n祝大家新春快乐！"),
                QStringLiteral("人力资源部")),
         notice("n2", "Quarterly all-hands — agenda and dial-in details", kBaseTs - 30 * kHour,
                QStringLiteral("See the agenda."), QStringLiteral("Office of the CEO")),
         notice("n3", "系统维护", kBaseTs - 24 * 40 * kHour, QStringLiteral("今晚维护"),
                QStringLiteral("信息技术中心（IT）")),
         notice("n4", "短", kBaseTs - 24 * 400 * kHour, QStringLiteral("x"), QString())},
        {"n2"});
    open(QSize(260, 420));
    openDetail(QSize(520, 420));
    page->setDidSelectedNoticeBlock(
        [&](const std::shared_ptr<QBPublicNoticeModel>& n) { detail->setupNotice(n); });
    QBTest::saveSnapshot(page->view(), QStringLiteral("notice-list") + suffix);
    QBTest::saveSnapshot(detail->view(), QStringLiteral("notice-detail-blank") + suffix);
    clickRow(0);
    // Lets the selection and the detail repaint before the second pair of pictures is taken.
    QCoreApplication::processEvents();
    QBTest::saveSnapshot(page->view(), QStringLiteral("notice-list-selected") + suffix);
    QBTest::saveSnapshot(detail->view(), QStringLiteral("notice-detail") + suffix);

    // The theme's colours hold under any desktop: white page, the list's own text colours.
    const auto style = QBThemeManager::sharedManager().currentTheme()->chatListStyle();
    // Row 0 is the selected row by now, so this also shows that selecting does not change its text
    // colours.
    EXPECT_EQ(cellAt(0)->subjectLab()->palette().color(QPalette::WindowText), style->titleColor);
    EXPECT_EQ(cellAt(0)->timeLab()->palette().color(QPalette::WindowText), style->timeColor);
    EXPECT_EQ(detail->contentTextView()->palette().color(QPalette::Text), QColor(Qt::black));
    const QImage list = page->view()->grab().toImage();
    // Middle column, ten pixels above the bottom: (130, 410) for a 260 by 420 picture. With a dark
    // desktop palette this pixel turns dark unless the page paints its own background.
    EXPECT_EQ(QColor(list.pixel(list.width() / 2, list.height() - 10)), QColor(Qt::white));
    // Every row keeps its texts inside it and the sender clear of the time.
    for (int row = 0; row < page->dataArray().size(); ++row) {
        QBPublicNoticeCell* cell = cellAt(row);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->rect().contains(cell->subjectLab()->geometry())) << row;
        EXPECT_TRUE(cell->rect().contains(cell->timeLab()->geometry())) << row;
        // Holds for the row without a sender too, whose label is empty but still has a place.
        EXPECT_LE(cell->senderLab()->geometry().right(), cell->timeLab()->geometry().left()) << row;
    }
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(detail->view()));
    QApplication::setPalette(saved);
}

// Bool() runs the test with false and then true. Deriving from the other fixture takes over its
// helpers but does not run its tests again.
INSTANTIATE_TEST_SUITE_P(Palettes, QBIMNoticeSnapshotTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Puts Light or Dark at the end of the test's name in place of an
                             // index.
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
