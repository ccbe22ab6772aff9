// The person sidebar of a one-to-one chat against the local service: the stored contact at
// once, the server's newest details when they come (only for the person still shown), the fold
// button, and how it looks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>

#include <memory>
#include <variant>

#include "contacts/QBContactManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBBoundedName.h"
#include "im/QBIMAccountData.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBChatViewTestWorld.h"
#include "ui/groups/QBIMPersonSidebarViewController.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

// These tests drive a person sidebar built on Bob's chat environment against the local service.
// seedPerson writes a name and title into the service, storedContact fetches Bob's local contact,
// and setupWithModel hands that contact to the sidebar. The tests then poll shownDetails until the
// seeded text appears, so a title in the table is the sign that the server's answer has arrived.
// People are seeded before a sidebar is pointed at them, and the sidebar is destroyed before the
// world it was built from.
class QBIMPersonSidebarViewControllerTest : public QBChatViewTestWorld {
protected:
    void SetUp() override {
        QBChatViewTestWorld::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a half-built world.
        if (HasFatalFailure()) {
            return;
        }
        // Letter pictures, as the app draws them.
        QBContactsSetup::installAvatarProvider();
        seedPerson(kAlice, QStringLiteral("爱丽丝"), QStringLiteral("产品经理"));
        seedPerson(kCarol, QStringLiteral("Carol King"), QStringLiteral("Designer"));
        sidebar = std::make_unique<QBIMPersonSidebarViewController>(bobsChatEnvironment());
        sidebar->view()->resize(kWidth, 560);
        // The same rectangle is expected back as the fold button's geometry in the fold test, so
        // the two must change together.
        sidebar->setupFrame(QRect(0, 20, 10, 20));
        sidebar->setupBackgrounColor(
            QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor);
        sidebar->view()->show();
    }

    void TearDown() override {
        // The sidebar was made from the base fixture's environment, so it has to go first.
        sidebar.reset();
        QBChatViewTestWorld::TearDown();
    }

    void seedPerson(const QString& email, const QString& name, const QString& title) {
        // ASSERT_TRUE needs a function returning void and leaves only this helper; a caller
        // carries on after a failed seed, though the test is already marked as failed.
        ASSERT_TRUE(
            stack
                ->control(QStringLiteral("seed"),
                          QJsonObject{{QStringLiteral("mailboxes"),
                                       QJsonObject{{email, QJsonObject{{"name", name},
                                                                       {"title", title}}}}}})
                .value(QStringLiteral("ok"))
                .toBool());
    }

    std::shared_ptr<QBContactModel> storedContact(const QString& email) {
        QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
        return contacts.getOrCreateContactWithEmail(email, QString());
    }

    // The details the table shows.
    QStringList shownDetails() {
        QStringList details;
        for (const auto& row : sidebar->infoVC()->dataArray()) {
            // Rows are variants; get_if gives null for a row of another kind, which is skipped.
            if (const auto* item = std::get_if<QBContactDetailItem>(&row)) {
                details << item->detail();
            }
        }
        return details;
    }

    static constexpr int kWidth = 260;
    std::unique_ptr<QBIMPersonSidebarViewController> sidebar;
};

TEST_F(QBIMPersonSidebarViewControllerTest, ShowsTheStoredPersonAtOnceThenTheServersNewest) {
    const auto alice = storedContact(kAlice);
    ASSERT_TRUE(alice);
    // Counted before the sidebar is set up, so that the later check for asked + 1 proves exactly
    // one request, whatever was sent earlier.
    const int asked = static_cast<int>(requests(QStringLiteral("user/new_get_user")).size());
    sidebar->setupWithModel(alice);
    EXPECT_EQ(sidebar->contact(), alice);
    // This must come before the wait below: the stored contact does not have the title yet, and
    // once the wait lets the answer in, the check would fail.
    EXPECT_FALSE(shownDetails().contains(QStringLiteral("产品经理")));
    EXPECT_TRUE(eventually([&] { return shownDetails().contains(QStringLiteral("产品经理")); }))
        << shownDetails().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(static_cast<int>(requests(QStringLiteral("user/new_get_user")).size()), asked + 1);
    EXPECT_EQ(sidebar->contact()->account(), kAlice);
    EXPECT_EQ(sidebar->infoVC()->titleFontSize(), QBIMPersonSidebarViewController::kTitleFontSize);

    // The avatar sits centred in its ring, the table under it.
    const QRect ring = sidebar->avatarBorderImageView()->geometry();
    // Integer division places the ring at (260 - 67) / 2 = 96, so it covers x 96 to 162 and y 43
    // to 109.
    EXPECT_EQ(ring, QRect((kWidth - 67) / 2, 43, 67, 67));
    EXPECT_EQ(sidebar->avatarImageView()->geometry().center(), ring.center());
    // QRect::bottom() is the last row inside the rectangle, here 109, so + 1 steps just below the
    // ring and + 20 is the gap: the table starts at 130.
    EXPECT_EQ(sidebar->infoVC()->view()->geometry().top(), ring.bottom() + 1 + 20);
    // The details keep a margin at the right as at the left.
    EXPECT_EQ(sidebar->infoVC()->view()->geometry().right(),
              sidebar->view()->width() - 1 - QBIMPersonSidebarViewController::kTableRightMargin);
    EXPECT_FALSE(sidebar->avatarImageView()->shownImage().isNull());
}

