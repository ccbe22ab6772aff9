// Tab through the chat tab as a keyboard user does: the list column (search field, "+", the
// list), then the open chat (its title bar, the messages, the input's tool bar, the input, Send),
// then its sidebar at the right; Backtab the same way back. The panes are the window's split
// with the real list and chat pages, made and filled in the order the window makes them.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "QBChatListTestWorld.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMConversationManager.h"
#include "support/QBTestSupport.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBIMBaseSidebarViewController.h"
#include "ui/chat/QBIMChatForwardWindowController.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMInputToolView.h"
#include "ui/chat/QBInputTextView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBMasterViewController.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBSearchField.h"
#include "ui/shell/QBSplitViewController.h"

namespace {

// A person sidebar with one control of its own under the base's fold button.
class TabOrderSidebar : public QBIMBaseSidebarViewController {
public:
    using QBIMBaseSidebarViewController::QBIMBaseSidebarViewController;
    void setupWithModel(const std::shared_ptr<QBIMPeerModelProtocol>&) override {
        if (button == nullptr) {
            button = new QPushButton(QStringLiteral("Add members"), view());
            button->setGeometry(20, 120, 120, 28);
            button->show();
        }
    }
    QPushButton* button = nullptr;
};

class QBChatTabOrderTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        reachability = std::make_unique<QBReachabilityManager>(false);
        defaults =
            std::make_shared<QBUserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        split = std::make_unique<QBSplitViewController>();
        split->setDefaultPosition(250);
        window = split->view();
        window->resize(1000, 640);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));

        // The chat pane first, as the window opens it beside a list that is made later.
        QBIMChatEnvironment chatEnvironment;
        chatEnvironment.data = b->data(kBob);
        chatEnvironment.reachability = reachability.get();
        chat = std::make_unique<QBIMConversationContainerViewController>(chatEnvironment);
        QBIMConversationContainerViewController::Sidebars sidebars;
        sidebars.makePersonSidebar = [](QObject* owner) { return new TabOrderSidebar(owner); };
        sidebars.defaults = defaults;
        chat->setSidebars(sidebars);
        split->detailViewController()->setCurrentViewController(chat.get());

        auto listEnvironment = bobsEnvironment();
        listEnvironment.reachability = reachability.get();
        list = std::make_unique<QBIMConversationListViewController>(listEnvironment);
        list->setDidSelectedConversationBlock(
            [this](const ConversationPtr& conversation) { chat->setupConversation(conversation); });
        split->masterViewController()->setCurrentViewController(list.get());
        ASSERT_TRUE(QBTest::waitUntil([&] { return !list->isSyncing(); }, kDeadline));
    }

    void TearDown() override {
        split.reset();
        list.reset();
        chat.reset();
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    // Where the keys go, one Tab (or Backtab) at a time from `from`, until they come back.
    static QList<QWidget*> walk(QWidget* from, Qt::Key key) {
        from->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), from);
        QList<QWidget*> seen{from};
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* now = QApplication::focusWidget();
            if (now == nullptr || now == from) {
                break;
            }
            seen.append(now);
        }
        return seen;
    }

    static QStringList names(const QList<QWidget*>& widgets) {
        QStringList out;
        for (const QWidget* w : widgets) {
            const QString name = w->accessibleName();
            out << QStringLiteral("%1(%2)").arg(QString::fromLatin1(w->metaObject()->className()),
                                                name);
        }
        return out;
    }

    QTemporaryDir folder;
    std::shared_ptr<QBUserDefaults> defaults;
    std::unique_ptr<QBReachabilityManager> reachability;
    std::unique_ptr<QBIMConversationContainerViewController> chat;
    std::unique_ptr<QBIMConversationListViewController> list;
    std::unique_ptr<QBSplitViewController> split;
    QWidget* window = nullptr;
};

