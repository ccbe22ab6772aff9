/*
 * Tests the contact detail pane: which of its blank, person and department pages shows, what the
 * title bar says, and what the card's buttons do and store. The fixture gives the container a
 * seeded contact store and a card request that only queues its callbacks, so a test chooses a
 * person and then answers, fails or ignores the request in the order it likes. Chats opened from
 * the card come back through a notification observer into a list. The last tests measure the
 * layout in small windows and follow the Tab key through the card.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>

#include <cmath>

#include "contacts/QBContactsSetup.h"
#include "im/QBIMNotifications.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "storage/QBContactTable.h"
#include "support/QBAccessibleTree.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactDetailBlankPageViewController.h"
#include "ui/contacts/QBContactDetailContainerViewController.h"
#include "ui/contacts/QBContactDetailDepartmentViewController.h"
#include "ui/contacts/QBContactDetailTopView.h"
#include "ui/contacts/QBContactDetailViewController.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBSplitViewController.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactDetailCellView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBRowLayoutModel.h"
#include "ui/kit/QBTextView.h"
#include "ui/shell/QBCreateChatOpener.h"
#include "ui/shell/QBMainWindowController.h"
#include "ui/shell/QBSearchTestSupport.h"

namespace {

using Container = QBContactDetailContainerViewController;
using Contact = std::shared_ptr<QBContactModel>;
using SearchWorld = QBSearchTestWorld;

// A person with a long address and a Latin name, beside the world's seeded people.
const QString kLongAddress =
    QStringLiteral("maximilian.alexander.featherstonehaugh-worthington@research.quill.test");
const QString kLongName = QStringLiteral("Maximilian Featherstonehaugh");

// Builds a top-level branch in memory only; tests hand it straight to setupWithBranch.
QBBranchInfo branch(const QString& id, const QString& name, qint64 count) {
    QBBranchInfo info;
    info.setBranchId(id);
    info.setName(name);
    info.setParentId(QBBranchInfo::kTopLevelParentId);
    info.setEmplyoeesCnt(count);
    return info;
}

// Each open() replaces the container, but requests and opened go on collecting, so a test that
// opens repeatedly and reads them by index clears them first.
class QBContactDetailContainerViewControllerTest : public ::testing::Test {
protected:
    // The list pane's width in the main window.
    static constexpr int kListWidth = 250;

    // A card request the test answers when it likes.
    struct CardRequest {
        QString email;
        // The tests call one of these two themselves and check the pane straight afterwards,
        // without waiting.
        QBContactListEnvironment::Done success;
        QBContactListEnvironment::Failure failure;
    };

    void SetUp() override {
        // Letter avatars, as the application draws them.
        QBContactsSetup::installAvatarProvider();
        // The underscore is there because long is a keyword. The person has to be in the store
        // before Snapshots asks for kLongAddress.
        auto long_ = QBContactModel::contactWithEmail(kLongAddress, QString());
        long_->setEnterpriseUserName(kLongName);
        world.environment().contactManager().insertContact(*long_);
        // The callback captures the fixture, so the token is kept and TearDown removes the
        // observer while the fixture still exists.
        observer = world.center.addObserver(
            QBIMNotifications::kCreateConversation, nullptr, [this](const QBNotification& note) {
                opened.append(note.object.value<std::shared_ptr<QBIMConversationModel>>());
            });
    }

    // The order matters: first no more notifications are recorded, then the container goes, then
    // pool jobs are waited for and the events they posted are delivered. All this happens while
    // world is alive, since members are destroyed only after TearDown.
    void TearDown() override {
        world.center.removeObserver(observer);
        container.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QBContactListEnvironment environment() {
        QBContactListEnvironment env;
        env.search = world.environment();
        env.fetchContactInfo = [this](const QString& email, QBContactListEnvironment::Done success,
                                      QBContactListEnvironment::Failure failure) {
            // Nothing is answered here. A request stays pending until the test calls one of its
            // callbacks, which is how late and missing answers are played out.
            requests.append({email, std::move(success), std::move(failure)});
        };
        // Drops both callbacks, so a directory sync neither finishes nor fails and the seeded
        // people stay as they are.
        env.synchronizeDirectory = [](QBContactListEnvironment::Done,
                                      QBContactListEnvironment::Failure) {};
        return env;
    }

    // A second call destroys the earlier container once the new one is built, so page pointers
    // taken before it must not be used afterwards. A failed ASSERT leaves only this helper, not
    // the test.
    void open(QSize size = QSize(700, 600)) {
        container = std::make_unique<Container>(environment());
        container->view()->resize(size);
        container->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container->view()));
    }

    // Asks the contact manager. A test that wants to know what was really stored reads the
    // QBContactTable instead.
    Contact person(const QString& email) {
        return world.environment().contactManager().getContactWithEmail(email);
    }

    // A null page counts as not visible, and view() is asked for only once the view is loaded, so
    // the check does not itself bring a view into being. A widget is also not visible while a
    // parent is hidden, so this means something only after open().
    bool visible(QBBaseViewController* page) const {
        return page && page->isViewLoaded() && page->view()->isVisible();
    }

    QString title() { return container->topView()->title(); }

    // Declared first and so destroyed last: the container and the queued callbacks go before the
    // world they were built on.
    SearchWorld world;
    std::unique_ptr<Container> container;
    QList<CardRequest> requests;
    QList<std::shared_ptr<QBIMConversationModel>> opened;
    QBNotificationCenter::Token observer = 0;
};

// The two hasMade checks pin down that the person and department pages are made when first needed,
// not together with the container.
TEST_F(QBContactDetailContainerViewControllerTest, StartsOnTheBlankPageWithNoTitle) {
    open();
    EXPECT_EQ(container->currentPage(), container->blankPageVC());
    EXPECT_TRUE(visible(container->blankPageVC()));
    EXPECT_TRUE(title().isEmpty());
    EXPECT_EQ(container->topView()->height(), QBContactDetailTopView::kHeight);
    EXPECT_FALSE(container->hasMadePersonInfoVC());
    EXPECT_FALSE(container->hasMadeDepartmentInfoVC());
}

TEST_F(QBContactDetailContainerViewControllerTest, ABranchShowsItsNameAndHeadCount) {
    open();
    // The "%2" in a name catches a title filled in by chained arg() calls. With "%1 (%2 people)",
    // the first call would give "100% Team %2 (%2 people)" and the second would replace both
    // marks, giving "100% Team 3 (3 people)".
    const struct {
        const char* language;
        QString name;
        qint64 count;
        QString title;
        QString countText;
    } cases[] = {
        {"zh_CN", QStringLiteral("研发中心"), 12, QStringLiteral("研发中心（12人）"),
         QStringLiteral("总12人")},
        {"en", QStringLiteral("研发中心"), 12, QStringLiteral("研发中心 (12 people)"),
         QStringLiteral("12 people in all")},
        // Marks of the format in a name are shown as they are.
        {"zh_CN", QStringLiteral("100% Team %2"), 3, QStringLiteral("100% Team %2（3人）"),
         QStringLiteral("总3人")},
        {"en", QStringLiteral("100% Team %2"), 3, QStringLiteral("100% Team %2 (3 people)"),
         QStringLiteral("3 people in all")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.language);
        // Must be in force before setupWithBranch, which sets the texts compared below. It ends
        // with each pass, so the next case starts from the default language.
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        container->setupWithBranch(branch(QStringLiteral("2"), c.name, c.count));
        EXPECT_EQ(title(), c.title);
        QBContactDetailDepartmentViewController* department = container->departmentInfoVC();
        EXPECT_TRUE(visible(department));
        EXPECT_FALSE(visible(container->blankPageVC()));
        EXPECT_EQ(department->departmentLabel()->text(), c.name);
        EXPECT_EQ(department->countLabel()->text(), c.countText);
        EXPECT_EQ(department->brachInfo().branchId(), QStringLiteral("2"));
    }
}

// Goes from person to blank to department and back to another person, then compares the page
// pointers with those taken earlier.
TEST_F(QBContactDetailContainerViewControllerTest, PagesAreMadeOnceAndOnlySwitched) {
    open();
    const Contact zhang = person(SearchWorld::kZhangSan.email);
    container->setupWithContact(zhang);
    QBContactDetailViewController* card = container->personInfoVC();
    EXPECT_TRUE(visible(card));
    EXPECT_EQ(title(), SearchWorld::kZhangSan.name);

    container->showBlankPage();
    EXPECT_TRUE(title().isEmpty());
    EXPECT_TRUE(visible(container->blankPageVC()));
    EXPECT_FALSE(visible(card));
    // Holds before any branch has been shown, too.
    EXPECT_FALSE(visible(container->departmentInfoVC()));

    container->setupWithBranch(branch(QStringLiteral("7"), QStringLiteral("Design"), 3));
    QBContactDetailDepartmentViewController* department = container->departmentInfoVC();
    EXPECT_FALSE(visible(card));

    container->setupWithContact(person(SearchWorld::kAlice.email));
    EXPECT_EQ(container->personInfoVC(), card);
    EXPECT_EQ(container->departmentInfoVC(), department);
    EXPECT_TRUE(visible(card));
    EXPECT_FALSE(visible(department));
    EXPECT_EQ(card->nameLabel()->text(), SearchWorld::kAlice.name);
    // The pointers alone would not reveal a second page left behind as a child, so the children of
    // each kind are counted as well.
    EXPECT_EQ(container->findChildren<QBContactDetailViewController*>().size(), 1);
    EXPECT_EQ(container->findChildren<QBContactDetailDepartmentViewController*>().size(), 1);
}

// A title takes the bar's width less its margins: a department's name with its head count is
// shown whole where the bar has room, and cut with an ellipsis only where it has not.
TEST_F(QBContactDetailContainerViewControllerTest, ALongTitleTakesTheBarsWidth) {
    // The field whole says whether the full title is expected to be drawn. The long names get a
    // bar of 900 and must fit; the last gets 250 and must be cut.
    const struct {
        const char* what;
        QString name;
        qint64 count;
        int barWidth;
        bool whole;
    } cases[] = {
        {"short", QStringLiteral("Design"), 3, 700, true},
        {"long Latin", QStringLiteral("Research and Development of Long Names"), 1200, 900, true},
        {"long CJK", QStringLiteral("羽函示例科技有限公司北京研发中心客户端组与服务端组"), 96, 900,
         true},
        {"wider than the bar",
         QStringLiteral("Research and Development of Very Long Names of Departments Everywhere"),
         1200, 250, false},
    };
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        for (int i = 0; i < std::ssize(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.what);
            // Opened anew inside the loop, so that the widgets are made under the font and
            // language of this run.
            open(QSize(c.barWidth, 600));
            container->setupWithBranch(branch(QStringLiteral("9"), c.name, c.count));
            QBContactDetailTopView* bar = container->topView();
            QBLabel* label = bar->titleLabel();
            // The margin is kept on both sides, hence twice.
            EXPECT_LE(label->width(), bar->width() - 2 * QBContactDetailTopView::kTitleSideMargin);
            // A label squeezed to nothing would pass the upper limit, so it must keep some width.
            EXPECT_GE(label->width(), 1);
            // Centred in the bar.
            EXPECT_NEAR(label->geometry().center().x(), bar->width() / 2, 1);
            // text() stays the full title while displayedText() is what is drawn, so the two
            // differ exactly when the title was cut.
            EXPECT_EQ(label->displayedText() == label->text(), c.whole)
                << label->displayedText().toStdString();
            QBTest::saveSnapshot(
                container->view(),
                QStringLiteral("contact-detail-title-%1-%2").arg(run.name()).arg(i));
        }
    });
}

// The name and address are checked before the request is answered, so they must come from the
// contact passed in and not from the server's reply.
TEST_F(QBContactDetailContainerViewControllerTest, APersonIsShownAtOnceAndRefreshed) {
    open();
    const Contact zhang = person(SearchWorld::kZhangSan.email);
    container->setupWithContact(zhang);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().email, SearchWorld::kZhangSan.email);
    QBContactDetailViewController* card = container->personInfoVC();
    EXPECT_EQ(card->contactModel(), zhang);
    EXPECT_EQ(card->nameLabel()->text(), SearchWorld::kZhangSan.name);
    EXPECT_EQ(card->emailLabel()->text(), SearchWorld::kZhangSan.email);

    // The server's card renamed the person: the answer shows the new name in both places.
    zhang->setEnterpriseUserName(QStringLiteral("张三丰"));
    // success carries no data, so the new name has to be on the contact before the call; the
    // answer only makes the pane read it again.
    requests.first().success();
    EXPECT_EQ(card->nameLabel()->text(), QStringLiteral("张三丰"));
    EXPECT_EQ(title(), QStringLiteral("张三丰"));
}

// Answers that come late or not at all never leave another person under the chosen one's title.
TEST_F(QBContactDetailContainerViewControllerTest, LateOrFailedRefreshesKeepTheChosenPerson) {
    struct Case {
        const char* what;
        bool failSecond;
        bool answerFirstLast;
    };
    // Alice's request is requests[0] and Zhao's is requests[1]. In the third case [1] fails and
    // then [0] succeeds, and the pane must still show Zhao.
    const Case cases[] = {
        {"a slow answer for the first person arrives after the second was chosen", false, true},
        {"the second person's refresh fails", true, false},
        {"the second fails, then the first's answer arrives", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list outlives each open(), and the size check and the indices below need this case's
        // two requests alone.
        requests.clear();
        open();
        const Contact alice = person(SearchWorld::kAlice.email);
        const Contact zhao = person(SearchWorld::kZhaoLiu.email);
        container->setupWithContact(alice);
        container->setupWithContact(zhao);
        ASSERT_EQ(requests.size(), 2);
        if (c.failSecond) {
            requests[1].failure(QBError(QStringLiteral("test"), 1, QStringLiteral("offline")));
        } else {
            requests[1].success();
        }
        if (c.answerFirstLast) {
            requests[0].success();
        }
        QBContactDetailViewController* card = container->personInfoVC();
        EXPECT_EQ(title(), SearchWorld::kZhaoLiu.name);
        EXPECT_EQ(card->contactModel(), zhao);
        EXPECT_EQ(card->nameLabel()->text(), SearchWorld::kZhaoLiu.name);
        EXPECT_EQ(card->emailLabel()->text(), SearchWorld::kZhaoLiu.email);
        EXPECT_TRUE(visible(card));

        // The card's buttons act on the person shown.
        opened.clear();
        QTest::mouseClick(card->sendMsgButton(), Qt::LeftButton);
        // The chat may be announced after the click has returned, so the test waits for it.
        ASSERT_TRUE(QBTest::waitUntil([&] { return !opened.isEmpty(); }));
        ASSERT_EQ(opened.size(), 1);
        // Had Alice's late answer replaced the model behind the card, the labels could still look
        // right while the chat opened with Alice.
        EXPECT_EQ(opened.first()->peerId(), SearchWorld::kZhaoLiu.email);
    }
}

TEST_F(QBContactDetailContainerViewControllerTest, AnAnswerAfterLeavingThePersonChangesNothing) {
    open();
    container->setupWithContact(person(SearchWorld::kAlice.email));
    container->setupWithBranch(branch(QStringLiteral("7"), QStringLiteral("Design"), 3));
    // This is Alice's request, answered when the department page is already up; neither the title
    // nor the page may go back to her.
    requests.first().success();
    // No LanguageScope is set here, so the English form relies on the default language of the
    // tests.
    EXPECT_EQ(title(), QStringLiteral("Design (3 people)"));
    EXPECT_EQ(container->currentPage(), container->departmentInfoVC());
}

TEST_F(QBContactDetailContainerViewControllerTest, TheImportantToggleShowsAndStoresTheMark) {
    open();
    const Contact alice = person(SearchWorld::kAlice.email);
    const Contact zhang = person(SearchWorld::kZhangSan.email);
    // Marks Alice on the object only, before she is shown, so the toggle has to take its state
    // from the person and not from an earlier click.
    alice->setImportantFlag(true);
    // Reads the rows back through the world's queue, which tells a mark that was stored from one
    // that only changed in memory.
    const QBContactTable table(world.queue);
    container->setupWithContact(zhang);
    QBContactDetailViewController* card = container->personInfoVC();
    QBContactMarkImportantButton* toggle = card->markImportantButton();
    EXPECT_FALSE(toggle->highlightedStatus());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->highlightedStatus());
    EXPECT_TRUE(zhang->importantFlag());
    EXPECT_TRUE(table.getContactModelWithEmail(SearchWorld::kZhangSan.email)->importantFlag());

    // Each person shows their own mark.
    container->setupWithContact(alice);
    EXPECT_TRUE(toggle->highlightedStatus());
    // Zhao was never marked, so the star must go out again after Alice's.
    container->setupWithContact(person(SearchWorld::kZhaoLiu.email));
    EXPECT_FALSE(toggle->highlightedStatus());

    // Back to Zhang, whose mark was set by the click above; the next click must clear it on the
    // toggle and in the table alike.
    container->setupWithContact(zhang);
    EXPECT_TRUE(toggle->highlightedStatus());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->highlightedStatus());
    EXPECT_FALSE(table.getContactModelWithEmail(SearchWorld::kZhangSan.email)->importantFlag());
}

TEST_F(QBContactDetailContainerViewControllerTest, SendMessageOpensTheChatWithThePerson) {
    open();
    container->setupWithContact(person(SearchWorld::kAlice.email));
    QBContactDetailViewController* card = container->personInfoVC();
    QTest::mouseClick(card->sendMsgButton(), Qt::LeftButton);
    // The first chat has to arrive before the second click, so that the second click can find the
    // conversation already made.
    ASSERT_TRUE(QBTest::waitUntil([&] { return opened.size() == 1; }));
    QTest::mouseClick(card->sendMsgButton(), Qt::LeftButton);
    ASSERT_TRUE(QBTest::waitUntil([&] { return opened.size() == 2; }));
    ASSERT_NE(opened.first(), nullptr);
    EXPECT_EQ(opened.first()->peerId(), SearchWorld::kAlice.email);
    EXPECT_EQ(opened.first()->type(), 0u);
    // The second click finds the same conversation.
    EXPECT_EQ(opened.at(1), opened.first());
}

TEST_F(QBContactDetailContainerViewControllerTest,
       NewGroupChatOpensTheCreateChatWindowForThePerson) {
    QList<QBCreateChatRequest> asked;
    // The factory is set for the whole program and holds a reference to the local list, so it is
    // emptied at the end of the test.
    QBCreateChatOpener::setWindowFactory([&asked](const QBCreateChatRequest& request) {
        asked.append(request);
        return new QDialog();
    });
    open();
    const Contact alice = person(SearchWorld::kAlice.email);
    container->setupWithContact(alice);
    QTest::mouseClick(container->personInfoVC()->groupChatButton(), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    // The list compares pointers: the request must carry the very contact shown on the card.
    EXPECT_EQ(asked.first().contacts, QList<Contact>{alice});
    EXPECT_EQ(asked.first().createType, QBCreateChatRequest::kNewGroup);
    // An empty peer and a null group show that the request does not start from an existing chat.
    EXPECT_EQ(asked.first().peerId, QString());
    EXPECT_EQ(asked.first().group, nullptr);
    EXPECT_TRUE(asked.first().messages.isEmpty());
    // The click has returned while the window is still modal, so the opener does not block until
    // it closes. The test closes it itself, or it would stay in front of later tests.
    QWidget* window = QApplication::activeModalWidget();
    ASSERT_NE(window, nullptr);
    window->close();
    QBCreateChatOpener::setWindowFactory({});
}

TEST_F(QBContactDetailContainerViewControllerTest, EditRemarkStoresTheRemarkName) {
    open();
    const Contact zhao = person(SearchWorld::kZhaoLiu.email);
    container->setupWithContact(zhao);
    QBContactDetailViewController* card = container->personInfoVC();
    QTest::mouseClick(card->editRemarkButton(), Qt::LeftButton);
    QInputDialog* sheet = card->remarkDialog();
    ASSERT_NE(sheet, nullptr);
    // Zhao has no remark yet, and the field starts empty instead of offering the directory name.
    EXPECT_TRUE(sheet->textValue().isEmpty());
    // The spaces are there to be trimmed: "  小赵  " must be stored as "小赵".
    sheet->setTextValue(QStringLiteral("  小赵  "));
    QBTest::saveSnapshot(sheet, QStringLiteral("contact-remark-sheet"));
    sheet->accept();
    // The card lets go of its dialog some time after accept(), so the results are read only when
    // remarkDialog() is null. The sheet pointer must not be used from here on.
    ASSERT_TRUE(QBTest::waitUntil([&] { return card->remarkDialog() == nullptr; }));
    EXPECT_EQ(zhao->noteDisplayName(), QStringLiteral("小赵"));
    EXPECT_EQ(card->nameLabel()->text(), QStringLiteral("小赵"));
    EXPECT_EQ(title(), QStringLiteral("小赵"));
    const QBContactTable table(world.queue);
    EXPECT_EQ(table.getContactModelWithEmail(SearchWorld::kZhaoLiu.email)->noteDisplayName(),
              QStringLiteral("小赵"));

    // Cancelling changes nothing; an empty remark gives the name back.
    QTest::mouseClick(card->editRemarkButton(), Qt::LeftButton);
    ASSERT_NE(card->remarkDialog(), nullptr);
    EXPECT_EQ(card->remarkDialog()->textValue(), QStringLiteral("小赵"));
    card->remarkDialog()->reject();
    EXPECT_EQ(zhao->noteDisplayName(), QStringLiteral("小赵"));
    // Calls the saving step directly, without opening the sheet again. With the remark empty, the
    // title falls back to the directory name.
    card->saveRemark(QString());
    EXPECT_EQ(title(), SearchWorld::kZhaoLiu.name);
}

TEST_F(QBContactDetailContainerViewControllerTest,
       TheRemarkSheetSavesThoughARefreshSwappedThePerson) {
    open();
    container->setupWithContact(person(SearchWorld::kZhaoLiu.email));
    QBContactDetailViewController* card = container->personInfoVC();
    // Holding the old model keeps it alive, so its address cannot be reused by the new copy and
    // the comparison below is meaningful.
    const Contact before = card->contactModel();
    QTest::mouseClick(card->editRemarkButton(), Qt::LeftButton);
    QInputDialog* sheet = card->remarkDialog();
    ASSERT_NE(sheet, nullptr);
    sheet->setTextValue(QStringLiteral("小赵"));

    // Meanwhile the person's card comes back and the store holds a new copy of them.
    const QBContactTable table(world.queue);
    const Contact copy = table.getContactModelWithEmail(SearchWorld::kZhaoLiu.email);
    ASSERT_TRUE(copy);
    // Puts a separate object for the same address into the manager; the card still holds the old
    // one until the request is answered.
    world.environment().contactManager().updateContact(copy);
    ASSERT_FALSE(requests.isEmpty());
    requests.last().success();
    // Makes sure the swap really took place; without it the rest would pass even if the sheet
    // saved to the old object.
    ASSERT_NE(card->contactModel(), before);

    // The sheet was opened for the old object. The remark must still reach the table, the card's
    // new model, the manager and both labels.
    sheet->accept();
    ASSERT_TRUE(QBTest::waitUntil([&] { return card->remarkDialog() == nullptr; }));
    EXPECT_EQ(table.getContactModelWithEmail(SearchWorld::kZhaoLiu.email)->noteDisplayName(),
              QStringLiteral("小赵"));
    EXPECT_EQ(card->contactModel()->noteDisplayName(), QStringLiteral("小赵"));
    EXPECT_EQ(person(SearchWorld::kZhaoLiu.email)->noteDisplayName(), QStringLiteral("小赵"));
    EXPECT_EQ(card->nameLabel()->text(), QStringLiteral("小赵"));
    EXPECT_EQ(title(), QStringLiteral("小赵"));
}

TEST_F(QBContactDetailContainerViewControllerTest, EveryControlOfThePagesHasAName) {
    open();
    container->setupWithContact(person(SearchWorld::kAlice.email));
    // Checked once for each page, since only one of them is shown at a time.
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(container->view()));
    container->setupWithBranch(branch(QStringLiteral("7"), QStringLiteral("Design"), 3));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(container->view()));
    container->showBlankPage();
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(container->view()));
}

// Pictures of the three pages, small and large, under the light and a dark desktop palette.
TEST_F(QBContactDetailContainerViewControllerTest, Snapshots) {
    // The palette belongs to the whole application, so it is kept here and put back at the end.
    const QPalette saved = QApplication::palette();
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"small", QSize(420, 560)}, {"large", QSize(1000, 800)}};
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        for (const auto& size : sizes) {
            // Opened after the palette is set, so the widgets are created under it.
            open(size.size);
            // Gives names such as "contact-blank-dark-small". Two palettes, two sizes and four
            // pictures make sixteen files.
            const QString suffix = QStringLiteral("-%1-%2").arg(dark ? "dark" : "light", size.name);
            container->setupWithContact(person(SearchWorld::kZhangSan.email));
            // Lets pending layout and paint events run, so the picture shows the settled page.
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(container->view(), QStringLiteral("contact-card-cjk") + suffix);
            container->setupWithContact(person(kLongAddress));
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(container->view(), QStringLiteral("contact-card-latin") + suffix);
            container->setupWithBranch(
                branch(QStringLiteral("2"), QStringLiteral("研发中心"), 116));
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(container->view(), QStringLiteral("contact-department") + suffix);
            container->showBlankPage();
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(container->view(), QStringLiteral("contact-blank") + suffix);

            // The page stays the theme's light page with dark text under either palette.
            const QImage image = container->view()->grab().toImage();
            // Reads a point near the lower left corner. The blank page was shown last, so it is
            // that page's background that must be white. The height is taken from the image
            // itself, so the point stays inside it at any screen scale.
            EXPECT_EQ(QColor(image.pixel(4, image.height() - 4)), QColor(Qt::white));
        }
    }
    QApplication::setPalette(saved);
}

}  // namespace

// A person of the directory as the app server gives her: the company, a department, two
// telephones and a nickname. At the main window's smallest height every row of her card, the
// last one too, shows whole without scrolling, in every font and language and either palette.
TEST_F(QBContactDetailContainerViewControllerTest, TheLastRowOfTheCardShowsWholeInASmallWindow) {
    const struct {
        const char* name;
        QString company;
        QString department;
    } cases[] = {
        {"cjk", QStringLiteral("羽函示例科技有限公司"), QStringLiteral("客户端组")},
        {"latin", QStringLiteral("Quill Example Ltd."), QStringLiteral("Client Apps")},
    };
    const QPalette saved = QApplication::palette();
    // The contacts tab's detail pane in the smallest main window.
    const QSize pane(750, QBMainWindowController::mainWindowsDefaultSize().height());
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        for (const auto& c : cases) {
            for (const bool dark : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
                QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
                open(pane);
                const Contact contact = person(SearchWorld::kZhangSan.email);
                // The fields are set before setupWithContact, so the card is built with all its
                // rows. The same person is used in every pass and each pass sets every field
                // again.
                contact->setEnterpriseCompany(c.company);
                contact->setEnterpriseDepartMent(c.department);
                contact->setEnterpriseMobile_phone(QStringLiteral("15769203339"));
                contact->setEnterpriseWork_phone(QStringLiteral("010-54198427"));
                contact->setQuillaNickName(QStringLiteral("zhang.san"));
                container->setupWithContact(contact);
                QCoreApplication::processEvents();
                QBTest::saveSnapshot(container->view(),
                                     QStringLiteral("contact-card-rows-%1-%2-%3")
                                         .arg(c.name, run.name(), dark ? "dark" : "light"));

                QBBaseTableView* table = container->personInfoVC()->infoVC()->tableView();
                // If a field were left out, the last row would be another one and would stand
                // higher, so the count is fixed before measuring. The last index is then 5.
                ASSERT_EQ(table->numberOfRows(), 6);
                const int last = table->numberOfRows() - 1;
                // The cast gives null if the row has no view or one of another kind, and the test
                // stops there.
                auto* cell = qobject_cast<QBContactDetailCellView*>(table->viewAtRow(last));
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->detail(), QStringLiteral("zhang.san"));
                // Wholly inside the table's visible part, and that inside the page.
                QWidget* viewport = table->viewport();
                const QRect row(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
                EXPECT_TRUE(viewport->rect().contains(row))
                    << "row " << row.y() << "+" << row.height() << " in " << viewport->height();
                // The table itself could reach beyond the page, and then a row inside the viewport
                // would still be cut off, so the viewport is checked against the page too.
                const QRect shown(viewport->mapTo(container->view(), QPoint(0, 0)),
                                  viewport->size());
                EXPECT_TRUE(container->view()->rect().contains(shown));
                // Its title and detail fit the row.
                QBLabel* title = cell->titleLabel();
                EXPECT_GE(title->height(), QFontMetrics(title->font()).height());
                // bottom() is the last line inside the rectangle, hence the minus one: a label 20
                // high at 10 in a cell of 30 has its bottom at 29 and just fits.
                EXPECT_LE(title->geometry().bottom(), cell->height() - 1);
                // Measured by the text and not by the widget, whose height alone would not show
                // clipped text. A fraction is rounded up, so 17.2 counts as 18.
                QBTextView* detail = cell->detailLabel();
                EXPECT_LE(
                    detail->y() + std::ceil(QBRowLayoutModel::textHeight(*detail->document())),
                    cell->height());
            }
        }
    });
    QApplication::setPalette(saved);
}

// In the contacts tab's detail pane Tab goes through the card as it is read: the star beside
// the name, then the row of buttons under the address from the left.
TEST_F(QBContactDetailContainerViewControllerTest, TabGoesThroughTheCardInTheOrderItStands) {
    // Built without open(), because here the container is shown inside the split view and not as a
    // window of its own.
    container = std::make_unique<Container>(environment());
    QBSplitViewController split;
    split.setDefaultPosition(kListWidth);
    // The split view gets a plain pointer and the fixture remains the owner.
    split.detailViewController()->setCurrentViewController(container.get());
    split.view()->resize(kListWidth + 700, 600);
    split.view()->show();
    // Keyboard focus needs an active window, so the test waits for that and not merely for the
    // window to be exposed.
    split.view()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(split.view()));
    container->setupWithContact(person(SearchWorld::kAlice.email));
    QBContactDetailViewController* card = container->personInfoVC();
    const QList<QWidget*> reading = {card->markImportantButton(), card->groupChatButton(),
                                     card->sendMsgButton(), card->editRemarkButton()};
    // Tab passes over hidden widgets, so all four must be showing before the walk starts.
    for (QWidget* control : reading) {
        ASSERT_TRUE(QBTest::waitUntil([&] { return control->isVisible(); }))
            << control->accessibleName().toStdString();
    }

    QWidget* first = reading.first();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QStringList went;
    QStringList reached;
    // Stops when focus is back on the star, so the star is listed once. The limit of 30 ends the
    // walk if focus never returns.
    for (int i = 0; i < 30; ++i) {
        QWidget* now = QApplication::focusWidget();
        // went notes each stop for the failure message; reached keeps only the card's four
        // controls, so stops elsewhere in the window are allowed between them.
        went << now->accessibleName();
        if (reading.contains(now)) {
            reached << now->accessibleName();
        }
        QTest::keyClick(now, Qt::Key_Tab);
        if (QApplication::focusWidget() == first) {
            break;
        }
    }
    QStringList expected;
    for (const QWidget* w : reading) {
        expected << w->accessibleName();
    }
    EXPECT_EQ(reached, expected) << went.join(QStringLiteral(" → ")).toStdString();
    // The split view is a local and dies before TearDown resets the container, so the container is
    // taken out of it first.
    split.detailViewController()->setCurrentViewController(nullptr);
}
