/*
 * Tests the update check, from comparing versions to the windows that end it. One group runs a
 * real check against the local service and sees which window the reply brings. The other holds the
 * reply callbacks itself, or skips the check, and works the windows by click, key and
 * accessibility action. A window that runs its own modal loop blocks the test body, so a driver
 * attached beforehand acts on it from inside that loop. Language and palette are process-wide, so
 * they are set before the windows are built.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <memory>

#include "foundation/QBLocalization.h"
#include "server/QBStackFixture.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBCheckUpdateViewController.h"
#include "ui/shell/QBCheckUpdateWindowController.h"
#include "ui/shell/QBUpdateViewController.h"
#include "ui/shell/QBUpdateWindowController.h"
#include "ui/shell/QBVersionManager.h"

namespace {

// Both fixtures give this to the manager as the running version. The reply tables are written
// around it and the status window's expected text spells it out, so a change here has to be
// carried into them.
const QString kRunning = QStringLiteral("2.3.1");
// How far from the main window's centre a dialog placed before its frame was known may stand.
constexpr int kFrameSlack = 4;

// What a manual check ended in.
enum class Outcome { None, Offer, AlreadyLatest, Failed };

// Turns an outcome into words so that a failed comparison prints as text. The switch has no
// default, which lets a compiler warn when a new outcome is left out; the final return covers a
// value outside the enum.
const char* name(Outcome outcome) {
    switch (outcome) {
        case Outcome::None:
            return "nothing";
        case Outcome::Offer:
            return "offer";
        case Outcome::AlreadyLatest:
            return "already latest";
        case Outcome::Failed:
            return "failed";
    }
    return "?";
}

// Presses the button of whichever modal window the manager runs next, from a posted callback,
// and gives up (leaving the loop) after a deadline so a stuck window fails instead of hanging.
struct ModalDriver {
    // Not owned. It is also the context object of the timers below, so timers still pending are
    // dropped when the manager is destroyed.
    QBVersionManager* manager = nullptr;
    // May stay empty: the run is then only counted, and the deadline is left to end the loop.
    std::function<void(QWidget*)> onWindow;
    int runs = 0;

    // Must be called before the step that may open a modal window, because that step does not
    // return until the loop ends. The connection keeps a pointer to this driver, so the driver
    // must not be moved or destroyed while the manager can still emit.
    void attach(QBVersionManager& target) {
        manager = &target;
        QObject::connect(&target, &QBVersionManager::willRunModal, &target, [this](QWidget* w) {
            ++runs;
            QPointer<QWidget> window(w);
            // A zero timer fires only once an event loop runs, so the window is handled inside its
            // modal loop and not while the signal is still being emitted. The QPointer reads as
            // null if the window is deleted before then.
            QTimer::singleShot(0, manager, [this, window] {
                if (window && onWindow) {
                    onWindow(window);
                }
            });
            // Each run gets its own 20 second deadline. It is not cancelled when the window
            // finishes in time; it goes away with the manager.
            QTimer::singleShot(20000, manager, [this] { manager->stopModal(); });
        });
    }
};

// Delivers the key straight to the widget and returns when it has been handled, so the window need
// not be active. A key the widget ignores still travels up to its parents, which is how a dialog
// gets to see an Escape sent to its button.
void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

// Shared by both fixtures through protected inheritance. The expected texts are English unless a
// test switches the language, so each fixture's SetUp selects it instead of relying on what an
// earlier test left behind.
class UpdateTestBase {
protected:
    static void useEnglish() { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
};

}  // namespace

TEST(QBVersionManagerTest, ComparesVersionsPartByPartAsNumbers) {
    // The flag is about the server's version as seen from the running one, so the order of the two
    // matters: 1.9.9 to 1.10.0 is newer, the reverse is not.
    struct Case {
        const char* running;
        const char* server;
        bool newer;
    };
    // The rules the rows pin down: both sides need exactly three parts, so 2.4 is no update for
    // 2.3.1. Parts compare as numbers, so 10 beats 9 although it sorts before it as text. Leading
    // zeros do not count, trailing letters are ignored (2beta is above 1), and a part without
    // digits acts as 0: 2.3.x is below 2.3.1 and not above 2.3.0. The last row has parts too large
    // for 64 bits, which must still keep their order and not be clipped to the same value.
    const Case cases[] = {
        {"2.3.1", "2.4.0", true},
        {"2.3.1", "3.0.0", true},
        {"2.3.1", "2.3.1", false},
        {"2.3.1", "2.2.9", false},
        {"2.3.1", "1.9.9", false},
        {"9.0.0", "10.0.0", true},
        {"1.9.9", "1.10.0", true},
        {"1.10.0", "1.9.9", false},
        {"2.3.1", "2.4", false},
        {"2.3.1", "2.4.0.1", false},
        {"2.3", "2.4", false},
        {"2.3.1.0", "2.4.0.0", false},
        {"2.3.1", "2.3.2beta", true},
        {"2.3.1", "2.3.x", false},
        {"2.3.0", "2.3.x", false},
        {"2.3.x", "2.3.1", true},
        {"2.3.1", "", false},
        {"", "1.0.0", false},
        {"2.3.1", "002.003.002", true},
        {"2.3.1", "2.3.99999999999999999999", true},
        {"2.3.99999999999999999999", "2.3.100000000000000000000", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBVersionManager::isNewerVersion(QString::fromUtf8(c.running),
                                                   QString::fromUtf8(c.server)),
                  c.newer)
            << c.running << " -> " << c.server;
    }
}

// A manual check against the local service's "app/mac": the reply decides the window.
class QBVersionManagerStackTest : public QBStackFixture, protected UpdateTestBase {
protected:
    // This override replaces the base step, so the base has to be called by hand before anything
    // else.
    void SetUp() override {
        QBStackFixture::SetUp();
        useEnglish();
    }

    QBVersionManager::Dependencies deps() {
        // Only the fetch is real. The page opener and the termination are stubs, and there is no
        // main window, so these tests also cover a manager whose main window is null.
        QBVersionManager::Dependencies d;
        d.fetchVersionInfo = [this](const QVariantMap& params, auto success, auto failure) {
            api->getAppNewVersionWithParams(params, std::move(success), std::move(failure));
        };
        d.channel = [] { return QStringLiteral("officialwebsite"); };
        d.runningVersion = kRunning;
        d.openUrl = [](const QUrl&) { return true; };
        d.mainWindow = [] { return nullptr; };
        d.terminateForUpdate = [] {};
        return d;
    }
};

TEST_F(QBVersionManagerStackTest, ReplyDecidesOfferLatestOrFailure) {
    struct Case {
        const char* name;
        const char* seed;      // app_version seed, or null
        const char* body;      // a whole reply body instead, or null
        const char* behavior;  // a failure behaviour instead, or null
        Outcome expected;
    };
    // Each row fills exactly one of seed, body and behavior. The older row is marked forced to
    // show that the flag counts only once the version is newer: 2.2.9 against 2.3.1 ends as
    // already latest. A reply that arrives but holds no usable version also counts as latest; only
    // a server error or a body that is not JSON counts as a failure.
    const Case cases[] = {
        {"newer",
         R"({"version":"2.4.0","forced":false,"update":"Fixes","url":"https://d.example/"})",
         nullptr, nullptr, Outcome::Offer},
        {"newer by number", R"({"version":"2.3.10","forced":false,"update":"","url":""})", nullptr,
         nullptr, Outcome::Offer},
        {"same", R"({"version":"2.3.1","forced":false,"update":"","url":""})", nullptr, nullptr,
         Outcome::AlreadyLatest},
        {"older", R"({"version":"2.2.9","forced":true,"update":"","url":""})", nullptr, nullptr,
         Outcome::AlreadyLatest},
        {"two parts", R"({"version":"2.4","forced":false,"update":"","url":""})", nullptr, nullptr,
         Outcome::AlreadyLatest},
        {"no version", R"({"forced":false,"update":"x","url":"https://d.example/"})", nullptr,
         nullptr, Outcome::AlreadyLatest},
        {"data not an object", nullptr, R"({"result":true,"data":"3.0.0"})", nullptr,
         Outcome::AlreadyLatest},
        {"no data", nullptr, R"({"result":true})", nullptr, Outcome::AlreadyLatest},
        {"server error", nullptr, nullptr, R"({"path":"app/mac","mode":"fail","status":500})",
         Outcome::Failed},
        {"not json", nullptr, nullptr, R"({"path":"app/mac","mode":"nonjson"})", Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStack();
        if (c.seed) {
            seedStack(QJsonObject{{"app_version", json(c.seed)}});
        }
        if (c.body) {
            replyWith(QStringLiteral("app/mac"), QByteArray(c.body));
        }
        if (c.behavior) {
            addBehavior(json(c.behavior));
        }
        // A new manager for each row, so no window or pending check carries over. The driver is
        // attached before checkUpdate() because the reply may open the status window while the
        // wait below is spinning.
        QBVersionManager manager(deps());
        ModalDriver driver;
        driver.attach(manager);
        Outcome outcome = Outcome::None;
        // Reached only for the status window, which runs a modal loop; an optional offer does not,
        // and the wait below looks for it instead. The click ends the loop, and until then the
        // wait further down cannot return.
        driver.onWindow = [&](QWidget*) {
            QBCheckUpdateViewController* content =
                manager.updateStatusWC()->contentViewController();
            // The state is read before the click, while the window still exists. Anything other
            // than Failed is taken as already latest.
            outcome = content->state() == QBCheckUpdateViewController::State::Failed
                          ? Outcome::Failed
                          : Outcome::AlreadyLatest;
            content->actionButton()->click();
        };
        manager.checkUpdate();
        // The reply can only come in through the event loop, which has not run yet, so the
        // checking window must still be there. It is not modal, so the rest of the application
        // stays usable during the check.
        ASSERT_TRUE(manager.checkUpdateWC());
        EXPECT_TRUE(manager.checkUpdateWC()->window()->isVisible());
        EXPECT_FALSE(manager.checkUpdateWC()->window()->isModal());
        // Ends in one of two ways: the predicate finds a visible offer, or the driver's callback
        // has already set the outcome from inside the status window's loop.
        ASSERT_TRUE(QBTest::waitUntil(
            [&] {
                if (manager.updateWC() && manager.updateWC()->window()->isVisible()) {
                    outcome = Outcome::Offer;
                }
                return outcome != Outcome::None;
            },
            kCallDeadline));
        // One side is a std::string so that the characters are compared, not two pointers.
        EXPECT_EQ(name(outcome), std::string(name(c.expected)));
        EXPECT_FALSE(manager.checkUpdateWC()) << "the checking window is gone";
        EXPECT_FALSE(manager.isRunningModal());
        // Checks what went over the wire: c carries the channel and v the running version.
        const QJsonObject sent = lastRequest(QStringLiteral("app/mac"))["keys"].toObject();
        EXPECT_EQ(sent["c"].toString(), QStringLiteral("officialwebsite"));
        EXPECT_EQ(sent["v"].toString(), kRunning);
        // A failure behaviour set for this row must not answer the next row's request.
        clearBehaviors();
    }
}

class QBVersionManagerWindowTest : public ::testing::Test, protected UpdateTestBase {
protected:
    void SetUp() override { useEnglish(); }

    // A manager whose server answers only when the test says so.
    QBVersionManager::Dependencies deps() {
        QBVersionManager::Dependencies d;
        // Keeps both callbacks without answering, so a test decides when, and whether, the reply
        // arrives. Each new check overwrites the pair from the one before.
        d.fetchVersionInfo = [this](const QVariantMap&, auto success, auto failure) {
            pendingSuccess = std::move(success);
            pendingFailure = std::move(failure);
        };
        d.channel = [] { return QStringLiteral("officialwebsite"); };
        d.runningVersion = kRunning;
        // Writes to two lists: opened holds the addresses, steps the order relative to the
        // shutdown steps. Returning true reports the page as opened.
        d.openUrl = [this](const QUrl& url) {
            opened << url.toString();
            steps << QStringLiteral("open");
            return true;
        };
        // Lends the fixture's widget, which the fixture still owns. The lambdas hold the fixture
        // itself, so managers are built inside the test bodies and die before it.
        d.mainWindow = [this] { return mainWindow.get(); };
        d.terminateForUpdate = [this] { steps << QStringLiteral("terminate"); };
        return d;
    }

    static QBVersionModel offer(bool forced, const QString& url, const QString& notes = {}) {
        QBVersionModel model;
        model.setUpdate(true);
        model.setForcedUpdate(forced);
        model.setVersion(QStringLiteral("2.4.0"));
        model.setUrl(url);
        // Only a null notes string is replaced by the sample text. An empty one is kept, which
        // lets a test build an offer without notes.
        model.setUpdateInfo(notes.isNull() ? QStringLiteral("Faster start-up.\nFixes.") : notes);
        return model;
    }

    // Created hidden; a test that needs it on screen shows it first.
    std::unique_ptr<QWidget> mainWindow = std::make_unique<QWidget>();
    QBVersionManager::JsonSuccess pendingSuccess;
    QBVersionManager::Failure pendingFailure;
    QStringList opened;
    QStringList steps;
};

// Either callback may still arrive after Cancel, and both must then do nothing. The test cancels
// by the button, waits for the window to go, and only then delivers the reply it was holding.
TEST_F(QBVersionManagerWindowTest, ReplyAfterCancelShowsNothing) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "success");
        QBVersionManager manager(deps());
        ModalDriver driver;
        driver.attach(manager);
        manager.checkUpdate();
        ASSERT_TRUE(manager.checkUpdateWC());
        // The window may be hidden first and deleted later, so it is watched through a QPointer
        // and the wait accepts either.
        QPointer<QWidget> checking = manager.checkUpdateWC()->window();
        manager.checkUpdateWC()->contentViewController()->actionButton()->click();
        EXPECT_FALSE(manager.checkUpdateWC());
        ASSERT_TRUE(QBTest::waitUntil([&] { return !checking || !checking->isVisible(); }));
        if (fails) {
            pendingFailure(QBError(QStringLiteral("test"), 1, QStringLiteral("offline")));
        } else {
            // 9.9.9 is above the running 2.3.1, so without the cancel this reply would bring an
            // offer.
            pendingSuccess(QJsonObject{{"data", QJsonObject{{"version", "9.9.9"}}}});
        }
        // Lets posted work run first, so a window opened with a delay would be noticed too. A
        // status window would raise driver.runs, an offer would set updateWC().
        QApplication::processEvents();
        EXPECT_EQ(driver.runs, 0);
        EXPECT_FALSE(manager.updateWC());
    }
}

// Drives the status window directly, with no check and no modal loop. The manager is here only to
// supply the version shown in the text. One window goes through all the states in turn, so each
// state also has to undo what the one before it set.
TEST_F(QBVersionManagerWindowTest, StatusWindowStates) {
    struct Case {
        QBCheckUpdateViewController::State state;
        const char* title;
        const char* subTitle;
        const char* button;
        bool returnPresses;
    };
    const Case cases[] = {
        {QBCheckUpdateViewController::State::Checking, "Checking for updates…", "", "Cancel",
         false},
        {QBCheckUpdateViewController::State::AlreadyLatest, "You're up to date",
         "Quillbox(2.3.1) is the latest version.", "OK", true},
        {QBCheckUpdateViewController::State::Failed, "Couldn't check for updates",
         "Please try again later.", "Close", true},
    };
    QBVersionManager manager(deps());
    QBCheckUpdateWindowController controller;
    QBCheckUpdateViewController* content = controller.contentViewController();
    // Has to be set before alreadyLatestVersion(), whose text contains the version.
    content->setVersionProvider([&] { return manager.fetchVerion(); });
    int pressed = 0;
    content->setActionBlock([&] { ++pressed; });
    QWidget* window = controller.window();
    // Uses the size constants of the manager, so the check that no text is cut holds for that
    // size. The window is shown before the loop because isVisible() on a child stays false while
    // its window is hidden.
    window->resize(QBVersionManager::kStatusWidth, QBVersionManager::kStatusHeight);
    window->show();
    for (const Case& c : cases) {
        switch (c.state) {
            case QBCheckUpdateViewController::State::Checking:
                content->checkingUpdate();
                break;
            case QBCheckUpdateViewController::State::AlreadyLatest:
                content->alreadyLatestVersion();
                break;
            case QBCheckUpdateViewController::State::Failed:
                content->checkUpdateFailed();
                break;
        }
        SCOPED_TRACE(c.title);
        EXPECT_EQ(content->titleLabel()->text().toStdString(), c.title);
        EXPECT_EQ(content->subTitleLabel()->shownText().toStdString(), c.subTitle);
        EXPECT_EQ(content->actionButton()->text().toStdString(), c.button);
        EXPECT_EQ(content->progressIndicator()->isVisible(),
                  c.state == QBCheckUpdateViewController::State::Checking);
        // Every line fits: nothing is cut.
        EXPECT_EQ(content->subTitleLabel()->displayedText(), content->subTitleLabel()->shownText());
        EXPECT_TRUE(window->rect().contains(content->actionButton()->geometry()));
        const int before = pressed;
        // Both keys go between the two readings of the counter. In the final states the difference
        // must be 1: Return pressed the button and Escape did not, or it would be 2. While
        // checking it must be 0, so a stray Return cannot cancel the check.
        press(content->view(), Qt::Key_Return);
        press(content->view(), Qt::Key_Escape);
        EXPECT_EQ(pressed - before, c.returnPresses ? 1 : 0);
        EXPECT_TRUE(window->isVisible()) << "Escape does not close it";
    }
}

// The same controller takes three models in a row while its window is visible, so whether the
// scroller is needed has to be worked out again for each model, not just once at creation.
TEST_F(QBVersionManagerWindowTest, ScrollerOnlyForNotesTallerThanTheirPlace) {
    QBUpdateWindowController controller;
    QBUpdateViewController* content = controller.contentViewController();
    content->setVersionModel(offer(false, QStringLiteral("https://d.example/")));
    controller.window()->show();
    EXPECT_FALSE(content->showsScroller());
    EXPECT_EQ(content->scrollView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QStringList many;
    for (int i = 1; i <= 30; ++i) {
        many << QStringLiteral("%1. An improvement worth a line of its own").arg(i);
    }
    // Thirty lines are meant to be taller than the space for the notes, where the two default
    // lines fit without a bar.
    content->setVersionModel(offer(false, QStringLiteral("https://d.example/"), many.join('\n')));
    EXPECT_TRUE(content->showsScroller());
    EXPECT_EQ(content->scrollView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Markup from the server is shown as it is, never interpreted.
    content->setVersionModel(offer(false, QStringLiteral("https://d.example/"),
                                   QStringLiteral("<b>bold</b> <img src=x>")));
    // Getting the tags back from toPlainText() shows that they were inserted as plain characters;
    // had they been parsed as HTML, the plain text would no longer contain them.
    EXPECT_EQ(content->contentTextView()->toPlainText(), QStringLiteral("<b>bold</b> <img src=x>"));
}

// The optional offer is a modal dialog over the main window, deleted when it finishes: the keys
// start on "Download Now" (ringed), Escape is Cancel and Return the download, each taking its
// button's path; the window system's close cancels too.
TEST_F(QBVersionManagerWindowTest, OptionalOfferIsAModalDialogOfTheKeys) {
    // Inside the screen, so the dialog is not moved back into it.
    mainWindow->setGeometry(100, 60, 600, 500);
    mainWindow->show();
    enum class Ends { Escape, Return, Close, CancelButton, DownloadButton };
    struct Case {
        const char* name;
        Ends ends;
        bool downloads;
    };
    const Case cases[] = {{"Escape", Ends::Escape, false},
                          {"Return", Ends::Return, true},
                          {"window close", Ends::Close, false},
                          {"Cancel", Ends::CancelButton, false},
                          {"Download Now", Ends::DownloadButton, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBVersionManager manager(deps());
        opened.clear();
        manager.popUpdateInfoWithVersionModel(
            offer(false, QStringLiteral("https://d.example/get")));
        // The call has already returned with the dialog open. An optional offer blocks input by
        // its modality and runs no loop of its own, so the test body can act on it without a
        // driver.
        EXPECT_FALSE(manager.isRunningModal());
        ASSERT_TRUE(manager.updateWC());
        // Tells when the dialog is deleted, since it turns null at that moment. The content
        // pointer taken below belongs to the window and must not be used after that.
        QPointer<QWidget> window = manager.updateWC()->window();
        ASSERT_TRUE(qobject_cast<QDialog*>(window.data()));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Placed before its frame is known: off by at most the frame's width each way.
        EXPECT_LE((window->frameGeometry().center() - mainWindow->frameGeometry().center())
                      .manhattanLength(),
                  kFrameSlack)
            << "centred on the main window: " << qPrintable(QDebug::toString(window->frameGeometry()))
            << " over " << qPrintable(QDebug::toString(mainWindow->frameGeometry()));
        QBUpdateViewController* content = manager.updateWC()->contentViewController();
        EXPECT_FALSE(content->cancelButton()->isHidden());
        EXPECT_EQ(window->size(), QSize(320, 427));
        // focusWidget() of the window names the child that has or would get the focus, so this
        // holds even if the desktop has not activated the window.
        EXPECT_EQ(window->focusWidget(), content->confirmButton());
        switch (c.ends) {
            case Ends::Escape:
                press(window->focusWidget(), Qt::Key_Escape);
                break;
            case Ends::Return:
                press(window->focusWidget(), Qt::Key_Return);
                break;
            case Ends::Close:
                window->close();
                break;
            case Ends::CancelButton:
                content->cancelButton()->click();
                break;
            case Ends::DownloadButton:
                content->confirmButton()->click();
                break;
        }
        // Deletion may need a pass of the event loop, so it is waited for and not checked right
        // after the click or key.
        ASSERT_TRUE(QBTest::waitUntil([&] { return window.isNull(); }));
        EXPECT_FALSE(manager.updateWC()) << "its controller goes with it";
        EXPECT_EQ(opened,
                  c.downloads ? QStringList{QStringLiteral("https://d.example/get")} : QStringList{});
        // steps is not cleared between the rows, so this covers every ending so far: an optional
        // offer may open the page but does not end the application.
        EXPECT_FALSE(steps.contains(QStringLiteral("terminate")));
        EXPECT_TRUE(mainWindow->isVisible());
    }
}

// Read over the accessibility tree: a dialog whose focused object is the named "Download Now";
// Tab goes notes (only when there are some), Download Now, Cancel; each button is pressable
// and its press does what its click does. The focus shows on each, in both languages.
TEST_F(QBVersionManagerWindowTest, OfferIsReadAndWalkedAsADialog) {
    mainWindow->show();
    struct Case {
        const char* language;
        const char* notes;
        bool notesStop;
    };
    // The last row has notes of only a space and a line break. They count as no notes, so the
    // notes are left out of the Tab order as they are for an empty string.
    const Case cases[] = {{"en", "Faster start-up.\nFixes.", true},
                          {"en", "", false},
                          {"zh_CN", "• 更快的消息同步\n• 修复", true},
                          {"zh_CN", " \n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " notes: " + c.notes);
        // Comes before the manager and its window, so that their texts are built in this row's
        // language.
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        QBVersionManager manager(deps());
        opened.clear();
        manager.popUpdateInfoWithVersionModel(offer(false, QStringLiteral("https://d.example/get"),
                                                    QString::fromUtf8(c.notes)));
        ASSERT_TRUE(manager.updateWC());
        QPointer<QWidget> window = manager.updateWC()->window();
        window->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // the Tab loop below sends its keys to whatever it returns.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QBUpdateViewController* content = manager.updateWC()->contentViewController();
        QPushButton* download = content->confirmButton();
        QPushButton* cancel = content->cancelButton();

        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
        QAccessibleInterface* focused = dialog->focusChild();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->object(), download);
        EXPECT_EQ(focused->text(QAccessible::Name), QBLocalized(QStringLiteral("DownloadNow")));
        EXPECT_TRUE(focused->state().focused);

        // Focus is seen: the ring changes what the button looks like.
        const QImage ringed = download->grab().toImage();
        // The download button starts with the focus, so the first picture has the ring. Moving the
        // focus to Cancel gives the plain picture to compare with; moving it back does the same
        // for Cancel, and leaves Download Now focused for the snapshot and as the start of the Tab
        // walk.
        cancel->setFocus(Qt::TabFocusReason);
        const QImage plain = download->grab().toImage();
        EXPECT_NE(ringed, plain) << "Download Now shows no focus";
        const QImage cancelRinged = cancel->grab().toImage();
        download->setFocus(Qt::TabFocusReason);
        EXPECT_NE(cancelRinged, cancel->grab().toImage()) << "Cancel shows no focus";
        const QString suffix = QStringLiteral("-%1%2").arg(
            QLatin1String(c.language), c.notesStop ? QString() : QStringLiteral("-no-notes"));
        QBTest::saveSnapshot(window, QStringLiteral("update-offer-focus-download") + suffix);

        // Tab order: the notes only when there are some.
        QList<QWidget*> stops;
        // Four presses go once round the dialog and past its start. With notes there are three
        // stops, so the walk from Download Now gives Cancel, notes, Download Now, Cancel; without
        // them it switches between the two buttons.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget();
        }
        const QList<QWidget*> expected =
            c.notesStop ? QList<QWidget*>{cancel, content->scrollView(), download, cancel}
                        : QList<QWidget*>{cancel, download, cancel, download};
        EXPECT_EQ(stops, expected);
        if (c.notesStop) {
            content->scrollView()->setFocus(Qt::TabFocusReason);
            QBTest::saveSnapshot(window, QStringLiteral("update-offer-focus-notes") + suffix);
            EXPECT_TRUE(content->contentTextView()->isReadOnly());
        }
        cancel->setFocus(Qt::TabFocusReason);
        QBTest::saveSnapshot(window, QStringLiteral("update-offer-focus-cancel") + suffix);

        // The buttons' accessible press takes the click's path: Download opens the page and ends
        // the offer.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(download);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->actionInterface(), nullptr);
        EXPECT_TRUE(node->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        QAccessibleInterface* cancelNode = QAccessible::queryAccessibleInterface(cancel);
        ASSERT_NE(cancelNode, nullptr);
        ASSERT_NE(cancelNode->actionInterface(), nullptr);
        EXPECT_TRUE(cancelNode->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        // Only Download is pressed, as that ends the dialog; for Cancel the test checks just that
        // the press action is offered.
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QBTest::waitUntil([&] { return window.isNull(); }));
        EXPECT_EQ(opened, QStringList{QStringLiteral("https://d.example/get")});
    }
}

// "Check for updates" ends in an offer that says a new version exists and which one, in the
// language of the client.
TEST_F(QBVersionManagerWindowTest, OfferSaysWhichNewVersionExists) {
    // Goes through checkUpdate() and a held reply, so it covers the path from the JSON to the
    // label. The reply has no url, which must not stop the offer from being shown.
    mainWindow->show();
    struct Case {
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "A new version is available: 2.4.0"},
        {"zh_CN", "发现新版本：2.4.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        QBVersionManager manager(deps());
        manager.checkUpdate();
        ASSERT_TRUE(pendingSuccess);
        pendingSuccess(QJsonObject{
            {"data", QJsonObject{{"version", "2.4.0"}, {"forced", false}, {"update", ""}}}});
        ASSERT_TRUE(QBTest::waitUntil([&] { return manager.updateWC() != nullptr; }));
        QBUpdateViewController* content = manager.updateWC()->contentViewController();
        EXPECT_EQ(content->versionLabel()->text(), QString::fromUtf8(c.expected));
        EXPECT_TRUE(content->versionLabel()->isVisible());
        // The label must be at least as wide as its text in its own font, or the version at the
        // end of the line could be cut off.
        EXPECT_GE(content->versionLabel()->width(),
                  content->versionLabel()->fontMetrics().horizontalAdvance(
                      content->versionLabel()->text()));
        content->cancelButton()->click();
        // Emptied so that the assertion in the next pass proves that its own check stored a
        // callback, not that an old one was left over.
        pendingSuccess = {};
    }
}

// The forced offer: the main window goes first, there is no cancel, and the download button
// opens the page (web addresses only) and ends the application in order.
TEST_F(QBVersionManagerWindowTest, ForcedOfferEndsTheApplicationInOrder) {
    struct Case {
        const char* url;
        bool opens;
    };
    // Only http and https addresses reach the opener. The other rows still expect the whole
    // shutdown, so a url that cannot be opened does not keep the application running.
    const Case cases[] = {{"https://d.example/get", true},
                          {"http://d.example/get", true},
                          {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The forced offer closes this window, so each pass has to show it again or the check
        // inside the callback would prove nothing.
        mainWindow->show();
        opened.clear();
        steps.clear();
        AppDelegate::Dependencies appDeps;
        appDeps.currentEmail = [] { return QStringLiteral("zhang@example.com"); };
        appDeps.sendOfflineWithAccount = [this](const QString& email) {
            steps << QStringLiteral("offline:") + email;
        };
        appDeps.closeDatabases = [this] { steps << QStringLiteral("databases closed"); };
        appDeps.runStartup = false;
        appDeps.watchSleep = false;
        appDeps.showTrayIcon = false;
        // Breaks a circle: the delegate needs an exit callback that reaches the manager, while the
        // manager needs the finished delegate. The callback holds the variable by reference, and
        // it is filled in before the offer opens.
        QBVersionManager* managerPtr = nullptr;
        appDeps.exitApplication = [this, &managerPtr](int status) {
            steps << QStringLiteral("exit:%1").arg(status);
            managerPtr->stopModal();  // what exiting does to every loop
        };
        AppDelegate delegate(appDeps);
        QBVersionManager::Dependencies d = deps();
        d.terminateForUpdate = [&delegate] { delegate.terminateForUpdate(); };
        QBVersionManager manager(d);
        managerPtr = &manager;
        ModalDriver driver;
        driver.attach(manager);
        // The expectations in the callback run only if a modal window appears, so this flag makes
        // the test fail when none did.
        bool checked = false;
        driver.onWindow = [&](QWidget* window) {
            checked = true;
            EXPECT_FALSE(mainWindow->isVisible()) << "the main window is closed first";
            QBUpdateViewController* content = manager.updateWC()->contentViewController();
            EXPECT_TRUE(content->cancelButton()->isHidden());
            EXPECT_TRUE(window->isModal());
            // Neither Escape nor close() may end a forced offer. Both are tried first; the window
            // has to stay visible and its loop running before the download button is pressed.
            press(window, Qt::Key_Escape);
            window->close();  // only its buttons close it
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(manager.isRunningModal());
            content->confirmButton()->click();
        };
        // Does not return until stopModal() ends the loop, here from the exit callback. That keeps
        // the locals captured by reference alive for as long as the driver uses them.
        manager.popUpdateInfoWithVersionModel(offer(true, QString::fromUtf8(c.url)));
        EXPECT_TRUE(checked);
        EXPECT_EQ(opened, c.opens ? QStringList{QString::fromUtf8(c.url)} : QStringList{});
        // The order is the point: the account is sent offline, then the databases are closed, then
        // the application exits with 0. Opening the page, where allowed, comes before all of it.
        QStringList expected{QStringLiteral("offline:zhang@example.com"),
                             QStringLiteral("databases closed"), QStringLiteral("exit:0")};
        if (c.opens) {
            expected.prepend(QStringLiteral("open"));
        }
        EXPECT_EQ(steps, expected);
    }
}

// Pictures of every window in the light and the dark desktop appearance, English and Chinese.
TEST_F(QBVersionManagerWindowTest, Snapshots) {
    // Kept so that it can be put back at the end, because the palette applies to the whole
    // application and would colour later tests.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    dark.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    for (const char* language : {"en", "zh_CN"}) {
        QBLocalization::shared().setLanguage(QString::fromLatin1(language));
        for (const bool isDark : {false, true}) {
            // Set before the windows of this pass are created, so that they start out with it. Two
            // languages by two appearances, with three status states and two offers each, make 20
            // pictures.
            QApplication::setPalette(isDark ? dark : light);
            const QString suffix = QStringLiteral("-%1-%2").arg(
                QLatin1String(language), isDark ? QStringLiteral("dark") : QStringLiteral("light"));
            QBVersionManager manager(deps());
            QBCheckUpdateWindowController status;
            QBCheckUpdateViewController* content = status.contentViewController();
            content->setVersionProvider([&] { return manager.fetchVerion(); });
            QWidget* window = status.window();
            window->resize(QBVersionManager::kStatusWidth, QBVersionManager::kStatusHeight);
            window->show();
            content->checkingUpdate();
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
            QBTest::saveSnapshot(window, QStringLiteral("update-status-checking") + suffix);
            content->alreadyLatestVersion();
            EXPECT_EQ(content->subTitleLabel()->displayedText(),
                      content->subTitleLabel()->shownText());
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
            QBTest::saveSnapshot(window, QStringLiteral("update-status-latest") + suffix);
            content->checkUpdateFailed();
            EXPECT_EQ(content->subTitleLabel()->displayedText(),
                      content->subTitleLabel()->shownText());
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
            QBTest::saveSnapshot(window, QStringLiteral("update-status-failed") + suffix);
            for (const bool forced : {false, true}) {
                // The offer window is built directly and not through the manager, so the forced
                // one neither runs a modal loop nor closes anything.
                QBUpdateWindowController offerWindow;
                offerWindow.contentViewController()->setVersionModel(
                    offer(forced, QStringLiteral("https://d.example/"),
                          QStringLiteral("• Faster start-up\n• 更快的消息同步\n• Fixes for the "
                                         "contact list and the search results")));
                QWidget* shown = offerWindow.window();
                // The size that the optional offer test expects of the manager's dialog, set by
                // hand here because no manager sizes this window.
                shown->resize(320, 427);
                shown->show();
                EXPECT_TRUE(QBTest::accessibleTreeIsUsable(shown));
                // The notes are read by a name of their own, in the client's language.
                auto* notes = shown->findChild<QWidget*>(QStringLiteral("contentTextView"));
                ASSERT_NE(notes, nullptr);
                QAccessibleInterface* notesNode = QAccessible::queryAccessibleInterface(notes);
                ASSERT_NE(notesNode, nullptr);
                EXPECT_EQ(notesNode->text(QAccessible::Name),
                          QBLocalized(QStringLiteral("PM_Update_Notes")));
                // The suffix keeps the pictures apart: the forced offer in dark Chinese is saved
                // as update-offer-forced-zh_CN-dark.
                QBTest::saveSnapshot(shown, (forced ? QStringLiteral("update-offer-forced")
                                                    : QStringLiteral("update-offer")) +
                                                suffix);
            }
        }
    }
    QApplication::setPalette(light);
    useEnglish();
}
