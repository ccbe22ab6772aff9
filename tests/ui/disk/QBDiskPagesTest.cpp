/*
 * Drives the disk pages as live widgets with simulated clicks and checks what they show, log and
 * store in their flags. Tests on QBDiskPagesTest build a page on its own, while QBDiskModuleTest
 * puts the pages behind the tab bar controller, whose mediator makes them through the fixture's
 * factories. A page has to be shown before its geometry is read or a click is sent, since both
 * depend on a sized, exposed window. The last test saves pictures under a light and a dark
 * application palette and restores the palette when it ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "accounts/QBUserManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUserDefaults.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/disk/QBDiskAutoRunView.h"
#include "ui/disk/QBDiskCacheView.h"
#include "ui/disk/QBDiskDetailViewController.h"
#include "ui/disk/QBDiskLocalFileView.h"
#include "ui/disk/QBDiskLogDetailViewController.h"
#include "ui/disk/QBDiskRateTableCellView.h"
#include "ui/disk/QBDiskRateTableRowView.h"
#include "ui/disk/QBDiskRateTableView.h"
#include "ui/disk/QBDiskRemoteFileView.h"
#include "ui/disk/QBDiskSyncFileRateView.h"
#include "ui/disk/QBDiskTableCellView.h"
#include "ui/disk/QBDiskTableRowView.h"
#include "ui/disk/QBDiskViewController.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBIMMediator.h"
#include "ui/shell/QBMasterViewController.h"
#include "ui/shell/QBTabBarButton.h"
#include "ui/shell/QBTabBarView.h"
#include "ui/shell/QBTabBarViewController.h"

namespace {

using RingSink = spdlog::sinks::ringbuffer_sink_mt;

// A page's view alone in a window, shown at a size the split view gives it.
QWidget* showPage(QBBaseViewController* controller, const QSize& size) {
    // Layout settles only once the window is up, so this waits for exposure. A timeout is recorded
    // with EXPECT and the view is still returned, so the calling test goes on with its own checks.
    QWidget* view = controller->view();
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    return view;
}

// Clicks the middle of a row of a table, as the user does.
void clickRow(QBBaseTableView* table, int row) {
    // The row's rectangle counts from the top of the whole list, while a click counts from the top
    // of the viewport, so the scroll offset comes off the y value. With 40-point rows and no
    // scrolling, row 1 spans y 40 to 79 and is clicked at y 59. The row must already be on screen,
    // because nothing is scrolled here.
    const QRect rect = table->rectOfRow(row);
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {},
        QPoint(rect.center().x(), rect.center().y() - table->verticalScrollBar()->value()));
}

// A row without a cell, or with a cell of another class, gives the text "<no cell>" instead of a
// null dereference, so the comparison in the test fails with a readable value. The interval table
// is read through this too, which requires its cells to be QBDiskTableCellView objects as well.
QString cellText(QBBaseTableView* table, int row) {
    auto* cell = dynamic_cast<QBDiskTableCellView*>(table->viewAtRow(row));
    return cell ? cell->subjectLab()->text() : QStringLiteral("<no cell>");
}

// The interval lines logged since the sink was added.
QStringList rateLines(const std::shared_ptr<RingSink>& sink) {
    // The sink returns the lines it still holds, oldest first, and lines of other kinds are passed
    // over.
    QStringList lines;
    for (const std::string& line : sink->last_formatted()) {
        const QString text = QString::fromStdString(line);
        if (text.contains(QStringLiteral("rate--"))) {
            // The log formatter ends each line with a line break; trimming it lets a test match
            // the end of the text with endsWith.
            lines.append(text.trimmed());
        }
    }
    return lines;
}

// Fixture for tests of single pages. A test that calls captureLog gets its sink taken off the log
// again in TearDown.
class QBDiskPagesTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. Without it the sink would stay registered and go on
    // collecting the lines of later tests.
    void TearDown() override {
        if (sink) {
            QBLog::removeSink(sink);
        }
    }

    // Only lines logged after this call are caught, so a test calls it right before the step it
    // watches. The trace level makes the sink itself drop nothing by severity, and once 100 lines
    // are held the oldest give way. Call it once per test: TearDown removes just the sink stored
    // last.
    std::shared_ptr<RingSink> captureLog() {
        sink = std::make_shared<RingSink>(100);
        sink->set_level(spdlog::level::trace);
        QBLog::addSink(sink);
        return sink;
    }

    // Null as long as the test has not called captureLog, which is how TearDown knows whether
    // there is anything to remove.
    std::shared_ptr<RingSink> sink;
};

TEST_F(QBDiskPagesTest, SideListShowsItsTwoRows) {
    QBDiskViewController list;
    showPage(&list, QSize(250, 400));
    EXPECT_EQ(list.topView()->title(), QBLocalized(QStringLiteral("PM_Disk")));
    EXPECT_FALSE(list.topView()->backBtn()->isVisible());
    EXPECT_EQ(list.topView()->geometry(), QRect(0, 0, 250, 48));
    QBBaseTableView* table = list.tableView();
    ASSERT_EQ(table->numberOfRows(), 2);
    const QString subjects[] = {QBLocalized(QStringLiteral("PM_Disk_Deploy")),
                                QBLocalized(QStringLiteral("PM_Disk_FileSyncLog"))};
    // Each row is checked twice, in the data behind the table and in the cell on screen, so a cell
    // filled from the wrong entry shows up. Rows stack without gaps: row 0 starts at y 0 and row 1
    // at y 40.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list.dataArray()[row].value(QStringLiteral("subject")).toString(), subjects[row]);
        EXPECT_EQ(cellText(table, row), subjects[row]);
        EXPECT_EQ(table->rectOfRow(row), QRect(0, 40 * row, table->viewport()->width(), 40));
        EXPECT_NE(dynamic_cast<QBDiskTableRowView*>(table->rowViewAtRow(row)), nullptr);
        EXPECT_EQ(table->viewAtRow(row)->findChild<QBLabel*>()->geometry().topLeft(),
                  QPoint(15, 10));
    }
}

TEST_F(QBDiskPagesTest, IntervalListHasSixFixedRowsBelowTheIntervalBox) {
    // Set before the page is built, because the expected interval texts below are fixed Chinese
    // strings.
    QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    EXPECT_EQ(page.topView()->title(), QBLocalized(QStringLiteral("PM_Disk_Deploy")));
    EXPECT_FALSE(page.topView()->backBtn()->isVisible());
    // Five rows of 48 under the 48-point bar.
    const QWidget* rows[] = {page.autoRunView(), page.localFileView(), page.remoteFileView(),
                             page.syncFileRateView(), page.cacheView()};
    // Each row starts where the one before it ends: the interval row is number 3 and starts at 48
    // + 48 * 3 = 192, and the cache row after it starts at 240.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i]->geometry(), QRect(0, 48 + 48 * i, 800, 48)) << i;
    }
    QBDiskRateTableView* rates = page.rateTableView();
    EXPECT_FALSE(rates->isVisible());
    // A height of 168 holds four whole rows of 40 and a strip of the fifth, so the six rows, 240
    // in all, have to scroll. The left edge of 155 must stay equal to that of the interval box
    // checked next, or the list would not line up with it.
    EXPECT_EQ(rates->geometry(), QRect(155, 235, 120, 168));
    EXPECT_EQ(page.syncFileRateView()->rateBox()->geometry().left(), 155);
    // Shown directly, without the button, since this test is about the rows and not about opening
    // the list.
    rates->show();
    const char* texts[] = {"每隔1分钟", "每隔2分钟", "每隔3分钟",
                           "每隔4分钟", "每隔5分钟", "每隔6分钟"};
    ASSERT_EQ(rates->numberOfRows(), 6);
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rates->dataArray()[row].value(QStringLiteral("rate")).toString(),
                  QString::fromUtf8(texts[row]));
        EXPECT_EQ(rates->rectOfRow(row).height(), 40);
        // Rows 4 and 5 lie wholly or partly below the visible part, so each row is brought into
        // view before its cell is read.
        rates->scrollRowToVisible(row);
        EXPECT_EQ(cellText(rates, row), QString::fromUtf8(texts[row]));
        EXPECT_NE(dynamic_cast<QBDiskRateTableRowView*>(rates->rowViewAtRow(row)), nullptr);
        EXPECT_NE(dynamic_cast<QBDiskRateTableCellView*>(rates->viewAtRow(row)), nullptr);
    }
}

TEST_F(QBDiskPagesTest, IntervalsReadInTheLanguageInUse) {
    QBTest::LanguageScope english(QStringLiteral("en"));
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    // The list is static but follows the language in use at the time of the call, so it has to be
    // asked for while the scope above is alive. The first entry has its own wording, "Every
    // minute", and does not follow the numbered pattern of the rest.
    EXPECT_EQ(QBDiskDetailViewController::rates(),
              (QStringList{QStringLiteral("Every minute"), QStringLiteral("Every 2 minutes"),
                           QStringLiteral("Every 3 minutes"), QStringLiteral("Every 4 minutes"),
                           QStringLiteral("Every 5 minutes"), QStringLiteral("Every 6 minutes")}));
    page.rateTableView()->show();
    EXPECT_EQ(cellText(page.rateTableView(), 0), QStringLiteral("Every minute"));
    EXPECT_EQ(page.syncFileRateView()->rateLab()->text(), QStringLiteral("Every minute"));
}

TEST_F(QBDiskPagesTest, DropDownButtonOpensAndClosesTheIntervalList) {
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    QBHighlightButton* button = page.syncFileRateView()->rateBtn();
    // Equal cache keys mean that both images share the same data, so this tells which of the
    // button's two pictures is showing without comparing pixels.
    EXPECT_EQ(button->image().cacheKey(), button->normalImage().cacheKey());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(page.rateTableView()->isVisible());
    // The rows that fit are all there at once.
    for (int row = 0; row < 4; ++row) {
        // Four rows take 160 of the 168 points, so they are read without scrolling, unlike in the
        // test of all six.
        EXPECT_EQ(cellText(page.rateTableView(), row), QBDiskDetailViewController::rates()[row])
            << row;
    }
    EXPECT_TRUE(button->highlightedStatus());
    EXPECT_EQ(button->image().cacheKey(), button->highlightedImage().cacheKey());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(page.rateTableView()->isVisible());
    EXPECT_FALSE(button->highlightedStatus());
    EXPECT_EQ(button->image().cacheKey(), button->normalImage().cacheKey());
}

TEST_F(QBDiskPagesTest, ChoosingAnIntervalOnlyLogsItAndClosesTheList) {
    QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    QBHighlightButton* button = page.syncFileRateView()->rateBtn();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(page.rateTableView()->isVisible());
    // Taken after the list was opened, so that the count of lines below covers the choice alone.
    const auto log = captureLog();

    clickRow(page.rateTableView(), 2);
    // Choosing a row has to bring the button back to rest as well as hide the list. If the
    // highlight stayed on, the button would show the open picture over a closed list.
    EXPECT_FALSE(page.rateTableView()->isVisible());
    EXPECT_FALSE(button->highlightedStatus());
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(button->image().cacheKey(), button->normalImage().cacheKey());
    const QStringList lines = rateLines(log);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    // Row 2 is the third entry, hence three minutes. The label checked next stays at one minute:
    // the choice is written to the log and not applied to the page.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("rate--每隔3分钟"))) << lines[0].toStdString();
    EXPECT_EQ(page.syncFileRateView()->rateLab()->text(), QStringLiteral("每隔1分钟"));

    // The next click opens the list again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(page.rateTableView()->isVisible());
}

TEST_F(QBDiskPagesTest, AutoRunBoxOnlySetsTheFlag) {
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    QCheckBox* box = page.autoRunView()->checkBox();
    EXPECT_EQ(box->text(), QBLocalized(QStringLiteral("PM_Disk_AutoRunWarn")));
    EXPECT_FALSE(page.isAutoRun());
    // Three toggles cover switching on, switching off and switching on again, so a flag that could
    // only ever be set would fail at the second step.
    for (const bool expected : {true, false, true}) {
        box->click();
        EXPECT_EQ(page.isAutoRun(), expected);
    }
}

// A screen reader's toggle of the box sets the flag as a click does.
TEST_F(QBDiskPagesTest, AutoRunBoxSetsTheFlagWhenAScreenReaderTogglesIt) {
    const QString action = QAccessibleActionInterface::toggleAction();
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    QCheckBox* box = page.autoRunView()->checkBox();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(node, nullptr);
    // Stops the test here if the box does not offer the action, since the loop below would
    // otherwise fail without showing the cause.
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(action));
    for (const bool expected : {true, false, true}) {
        node->actionInterface()->doAction(action);
        // Three places must agree after each toggle: the box itself, the page's flag and the state
        // reported to a screen reader. That state is a one-bit field, so it is turned into a bool
        // for the comparison.
        EXPECT_EQ(box->isChecked(), expected);
        EXPECT_EQ(page.isAutoRun(), expected);
        EXPECT_EQ(bool(node->state().checked), expected);
    }
}

TEST_F(QBDiskPagesTest, CacheButtonsPressAndDoNothingElse) {
    QBDiskDetailViewController page;
    showPage(&page, QSize(800, 500));
    const auto log = captureLog();
    // Counted with the page already open, so an unchanged number after the two clicks means that
    // neither button brought up a dialog.
    const qsizetype windows = QApplication::topLevelWidgets().size();
    QBDiskCacheView* cache = page.cacheView();
    EXPECT_EQ(cache->checkButton()->text(), QBLocalized(QStringLiteral("PM_Disk_Check")));
    EXPECT_EQ(cache->cleanButton()->text(), QBLocalized(QStringLiteral("PM_Disk_Clean")));
    // Right-aligned, clean outermost.
    EXPECT_EQ(cache->cleanButton()->geometry().right() + 1, 800 - 15);
    EXPECT_EQ(cache->checkButton()->geometry().right() + 1 + 15,
              cache->cleanButton()->geometry().left());
    QTest::mouseClick(cache->checkButton(), Qt::LeftButton);
    QTest::mouseClick(cache->cleanButton(), Qt::LeftButton);
    EXPECT_FALSE(page.isAutoRun());
    EXPECT_FALSE(page.rateTableView()->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    // The whole log must be empty, not just free of interval lines, so any message logged by
    // either button would fail here.
    EXPECT_TRUE(log->last_formatted().empty());
}

// The main window's disk slot, over a mediator with the disk pages.
class QBDiskModuleTest : public ::testing::Test {
protected:
    // When one of the ASSERT checks fails here, the test framework skips the test body, so the
    // tests can rely on the controller and its shown window.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // The settings live in a file inside the temporary folder, which is deleted along with the
        // fixture.
        defaults = std::make_shared<QBUserDefaults>(home.filePath(QStringLiteral("defaults.json")));
        QBIMMediator::Makers makers;
        // Each factory also stores the page it makes in the fixture, so a pointer that is still
        // null tells a test that the page has not been asked for yet.
        makers.diskPage = [this](QObject* owner) { return list = new QBDiskViewController(owner); };
        makers.diskDetailPage = [this](QObject* owner) {
            return detail = new QBDiskDetailViewController(owner);
        };
        makers.diskLogDetailPage = [this](QObject* owner) {
            return log = new QBDiskLogDetailViewController(owner);
        };
        mediator.setMakers(makers);
        // The controller gets the fixture's own managers by pointer, and its outward actions, such
        // as opening a URL or setting the badge, are replaced by functions that do nothing.
        QBTabBarViewController::Dependencies deps;
        deps.userManager = &users;
        deps.imMediator = &mediator;
        deps.notificationCenter = &center;
        deps.defaults = defaults;
        deps.openUrl = [](const QUrl&) { return true; };
        deps.setDockBadge = [](const QString&) {};
        deps.removeAccount = [](const std::shared_ptr<QBAccount>&) {};
        deps.sendOffline = [](const QString&) {};
        deps.showLoginWindow = []() -> QWidget* { return nullptr; };
        controller = std::make_unique<QBTabBarViewController>(deps);
        controller->view()->resize(1070, 590);
        controller->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->view()));
    }

    QTemporaryDir home;
    std::shared_ptr<QBUserDefaults> defaults;
    QBUserManager users;
    QBNotificationCenter center;
    QBIMMediator mediator;
    // These three point to pages created by the factories with the owner they are given; the
    // fixture only looks at them and does not delete them.
    QBDiskViewController* list = nullptr;
    QBDiskDetailViewController* detail = nullptr;
    QBDiskLogDetailViewController* log = nullptr;
    // Declared last so that it is destroyed first: members go in reverse order, and the controller
    // holds pointers to the users, center and mediator above.
    std::unique_ptr<QBTabBarViewController> controller;
};

// Both detail pages can show another page over themselves; nothing in the module does yet.
TEST_F(QBDiskPagesTest, DetailPagesShowAChildPageOverTheirContents) {
    QBDiskDetailViewController settings;
    QBDiskLogDetailViewController log;
    // Both pages are kept as base class pointers for the shared checks, so the call to set a
    // child, which is made on the concrete class, is wrapped in a function for each.
    const std::vector<std::pair<QBBaseViewController*, std::function<void(QBBaseViewController*)>>>
        pages = {
            {&settings, [&](QBBaseViewController* c) { settings.setCurrentViewController(c); }},
            {&log, [&](QBBaseViewController* c) { log.setCurrentViewController(c); }},
        };
    for (const auto& [page, setCurrent] : pages) {
        showPage(page, QSize(800, 500));
        // The child lives for one round of the loop only, so it has to be taken off the page
        // before the round ends.
        QBBaseViewController child;
        setCurrent(&child);
        EXPECT_EQ(child.view()->parentWidget(), page->view());
        EXPECT_EQ(child.view()->geometry(), page->view()->rect());
        // On the settings page this point lies above the first row, which starts at y 48. Getting
        // the child's view back shows that it lies on top of the page's own contents and not
        // behind them.
        EXPECT_EQ(page->view()->childAt(20, 20), child.view());
        setCurrent(nullptr);
        // The view must be released, not merely hidden; otherwise it would still belong to the
        // page.
        EXPECT_EQ(child.view()->parentWidget(), nullptr);
    }
    EXPECT_EQ(settings.currentViewController(), nullptr);
    EXPECT_EQ(log.currentViewController(), nullptr);
}

TEST_F(QBDiskModuleTest, SideListRowsOpenTheSettingsAndTheLogPage) {
    // Made on first use only.
    EXPECT_EQ(list, nullptr);
    // Opening the module makes the side list and the settings page. The log page is left until its
    // row is clicked, which the null check on log confirms.
    controller->switchToDiskModule();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(controller->masterVC()->currentViewController(), list);
    EXPECT_EQ(controller->detailVC()->currentViewController(), detail);
    for (QBTabBarButton* button : controller->tabBarView()->tabBarButtons()) {
        EXPECT_FALSE(button->isHighlighted());
    }

    clickRow(list->tableView(), 1);
    ASSERT_NE(log, nullptr);
    // The controller keeps the chosen detail page as a number, 1 for the log and 0 for the
    // settings, and coming back to the disk slot shows that page again.
    EXPECT_EQ(controller->diskDetailVCType(), 1);
    EXPECT_EQ(controller->detailVC()->currentViewController(), log);
    EXPECT_EQ(controller->masterVC()->currentViewController(), list);
    EXPECT_EQ(log->contentTextView()->toPlainText(), QStringLiteral("No file sync log yet"));
    EXPECT_EQ(log->topView()->title(), QBLocalized(QStringLiteral("PM_Disk_FileSyncLog")));
    EXPECT_TRUE(log->view()->isVisible());
    EXPECT_FALSE(detail->view()->isVisible());

    // Away and back through the slot: the log page was chosen last.
    controller->switchToIMModule();
    // Calls the tab bar's handler directly with the index of the disk slot instead of clicking a
    // button.
    controller->tabBar(controller->tabBarView(), controller->tabbarIndex_Five());
    EXPECT_EQ(controller->detailVC()->currentViewController(), log);

    clickRow(list->tableView(), 0);
    EXPECT_EQ(controller->diskDetailVCType(), 0);
    EXPECT_EQ(controller->detailVC()->currentViewController(), detail);
    EXPECT_EQ(detail->topView()->title(), QBLocalized(QStringLiteral("PM_Disk_Deploy")));
    controller->switchToIMModule();
    controller->tabBar(controller->tabBarView(), controller->tabbarIndex_Five());
    EXPECT_EQ(controller->detailVC()->currentViewController(), detail);

    // The settings page was chosen last, yet this entry point leads to the log page, so it must
    // override the remembered choice.
    controller->switchToDiskLogModule();
    EXPECT_EQ(controller->detailVC()->currentViewController(), log);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(controller->view()));
}

// Pictures of the pages for a person to look at, on a light and on a dark desktop.
TEST(QBDiskSnapshotTest, PagesInBothAppearances) {
    // Kept so that later tests in the same process run with the colours they started with. The
    // loop uses EXPECT checks only, so a failed one does not skip the line that restores it.
    const QPalette original = QApplication::palette();
    for (const bool darkDesktop : {false, true}) {
        QPalette palette = original;
        if (darkDesktop) {
            palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
            palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
            palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
            palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
        }
        // Set before the pages of this round are built, so they start out with these colours.
        QApplication::setPalette(palette);
        const QString suffix = darkDesktop ? QStringLiteral("-dark") : QStringLiteral("-light");

        QBDiskViewController list;
        showPage(&list, QSize(250, 400));
        // Gives the picture a selected row, whose colours would otherwise not be seen.
        list.tableView()->selectRow(0);
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(list.view()));
        QBTest::saveSnapshot(list.view(), QStringLiteral("disk-side-list") + suffix);

        QBDiskDetailViewController page;
        showPage(&page, QSize(800, 500));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page.view()));
        QBTest::saveSnapshot(page.view(), QStringLiteral("disk-settings") + suffix);
        // The drop-down button is told apart by its picture on screen, so a screen reader depends
        // on this name.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(page.syncFileRateView()->rateBtn())
                      ->text(QAccessible::Name),
                  QBLocalized(QStringLiteral("PM_Disk_ChooseSyncFileRate")));
        // The second picture shows the page in use, with the interval list open and the box
        // ticked. Pending events are handled before it is taken so that the changes are drawn.
        QTest::mouseClick(page.syncFileRateView()->rateBtn(), Qt::LeftButton);
        QTest::mouseClick(page.autoRunView()->checkBox(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page.view()));
        QBTest::saveSnapshot(page.view(), QStringLiteral("disk-settings-open") + suffix);

        QBDiskLogDetailViewController logPage;
        showPage(&logPage, QSize(800, 300));
        // Standing alone, the page has no controller to fill it, so the test supplies the
        // placeholder text through the controller's key.
        logPage.setContentViewText(QBLocalized(QBTabBarViewController::kDiskLogPlaceholderKey));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(logPage.view()));
        QBTest::saveSnapshot(logPage.view(), QStringLiteral("disk-log") + suffix);
        // Black on white whatever the desktop's colours.
        EXPECT_EQ(logPage.contentTextView()->palette().color(QPalette::Text), QColor(Qt::black));
        EXPECT_EQ(page.autoRunView()->checkBox()->palette().color(QPalette::WindowText),
                  QColor(Qt::black));
    }
    QApplication::setPalette(original);
}

}  // namespace
