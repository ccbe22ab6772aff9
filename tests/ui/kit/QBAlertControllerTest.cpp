// What the HUD and the tip share: fade in, 2-second dismissal, outside clicks, replacement,
// following the window. Each case runs for both kinds.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>

#include <memory>

#include "QBAlertTestSupport.h"
#include "support/QBAccessibleTree.h"
#include "support/QBRenderedText.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBTipAlert.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

enum class AlertKind { Hud, Tip };

// Shows either kind through one interface.
struct AlertUnderTest {
    // SetUp fills one of these two and leaves the other null. Every method below tests hud and
    // otherwise dereferences tip without a check, so one of them must be set before any call.
    std::unique_ptr<ZRHudAlert> hud;
    std::unique_ptr<QBTipAlert> tip;

    QBAlertController& controller() { return hud ? static_cast<QBAlertController&>(*hud) : *tip; }
    void show(QWidget* window, const QString& text) {
        if (hud) {
            hud->showAlert(window, ZRHudAlert::kTypeSuccess, text);
        } else {
            tip->showTip(window, text);
        }
    }
    QString shownText() const {
        return hud ? hud->messageField()->text() : tip->tipLabel()->text();
    }
};

class QBAlertControllerTest : public ::testing::TestWithParam<AlertKind> {
protected:
    // Each alert gets the fake scheduler, so its dismissal lands in timers.entries and waits for
    // firePending instead of a real clock. Fades are not faked, which is why the tests still poll
    // with waitShown and waitGone.
    void SetUp() override {
        window = QBAlertTest::makeWindow();
        if (GetParam() == AlertKind::Hud) {
            alert.hud = std::make_unique<ZRHudAlert>(timers.scheduler());
        } else {
            alert.tip = std::make_unique<QBTipAlert>(timers.scheduler());
        }
    }

    // One pixel of slack covers integer centres: the default window starts at x 100 and is 420
    // wide, so its centre is (100 + 519) / 2 = 309.5, cut to 309.
    void expectCentredOnWindow() {
        const QRect panel = QBAlertTest::globalFrame(alert.controller().panel());
        const QRect host = QBAlertTest::globalFrame(window.get());
        EXPECT_LE(std::abs(panel.center().x() - host.center().x()), 1);
        EXPECT_LE(std::abs(panel.center().y() - host.center().y()), 1);
    }

    // Members are destroyed in reverse order: the alert goes first, while its host window and the
    // scheduler object its callbacks point to still exist. Keep timers declared first.
    QBFakeAlertScheduler timers;
    std::unique_ptr<QWidget> window;
    AlertUnderTest alert;
};

TEST_P(QBAlertControllerTest, FadesInCentredOverItsWindowThenGoesAfterTwoSeconds) {
    alert.show(window.get(), QStringLiteral("Saved"));
    QBAlertController& c = alert.controller();
    ASSERT_TRUE(QBAlertTest::waitShown(c));
    EXPECT_TRUE(c.isShowing());
    EXPECT_EQ(c.panel()->parentWidget(), window.get());
    expectCentredOnWindow();
    ASSERT_EQ(timers.entries.size(), 1u);
    EXPECT_EQ(timers.entries[0]->delay, std::chrono::milliseconds(2000));
    EXPECT_TRUE(c.watchesOutsideClicks());

    // Stands in for the two seconds passing. The showing flag and the outside-click watch must
    // drop by the time the callback returns, whereas the panel is given time to fade.
    timers.firePending();
    EXPECT_FALSE(c.isShowing());
    EXPECT_FALSE(c.watchesOutsideClicks());
    EXPECT_TRUE(QBAlertTest::waitGone(c));
    EXPECT_DOUBLE_EQ(c.panel()->opacity(), 0.0);
}

TEST_P(QBAlertControllerTest, ANewAlertReplacesTheOneOnScreenAndRestartsTheTime) {
    alert.show(window.get(), QStringLiteral("first"));
    QBAlertWindow* const firstPanel = alert.controller().panel();
    alert.show(window.get(), QStringLiteral("second"));
    EXPECT_EQ(alert.controller().panel(), firstPanel);
    EXPECT_EQ(alert.shownText(), QStringLiteral("second"));
    EXPECT_EQ(window->findChildren<QBAlertWindow*>().size(), 1);
    ASSERT_EQ(timers.entries.size(), 2u);
    // Entry 0 belongs to the first text and entry 1 to the second. Were the first left pending, it
    // could take the second alert down early.
    EXPECT_TRUE(timers.entries[0]->cancelled);
    EXPECT_TRUE(timers.entries[1]->pending());
    EXPECT_EQ(timers.entries[1]->delay, std::chrono::milliseconds(2000));
    ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    EXPECT_TRUE(alert.controller().isShowing());
}

