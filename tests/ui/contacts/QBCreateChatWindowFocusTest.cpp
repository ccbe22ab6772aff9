// The create-chat window keeps the keyboard where the person works: after a person is picked
// from the search results or ticked in a list, she types the next name or moves on in the list.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <functional>

#include "contacts/QBContactsSetup.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactBaseListViewController.h"
#include "ui/contacts/QBContactCreateChatContainerViewController.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactListPersonAddressViewController.h"
#include "ui/contacts/QBCreateChatWindow.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBSearchContentViewController.h"
#include "ui/shell/QBSearchField.h"
#include "ui/shell/QBSearchTestSupport.h"

namespace {

using SearchWorld = QBSearchTestWorld;
using Content = QBContactCreateChatContainerViewController;

class QBCreateChatWindowFocusTest : public ::testing::Test {
public:
    void SetUp() override { QBContactsSetup::installAvatarProvider(); }

    void TearDown() override {
        delete window.data();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QBCreateChatEnvironment environment() {
        QBCreateChatEnvironment env;
        env.contacts.search = world.environment();
        env.contacts.fetchContactInfo = [](const QString&, QBContactListEnvironment::Done success,
                                           QBContactListEnvironment::Failure) { success(); };
        env.contacts.synchronizeDirectory = [](QBContactListEnvironment::Done,
                                               QBContactListEnvironment::Failure failure) {
            failure(QBError(QStringLiteral("test"), 1, QStringLiteral("no directory here")));
        };
        env.networkReachable = [] { return true; };
        env.operatorDomains = {QStringLiteral("quill.test")};
        return env;
    }

    void open() {
        window = new QBCreateChatWindow(environment());
        window->setupWithRequest(QBCreateChatRequest{});
        window->resize(600, 500);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    Content* content() { return window->contentViewController(); }
    QBContactListContainerViewController* picker() { return content()->contactListContainer(); }
    QLineEdit* searchField() { return picker()->searchAndChatView()->searchField(); }

    // Types the text into the picker's search field and waits for its results.
    void search(const QString& text) {
        searchField()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(searchField(), text);
        ASSERT_TRUE(QBTest::waitUntil([&] {
            return picker()->isSearchContentShown() &&
                   picker()->searchContentVC()->tableView()->numberOfRows() > 0;
        }));
    }

    // Clicks the row of a list as the mouse does: the list takes the focus, then the row.
    static void clickRow(QBBaseTableView* table, int row) {
        table->scrollRowToVisible(row);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(row).center());
    }

    // Whether the focus is in the widget (itself or one of its children).
    static bool focusIsIn(const QWidget* widget) {
        for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
            if (w == widget) {
                return true;
            }
        }
        return false;
    }

    static QString describeFocus() {
        QWidget* w = QApplication::focusWidget();
        return w == nullptr ? QStringLiteral("(none)")
                            : QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                                  w->objectName() + QLatin1Char(' ') + w->accessibleName();
    }

    SearchWorld world;
    QPointer<QBCreateChatWindow> window;
};

}  // namespace

TEST_F(QBCreateChatWindowFocusTest, PickingAPersonKeepsTheFocusWhereSheWorks) {
    struct Case {
        const char* name;
        // Picks a person; returns where the focus should be afterwards.
        std::function<QWidget*(QBCreateChatWindowFocusTest&)> pick;
    };
    const std::vector<Case> cases = {
        {"a search result clicked: the field, for the next name",
         [](QBCreateChatWindowFocusTest& t) -> QWidget* {
             t.search(QStringLiteral("Alice"));
             // Row 0 is the "Contacts" heading.
             clickRow(t.picker()->searchContentVC()->tableView(), 1);
             return t.searchField();
         }},
        {"a search result chosen with the keys: the field",
         [](QBCreateChatWindowFocusTest& t) -> QWidget* {
             t.search(QStringLiteral("Alan"));
             QTest::keyClick(t.searchField(), Qt::Key_Down);
             QTest::keyClick(t.searchField(), Qt::Key_Return);
             return t.searchField();
         }},
        {"a person ticked in the address book: the list, for the next one",
         [](QBCreateChatWindowFocusTest& t) -> QWidget* {
             QBContactListContainerViewController* picker = t.picker();
             QBContactListPersonAddressViewController* book = picker->personAddressViewController();
             picker->showViewController(book, QString());
             QBBaseTableView* list = book->tableView();
             EXPECT_TRUE(QBTest::waitUntil([&] { return list->numberOfRows() > 1; }));
             // Row 0 is the first letter's heading.
             clickRow(list, 1);
             return list;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const int before = content()->selection().count();
        QWidget* expected = c.pick(*this);
        ASSERT_TRUE(
            QBTest::waitUntil([&] { return content()->selection().count() == before + 1; }));
        QApplication::processEvents();
        QBTest::saveSnapshot(window, QStringLiteral("create-chat-focus-") +
                                         QString::fromStdString(QBTest::testNameFrom(c.name)));
        EXPECT_FALSE(focusIsIn(content()->cancelButton())) << describeFocus().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), expected) << describeFocus().toStdString();
        if (expected == searchField()) {
            // The next name goes straight into the field.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("z"));
            EXPECT_EQ(searchField()->text(), QStringLiteral("z"));
        }
        delete window.data();
    }
}

// Tab follows what a person sees: OK stands left of Cancel, so it comes first.
TEST_F(QBCreateChatWindowFocusTest, TabReachesOkBeforeCancel) {
    open();
    QWidget* ok = content()->confirmButton();
    QWidget* cancel = content()->cancelButton();
    int steps = 0;
    for (QWidget* w = ok->nextInFocusChain(); w != ok && w != cancel; w = w->nextInFocusChain()) {
        ++steps;
    }
    int back = 0;
    for (QWidget* w = cancel->nextInFocusChain(); w != cancel && w != ok;
         w = w->nextInFocusChain()) {
        ++back;
    }
    // From OK the chain reaches Cancel before it comes round to OK again from Cancel.
    EXPECT_LT(steps, back);
    delete window.data();
}