TEST_F(QBIMPersonSidebarViewControllerTest, OnlyTheNewestPersonShows) {
    const int asked = static_cast<int>(requests(QStringLiteral("user/new_get_user")).size());
    sidebar->setupWithModel(storedContact(kAlice));
    // Set without waiting for Alice's details, so that her answer can come after the sidebar has
    // moved on to Carol.
    sidebar->setupWithModel(storedContact(kCarol));
    // Waiting for both requests as well as Carol's title makes sure Alice was really asked for;
    // otherwise the checks below could pass with no competing request.
    EXPECT_TRUE(eventually([&] {
        return static_cast<int>(requests(QStringLiteral("user/new_get_user")).size()) >=
                   asked + 2 &&
               shownDetails().contains(QStringLiteral("Designer"));
    }));
    // Alice's late answer changed nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->contact()->account(), kCarol);
    EXPECT_FALSE(shownDetails().contains(QStringLiteral("产品经理")));

    // A group is nobody to show.
    sidebar->setupWithModel(std::make_shared<QBIMGroupModel>(QStringLiteral("g-sidebar")));
    // Checked with no wait in between: the previous person and the rows must be gone as soon as
    // setupWithModel returns.
    EXPECT_EQ(sidebar->contact(), nullptr);
    EXPECT_TRUE(shownDetails().isEmpty());
}

TEST_F(QBIMPersonSidebarViewControllerTest, TheFoldButtonSitsAtTheLeftEdgeAndAsksToFold) {
    int folds = 0;
    sidebar->setClickFoldBlock([&] { ++folds; });
    QBHoverImageButton* fold = sidebar->foldBtn();
    EXPECT_EQ(fold->geometry(), QRect(0, 20, 10, 20));
    EXPECT_FALSE(fold->accessibleName().isEmpty());
    fold->click();
    EXPECT_EQ(folds, 1);
    EXPECT_EQ(sidebar->borderView()->geometry(), QRect(0, 0, 1, sidebar->view()->height()));
    // With an empty block a click must still be harmless, and the count stays at 1.
    sidebar->setClickFoldBlock({});
    fold->click();
    EXPECT_EQ(folds, 1);
}

TEST_F(QBIMPersonSidebarViewControllerTest, LooksRightInBothPalettes) {
    sidebar->setupWithModel(storedContact(kAlice));
    ASSERT_TRUE(eventually([&] { return shownDetails().contains(QStringLiteral("产品经理")); }));
    // The palette belongs to the whole application, so it is kept here and put back at the end, or
    // later tests would run in the dark one. The ASSERT above comes before any change, so its
    // early return leaves nothing to restore.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        QCoreApplication::processEvents();
        QBTest::saveSnapshot(sidebar->view(), dark ? QStringLiteral("person-sidebar-dark")
                                                   : QStringLiteral("person-sidebar-light"));
    }
    QApplication::setPalette(saved);
}

// A directory name of thousands of marks or with a right-to-left override: the sidebar lays out
// and reads only the bounded, cleaned name, and every row stays within the sidebar.
TEST_F(QBIMPersonSidebarViewControllerTest, AHostileNameIsShownBoundedAndWithinTheSidebar) {
    // The first name is 7 letters plus 10,000 combining accents, 10,007 UTF-16 units that draw as
    // very few visible characters; the second holds U+202E, which reverses the display order of
    // the text after it.
    const struct {
        const char* name;
        QString given;
    } cases[] = {
        {"10,000 marks", QStringLiteral("Mallory") + QString(10'000, QChar(0x0301))},
        {"an override", QStringLiteral("Eve \u202Egnp.exe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seedPerson(kCarol, c.given, QStringLiteral("Designer"));
        // The expected text comes from the bounding function itself, so its result is checked
        // separately below for the override and the length.
        const QString bounded = QBBoundedName::shown(c.given);
        sidebar->setupWithModel(storedContact(kCarol));
        // The wait is for the name, not the title: Carol is "Designer" in both passes, so in the
        // second pass the title could already be there from the first.
        ASSERT_TRUE(eventually([&] { return shownDetails().contains(bounded); }))
            << shownDetails().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(bounded.contains(QChar(0x202E)));
        EXPECT_LE(bounded.size(), QBBoundedName::kMaxCharacters);
        EXPECT_LE(sidebar->avatarImageView()->accessibleName().size(),
                  QBBoundedName::kMaxCharacters);
        QCoreApplication::processEvents();
        QBBaseTableView* table = sidebar->infoVC()->tableView();
        for (int row = 0; row < table->numberOfRows(); ++row) {
            const QWidget* cell = table->viewAtRow(row);
            // A row may have no view at the moment; there is nothing to measure then.
            if (cell == nullptr) {
                continue;
            }
            // The cell's position is mapped into the sidebar's coordinates, since its own geometry
            // is relative to its parent. With a width of 260 the last allowed column is 259.
            const QRect placed(cell->mapTo(sidebar->view(), QPoint(0, 0)), cell->size());
            EXPECT_LE(placed.right(), sidebar->view()->width() - 1) << row;
            EXPECT_LE(cell->accessibleName().size(), 2 * QBBoundedName::kMaxCharacters) << row;
            EXPECT_FALSE(cell->accessibleName().contains(QChar(0x202E))) << row;
        }
        // The case's index, 0 or 1, keeps the file names apart. The subtraction works only because
        // c is a reference into the array; a copy would have an unrelated address.
        QBTest::saveSnapshot(sidebar->view(),
                             QStringLiteral("person-sidebar-hostile-%1").arg(&c - cases));
    }
}