// The messages and the input the keys pass between have names of their own, in either
// language: a screen reader tells the list of messages from the field one writes in.
TEST_F(QBChatTabOrderTest, TheMessageListAndTheInputAreNamedApart) {
    sendToBob(kAlice, QStringLiteral("hello"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return list->viewModel()->conversations().size() >= 1; },
                                  kDeadline));
    list->selectConversation(bobsConversationWith(kAlice));
    ASSERT_NE(chat->currentChatViewController(), nullptr);
    ASSERT_NE(chat->inputViewController(), nullptr);
    const QString messages = chat->currentChatViewController()->tableView()->accessibleName();
    const QString input = chat->inputViewController()->intputTextView()->accessibleName();
    EXPECT_EQ(messages, QBLocalized(QBIMChatViewController::kMessageListNameKey));
    EXPECT_NE(messages, input);

    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        QBLocalization::shared().setLanguage(QString::fromLatin1(language));
        const QString listName = QBLocalized(QBIMChatViewController::kMessageListNameKey);
        const QString inputName = QBLocalized(QBInputTextView::kAccessibleNameKey);
        EXPECT_NE(listName, QBIMChatViewController::kMessageListNameKey) << "not translated";
        EXPECT_NE(listName, inputName);
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}

TEST_F(QBChatTabOrderTest, TabGoesThroughTheChatTabInTheOrderItStandsAndBackTabBack) {
    sendToBob(kAlice, QStringLiteral("hello"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return list->viewModel()->conversations().size() >= 1; },
                                  kDeadline));
    list->selectConversation(bobsConversationWith(kAlice));
    ASSERT_NE(chat->currentChatViewController(), nullptr);
    QBIMConversationInputViewController* input = chat->inputViewController();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(QBTest::waitUntil([&] { return input->sendBtn()->isVisible(); }));
    auto* sidebar = dynamic_cast<TabOrderSidebar*>(chat->sidebarVC());
    ASSERT_NE(sidebar, nullptr);
    ASSERT_NE(sidebar->button, nullptr);
    QBTest::saveSnapshot(window, QStringLiteral("chat-tab-order"));

    // What stands on screen, top to bottom and left to right, column by column.
    QBSearchAndChatView* bar = list->searchAndChatView();
    QBIMInputToolView* tools = input->toolView();
    const QList<QWidget*> landmarks = {
        bar->searchField(),     bar->chatButton(),
        list->tableView(),      chat->currentChatViewController()->tableView(),
        tools->emojiBtn(),      tools->jitterBtn(),
        tools->imageBtn(),      tools->fileBtn(),
        tools->screenshotBtn(), input->intputTextView(),
        input->sendBtn(),       sidebar->button,
    };
    QList<QWidget*> expected;
    for (QWidget* w : landmarks) {
        if (w != nullptr && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) != 0) {
            expected << w;
        }
    }
    ASSERT_GE(expected.size(), 8) << names(expected).join(QLatin1Char(' ')).toStdString();

    const QList<QWidget*> forward = walk(expected.first(), Qt::Key_Tab);
    QList<QWidget*> reached;
    for (QWidget* w : forward) {
        if (expected.contains(w)) {
            reached << w;
        }
    }
    EXPECT_EQ(reached, expected) << "Tab went: "
                                 << names(forward).join(QStringLiteral(" → ")).toStdString();
    // Every other control stands where the keys find it: the title bar's and the messages'
    // between the list and the tool bar, the sidebar's after Send.
    const qsizetype listAt = forward.indexOf(list->tableView());
    const qsizetype toolsAt = forward.indexOf(tools->emojiBtn());
    const qsizetype sendAt = forward.indexOf(input->sendBtn());
    for (qsizetype i = 0; i < forward.size(); ++i) {
        QWidget* w = forward.at(i);
        const std::string name = names({w}).join(QString()).toStdString();
        if (i > listAt && i < toolsAt) {
            EXPECT_TRUE(chat->view()->isAncestorOf(w) && !input->view()->isAncestorOf(w) &&
                        !sidebar->view()->isAncestorOf(w))
                << name;
        } else if (i > sendAt) {
            EXPECT_TRUE(sidebar->view()->isAncestorOf(w)) << name;
        }
    }

    // Backtab: the same stops the other way round.
    QList<QWidget*> backward = walk(expected.first(), Qt::Key_Backtab);
    ASSERT_FALSE(backward.isEmpty());
    backward.removeFirst();
    std::reverse(backward.begin(), backward.end());
    QList<QWidget*> forwardRest = forward.mid(1);
    EXPECT_EQ(names(backward), names(forwardRest));
}