TEST_P(QBAlertControllerTest, APressOutsideThePanelDismissesItAndGoesOnToItsTarget) {
    struct Case {
        Qt::MouseButton button;
        bool dismisses;
    };
    const Case cases[] = {
        {Qt::LeftButton, true}, {Qt::RightButton, true}, {Qt::MiddleButton, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        auto* target = new QWidget(window.get());
        target->setGeometry(5, 5, 40, 40);
        target->show();
        int pressesSeen = 0;
        // Counts presses reaching the target and returns false, so the filter itself never
        // swallows the event. The helper sends press and release, and only the press is counted,
        // hence exactly one.
        struct Counter : QObject {
            int* count;
            explicit Counter(int* n) : count(n) {}
            bool eventFilter(QObject*, QEvent* e) override {
                *count += e->type() == QEvent::MouseButtonPress ? 1 : 0;
                return false;
            }
        } counter(&pressesSeen);
        target->installEventFilter(&counter);

        alert.show(window.get(), QStringLiteral("outside"));
        ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
        QBAlertTest::press(target, QPoint(10, 10), c.button);
        EXPECT_EQ(pressesSeen, 1);
        EXPECT_EQ(alert.controller().isShowing(), !c.dismisses);
        if (c.dismisses) {
            EXPECT_TRUE(QBAlertTest::waitGone(alert.controller()));
        }
        target->removeEventFilter(&counter);
        delete target;
    }
}

TEST_P(QBAlertControllerTest, APressOnThePanelDismissesIt) {
    alert.show(window.get(), QStringLiteral("inside"));
    ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    QBAlertWindow* panel = alert.controller().panel();
    QBAlertTest::press(panel, QPoint(panel->width() / 2, 4));
    EXPECT_FALSE(alert.controller().isShowing());
    EXPECT_TRUE(QBAlertTest::waitGone(alert.controller()));
}

TEST_P(QBAlertControllerTest, MovesWithItsWindowAndStaysCentredWhenItResizes) {
    alert.show(window.get(), QStringLiteral("follow"));
    ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    const QPoint before = window->mapToGlobal(QPoint(0, 0));
    window->move(window->pos() + QPoint(150, 80));
    // The window system may apply a move later than the call, so the test waits until the origin
    // has shifted by exactly (150, 80) before it compares centres. The resize below waits in the
    // same way.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return window->mapToGlobal(QPoint(0, 0)) == before + QPoint(150, 80); }));
    expectCentredOnWindow();
    window->resize(600, 400);
    ASSERT_TRUE(QBTest::waitUntil([&] { return window->size() == QSize(600, 400); }));
    expectCentredOnWindow();
}

TEST_P(QBAlertControllerTest, ClosingTheWindowDismissesTheAlertAtOnce) {
    alert.show(window.get(), QStringLiteral("closing"));
    ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    // Nothing pumps events between the close and the checks, so the alert has to react inside the
    // close itself. No timer was fired, so a pending count of zero means the dismissal was
    // cancelled.
    window->close();
    EXPECT_FALSE(alert.controller().isShowing());
    EXPECT_FALSE(alert.controller().watchesOutsideClicks());
    EXPECT_EQ(timers.pendingCount(), 0);

    // The same window shown again does not bring the old alert back.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(alert.controller().panel()->isVisible());
}

TEST_P(QBAlertControllerTest, ADeletedWindowTakesThePanelAndTheNextAlertMakesAnother) {
    alert.show(window.get(), QStringLiteral("gone"));
    // The panel is a child of the window and is deleted along with it, so the controller must
    // notice and drop its pointer rather than keep a dangling one.
    window.reset();
    EXPECT_EQ(alert.controller().panel(), nullptr);
    EXPECT_FALSE(alert.controller().isShowing());
    timers.firePending();  // a dismissal left behind finds nothing to do

    auto other = QBAlertTest::makeWindow(QRect(200, 200, 300, 200));
    alert.show(other.get(), QStringLiteral("again"));
    ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    EXPECT_EQ(alert.controller().panel()->parentWidget(), other.get());
    EXPECT_EQ(alert.shownText(), QStringLiteral("again"));
}

TEST_P(QBAlertControllerTest, MovesToAnotherWindow) {
    auto other = QBAlertTest::makeWindow(QRect(600, 100, 300, 240));
    alert.show(window.get(), QStringLiteral("one"));
    alert.show(other.get(), QStringLiteral("two"));
    ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    EXPECT_EQ(alert.controller().hostWindow(), other.get());
    // The search covers all descendants, so an empty result shows that no panel, not even a hidden
    // one, stayed behind in the first window.
    EXPECT_TRUE(window->findChildren<QBAlertWindow*>().isEmpty());
    // The first window's closing no longer concerns it.
    window->close();
    EXPECT_TRUE(alert.controller().isShowing());
}

TEST_P(QBAlertControllerTest, ALongTextWidensThePanelUpToTheWindowThenWraps) {
    const QString longLine = QStringLiteral(
        "The message could not be sent because the network "
        "connection was lost");
    // At 1200 pixels the sentence is expected to fit on one line, which gives a one-line height to
    // compare with once the window is narrowed to 300.
    window->resize(1200, 300);
    ASSERT_TRUE(QBTest::waitUntil([&] { return window->width() == 1200; }));
    alert.show(window.get(), longLine);
    QBAlertWindow* panel = alert.controller().panel();
    const QFontMetrics metrics(alert.hud ? alert.hud->messageField()->font()
                                         : alert.tip->tipLabel()->font());
    EXPECT_GE(panel->width(), metrics.horizontalAdvance(longLine) + 20);
    const int oneLineHeight = panel->height();

    // A short text afterwards gets a small panel again.
    alert.show(window.get(), QStringLiteral("ok"));
    EXPECT_LT(panel->width(), metrics.horizontalAdvance(longLine));

    window->resize(300, 300);
    ASSERT_TRUE(QBTest::waitUntil([&] { return window->width() == 300; }));
    alert.show(window.get(), longLine);
    // The margin is kept on both sides, hence twice. Too wide for that, the text has to wrap,
    // which shows as a panel taller than the one-line height.
    EXPECT_LE(panel->width(), 300 - 2 * QBAlertController::kWindowMargin);
    EXPECT_GT(panel->height(), oneLineHeight);
    expectCentredOnWindow();
}

// A server's error of any length: the alert lays out only its start.
TEST_P(QBAlertControllerTest, AHugeTextShowsOnlyItsStart) {
    window->resize(800, 600);
    ASSERT_TRUE(QBTest::waitUntil([&] { return window->width() == 800; }));
    for (const QBTest::HugeText& huge : QBTest::hugeTexts()) {
        SCOPED_TRACE(huge.name);
        alert.show(window.get(), huge.text);
        // The text is compared with the shared helper's result, so each kind must shorten in the
        // same way, and the width check shows that the panel still fits its window.
        EXPECT_EQ(alert.shownText(), QBPlainText::shown(huge.text));
        EXPECT_LE(alert.shownText().size(), QBPlainText::kMaxShownLength);
        EXPECT_LE(alert.controller().panel()->width(), window->width());
    }
}

// What a screen reader hears of each alert: the panel starts showing (Qt tells AT-SPI
// "object:state-changed:showing", on which Orca reads a notification) with the role and name it
// has at that moment. Offscreen Qt sends no accessibility events at all (its platform
// accessibility is never active), so the test watches the show that raises the event.
class QBShownNoticeSpy : public QObject {
public:
    struct Notice {
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        // Starts as true so that a panel without an accessibility interface fails the test instead
        // of passing by default.
        bool invisible = true;
    };

    // Filters the whole application because the panel may not exist yet when the spy is made, so
    // there is no single object to watch.
    QBShownNoticeSpy() { qApp->installEventFilter(this); }
    ~QBShownNoticeSpy() override { qApp->removeEventFilter(this); }

    QList<Notice> notices;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter runs before the widget handles its own event, so role and name are captured as
        // they stand at the show; text set afterwards would be missed.
        if (event->type() == QEvent::Show && qobject_cast<QBAlertWindow*>(watched) != nullptr) {
            Notice notice;
            if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(watched)) {
                notice.role = node->role();
                notice.name = node->text(QAccessible::Name);
                notice.invisible = node->state().invisible != 0;
            }
            notices.append(notice);
        }
        return false;
    }
};

