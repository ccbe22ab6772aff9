/*
 * Drives the contact sync page of the login window against a stack server and checks what it shows
 * at each stage. The fixture seeds the server with the demo directory, builds a test world around
 * one account and gives the page a data manager that reads both account and context from that
 * world. Most tests call willSync, which puts up the spinner and tip, then syncData, and then poll
 * the predicates done or failed until the reply has come through the event loop. The stored
 * contacts and the server's request log confirm what the page displays.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <memory>

#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactTestWorld.h"
#include "foundation/QBLocalization.h"
#include "server/QBStackFixture.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBLoginSyncViewController.h"
#include "ui/shell/QBLoginWindowTestSize.h"

namespace {

// A person of the seeded demo company.
const QString kMe = QStringLiteral("sun.jingjing@demo.example.com");
const QString kDirectoryPath = QStringLiteral("user/eis_async");
constexpr int kDemoPeople = 300;

// EXPECT is used because ASSERT cannot return from a function with a result. A file that does not
// open gives an empty object, which shows up later as a wrong contact count.
QJsonObject demoDirectory() {
    QFile file(QStringLiteral(QB_TEST_SOURCE_DIR "/stack/demo_company.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("directory")].toObject();
}

class QBLoginSyncViewControllerTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        previousLanguage = QBLocalization::shared().language();
        QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
        seedStack(QJsonObject{{"directory", demoDirectory()}});
        world = std::make_unique<QBContactTestWorld>(kMe, api.get());
        // The lambdas read world at call time, so a test can still take the account away after
        // this. The page receives only a raw pointer to the manager; the member order destroys
        // page, manager and world in that order.
        dataManager = std::make_unique<QBContactDataManager>(
            [this] { return world->account; }, [this](const QBAccount&) { return world->context; });
        page = std::make_unique<QBLoginSyncViewController>();
        page->setContactDataManager(dataManager.get());
    }

    void TearDown() override {
        page.reset();
        QBLocalization::shared().setLanguage(previousLanguage);
        QBStackFixture::TearDown();
    }

    // Parenting gives the view to the returned window, so the caller must keep that window for as
    // long as it looks at the page's widgets.
    std::unique_ptr<QWidget> showPage() {
        auto window = std::make_unique<QWidget>();
        window->resize(kLoginWindowSize);
        page->view()->setParent(window.get());
        page->view()->setGeometry(QRect(QPoint(0, 0), kLoginWindowSize));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    int spinnersInPage() const {
        return static_cast<int>(page->view()->findChildren<QBIndicator*>().size());
    }
    // isHidden looks at the widget's own flag and not at its ancestors, so these predicates also
    // work in tests that put no window on screen.
    bool spinning() const {
        return spinnersInPage() == 1 && page->indicator()->isAnimating() &&
               !page->indicator()->isHidden();
    }
    bool retryShown() const { return page->retryButton() && !page->retryButton()->isHidden(); }
    bool syncing() const {
        return spinning() && !page->tipLabel()->isHidden() &&
               page->tipLabel()->text() ==
                   QBLocalized(QStringLiteral("EnterpriseAddressBookSync")) &&
               !retryShown();
    }
    // The spinner must have left the view, yet indicator() must still return an object that can be
    // asked whether it is animating.
    bool done() const {
        return spinnersInPage() == 0 && !page->indicator()->isAnimating() &&
               !page->tipLabel()->isHidden() &&
               page->tipLabel()->text() == QBLocalized(QStringLiteral("Complete")) && !retryShown();
    }
    bool failed() const {
        return spinnersInPage() == 0 && page->tipLabel()->isHidden() && retryShown();
    }
    int storedPeople() const { return static_cast<int>(world->manager().getContacts().size()); }

    QString previousLanguage;
    std::unique_ptr<QBContactTestWorld> world;
    std::unique_ptr<QBContactDataManager> dataManager;
    std::unique_ptr<QBLoginSyncViewController> page;
};

TEST_F(QBLoginSyncViewControllerTest, AfterLoadThePageIsIdle) {
    const auto window = showPage();
    EXPECT_EQ(spinnersInPage(), 0);
    EXPECT_TRUE(page->tipLabel()->text().isEmpty());
    // The retry button does not exist until a sync has failed, which is why retryShown checks for
    // null first.
    EXPECT_EQ(page->retryButton(), nullptr);
    EXPECT_FALSE(page->backgroundView()->pixmap().isNull());
    EXPECT_EQ(page->backgroundView()->geometry(), page->view()->rect());
    QBTest::saveSnapshot(window.get(), QStringLiteral("sync-idle"));
}

TEST_F(QBLoginSyncViewControllerTest, SyncsTheSeededCompanyAndEndsDone) {
    const auto window = showPage();
    int completions = 0;
    page->setSyncCompleteBlock([&] { ++completions; });
    page->willSync();
    EXPECT_TRUE(syncing());
    const QPoint centre = page->view()->rect().center();
    // The spinner sits 20 above the centre and the tip 10 below it. In a view 400 high the centre
    // is y 199, so they are expected at 179 and 209, with one pixel for rounding.
    EXPECT_NEAR(page->indicator()->geometry().center().y(), centre.y() - 20, 1);
    EXPECT_NEAR(page->tipLabel()->geometry().center().y(), centre.y() + 10, 1);
    EXPECT_NEAR(page->tipLabel()->geometry().center().x(), centre.x(), 1);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("sync-waiting"));

    page->syncData();
    // syncData returns before there is an outcome, so the waiting state must still be up here.
    EXPECT_TRUE(syncing());
    ASSERT_TRUE(QBTest::waitUntil([&] { return done(); }, kCallDeadline));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(storedPeople(), kDemoPeople);
    EXPECT_EQ(lastRequest(kDirectoryPath)["keys"].toObject()["e"].toString(), kMe);
    QBTest::saveSnapshot(window.get(), QStringLiteral("sync-done"));
}

// No completion block is set and no window is shown; the page must reach its end state without
// either.
TEST_F(QBLoginSyncViewControllerTest, ASuccessWithoutACompletionEndsDone) {
    page->willSync();
    page->syncData();
    ASSERT_TRUE(QBTest::waitUntil([&] { return done(); }, kCallDeadline));
}

TEST_F(QBLoginSyncViewControllerTest, WillSyncTwiceShowsOneSpinner) {
    const auto window = showPage();
    page->willSync();
    QBIndicator* first = page->indicator();
    page->willSync();
    EXPECT_EQ(spinnersInPage(), 1);
    // The same pointer shows that the second call reuses the spinner instead of replacing it with
    // an equal one.
    EXPECT_EQ(page->indicator(), first);
    EXPECT_TRUE(spinning());
}

TEST_F(QBLoginSyncViewControllerTest, AServerErrorShowsRetryAndRetrySyncs) {
    const auto window = showPage();
    // The failure applies once, so the retry further down is answered from the seeded directory.
    addBehavior(
        QJsonObject{{"path", kDirectoryPath}, {"mode", "fail"}, {"status", 500}, {"once", true}});
    page->willSync();
    page->syncData();
    ASSERT_TRUE(QBTest::waitUntil([&] { return failed(); }, kCallDeadline));
    EXPECT_EQ(storedPeople(), 0);
    EXPECT_EQ(page->retryButton()->title(), QBLocalized(QStringLiteral("Retry")));
    // An 80 by 30 button centred in the view, hence half of each size, 40 and 15, taken from the
    // middle.
    EXPECT_EQ(page->retryButton()->geometry(),
              QRect(page->view()->width() / 2 - 40, page->view()->height() / 2 - 15, 80, 30));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("sync-failed"));

    // Nothing retries by itself.
    const qsizetype asked = requests(kDirectoryPath).size();
    // qWait keeps the event loop running, so a retry started by a timer would get its chance and
    // raise the count.
    QTest::qWait(200);
    EXPECT_EQ(requests(kDirectoryPath).size(), asked);

    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    EXPECT_TRUE(syncing());
    ASSERT_TRUE(QBTest::waitUntil([&] { return done(); }, kCallDeadline));
    EXPECT_EQ(requests(kDirectoryPath).size(), asked + 1);
    EXPECT_EQ(storedPeople(), kDemoPeople);
}

TEST_F(QBLoginSyncViewControllerTest, WithoutASignedInAccountTheSyncFails) {
    world->account.reset();
    page->willSync();
    page->syncData();
    ASSERT_TRUE(QBTest::waitUntil([&] { return failed(); }, kCallDeadline));
    // The sync fails before anything is sent, so the failure comes from the absent account and not
    // from the server.
    EXPECT_TRUE(requests(kDirectoryPath).isEmpty());
}

TEST_F(QBLoginSyncViewControllerTest, TheMainThreadKeepsRunningWhileTheServerIsSlow) {
    const auto window = showPage();
    addBehavior(
        QJsonObject{{"path", kDirectoryPath}, {"mode", "delay"}, {"seconds", 1.5}, {"once", true}});
    page->willSync();
    page->syncData();
    // The spinner turns (its timer runs on the main thread) while the reply is awaited.
    int turns = 0;
    int last = page->indicator()->step();
    ASSERT_TRUE(QBTest::waitUntil(
        [&] {
            if (page->indicator()->step() != last) {
                last = page->indicator()->step();
                // Only changes seen between two polls are counted, so turns can be lower than the
                // real number of steps, and the check below is a lower bound.
                ++turns;
            }
            return done();
        },
        kCallDeadline));
    EXPECT_GE(turns, 5);
}

TEST_F(QBLoginSyncViewControllerTest, APageGoneBeforeTheReplyIsLeftAlone) {
    addBehavior(
        QJsonObject{{"path", kDirectoryPath}, {"mode", "delay"}, {"seconds", 0.5}, {"once", true}});
    page->willSync();
    page->syncData();
    // The reply is held back for half a second, so the callback arrives after the page is
    // destroyed and must not touch it.
    page.reset();
    // Syncs of one account store one after the other: when a second one reports, the first
    // has reported too.
    bool second = false;
    // Either outcome sets the flag, since the call serves only as a marker that the first sync has
    // finished.
    dataManager->asyncSynchronizeEnterpriseContacts([&](const auto&) { second = true; },
                                                    [&](const QBError&) { second = true; });
    ASSERT_TRUE(QBTest::waitUntil([&] { return second; }, kCallDeadline));
    EXPECT_EQ(storedPeople(), kDemoPeople);
}

}  // namespace