// The multi-select bar stands over the whole input: while it is up, the tool bar, the text and
// Send are out of reach. Tab never stops on them, typed keys and Return do not reach the text
// (nothing is sent), a screen reader reads them as not showing, and the bar forwards by the keys.
TEST_F(QBChatTabOrderTest, TheMultiSelectBarTakesTheInputItCoversOutOfReach) {
    const MessagePtr hello = sendToBob(kAlice, QStringLiteral("hello"));
    ASSERT_TRUE(hello);
    ASSERT_TRUE(QBTest::waitUntil([&] { return list->viewModel()->conversations().size() >= 1; },
                                  kDeadline));
    list->selectConversation(bobsConversationWith(kAlice));
    QBIMChatViewController* chatView = chat->currentChatViewController();
    ASSERT_NE(chatView, nullptr);
    QBIMConversationInputViewController* input = chat->inputViewController();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(QBTest::waitUntil([&] { return input->sendBtn()->isVisible(); }));
    ASSERT_TRUE(QBTest::waitUntil([&] { return !chatView->dataArray().isEmpty(); }, kDeadline));
    input->intputTextView()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(input->intputTextView()->hasFocus());

    QBIMInputToolView* tools = input->toolView();
    const QList<QWidget*> covered = {
        tools->emojiBtn(),      tools->jitterBtn(),      tools->imageBtn(), tools->fileBtn(),
        tools->screenshotBtn(), input->intputTextView(), input->sendBtn(),
    };
    QList<QWidget*> shownBefore;
    for (QWidget* w : covered) {
        if (w != nullptr && w->isVisible()) {
            shownBefore << w;
        }
    }
    ASSERT_GE(shownBefore.size(), 6);

    // As the cell menu's Select does through the chat split.
    chatView->setIsSelectMsg(true);
    chatView->toggleSelection(chatView->dataArray().last());
    input->showMergeView();
    IMMessageMergeView* bar = input->mergeView();
    ASSERT_TRUE(bar->isVisible());
    QBTest::saveSnapshot(window, QStringLiteral("chat-multi-select-bar"));

    // The keys left the text they were in for the bar.
    EXPECT_TRUE(bar->isAncestorOf(QApplication::focusWidget()))
        << names({QApplication::focusWidget()}).join(QString()).toStdString();

    // Tab goes round the window and never lands in the input under the bar.
    const QList<QWidget*> tabbed = walk(bar->oneForwardBtn(), Qt::Key_Tab);
    for (QWidget* w : tabbed) {
        EXPECT_TRUE(!input->view()->isAncestorOf(w) || bar->isAncestorOf(w))
            << "Tab reached " << names({w}).join(QString()).toStdString();
    }
    for (QWidget* w : {bar->oneForwardBtn(), bar->mergeForwardBtn(), bar->dismissBtn()}) {
        EXPECT_TRUE(tabbed.contains(w)) << names({w}).join(QString()).toStdString();
    }

    // A screen reader reads them as not showing.
    for (QWidget* w : shownBefore) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->state().invisible) << names({w}).join(QString()).toStdString();
    }

    // Keys handed to the covered text (as the input does when its view shows again) go to the
    // bar: what is typed does not reach the text, and Return presses the bar's first button,
    // "one by one", which opens the forward window; nothing is sent.
    input->intputTextView()->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), bar->oneForwardBtn());
    const qsizetype rowsBefore = chatView->dataArray().size();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed under the bar"));
    EXPECT_TRUE(input->intputTextView()->fetchAllText().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QBIMChatForwardWindowController* forward = nullptr;
    ASSERT_TRUE(QBTest::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QBIMChatForwardWindowController*>(top);
                found != nullptr && found->isVisible()) {
                forward = found;
            }
        }
        return forward != nullptr;
    })) << "Return on the bar opened no forward window";
    EXPECT_EQ(chatView->dataArray().size(), rowsBefore) << "something was sent";
    forward->close();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Cancel by the keys: the input comes back, the keys in its text.
    bar->dismissBtn()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(QBTest::waitUntil([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(chatView->isSelectMsg());
    for (QWidget* w : shownBefore) {
        EXPECT_TRUE(w->isVisible()) << names({w}).join(QString()).toStdString();
    }
    EXPECT_TRUE(input->intputTextView()->hasFocus());
}

}  // namespace