TEST_P(QBAlertControllerTest, EachAlertComesOnScreenAsANotificationNamedWithItsText) {
    QBShownNoticeSpy spy;
    enum class Before { Nothing, Shown, FadingOut, Gone };
    struct Case {
        Before before;
        QString text;
    };
    const Case cases[] = {
        {Before::Nothing, QStringLiteral("Sent")},
        {Before::Shown, QStringLiteral("发送失败")},
        {Before::FadingOut, QStringLiteral("Copied")},
        {Before::Gone, QStringLiteral("Saved")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each pass builds on the last one, which ended fully shown. FadingOut shows the new text
        // right after dismissing, with the fade just begun, while Gone first waits for the panel
        // to leave.
        if (c.before == Before::FadingOut || c.before == Before::Gone) {
            alert.controller().dismissAlert();
        }
        if (c.before == Before::Gone) {
            ASSERT_TRUE(QBAlertTest::waitGone(alert.controller()));
        }
        const qsizetype before = spy.notices.size();
        alert.show(window.get(), c.text);
        // Exactly one more show is required, even in the Shown case where a panel is already
        // visible: changing the text in place would add none, and a screen reader would have no
        // new notice to read.
        ASSERT_EQ(spy.notices.size(), before + 1);
        const QBShownNoticeSpy::Notice& notice = spy.notices.last();
        EXPECT_EQ(notice.role, QAccessible::Notification);
        EXPECT_EQ(notice.name, c.text);
        EXPECT_FALSE(notice.invisible);
        ASSERT_TRUE(QBAlertTest::waitShown(alert.controller()));
    }
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QBAlertControllerTest,
                         ::testing::Values(AlertKind::Hud, AlertKind::Tip), [](const auto& info) {
                             // Gives readable test names that end in /Hud or /Tip; the suffix may
                             // hold only letters, digits and underscores and must differ for each
                             // value.
                             return info.param == AlertKind::Hud ? std::string("Hud")
                                                                 : std::string("Tip");
                         });

}  // namespace
