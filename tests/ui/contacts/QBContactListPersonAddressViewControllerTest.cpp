/*
 * Checks how the address book is cut into lettered sections, first on the model alone and then on
 * a page shown in a window. The model tests pass hand-made contacts to sectionsForContacts and
 * flatten the result with shown, so headers and order are compared as one list of strings. The
 * page tests share a fixture whose open gives the page its environment, picker mode and click
 * callback before the view is shown, and waits for loading to end. Clicked people then arrive in
 * chosen as addresses, in click order.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include "contacts/QBContactsSetup.h"
#include "model/contacts/QBContactModel.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactListPersonAddressViewController.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListPersonCellView.h"
#include "ui/kit/QBContactListSectionCellView.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBSearchTestSupport.h"

namespace {

using PersonPage = QBContactListPersonAddressViewController;
using Contact = PersonPage::Contact;

Contact person(const QString& email, const QString& name) {
    auto contact = QBContactModel::contactWithEmail(email, name);
    return contact;
}

// The sections as text: "#title" for a header, then the addresses.
QStringList shown(const PersonPage::SectionModel& model) {
    QStringList out;
    for (int position = 0; position < model.countOfItems(); ++position) {
        // Headers and people share one run of positions, so a header takes an index of its own.
        // The section titled "#" therefore comes out as "##".
        const auto item = model.objectInItemsAtIndex(position);
        out.append(item.isHeader() ? QLatin1Char('#') + item.header->title()
                                   : std::get<Contact>(*item.row)->account());
    }
    return out;
}

TEST(QBContactListPersonAddressViewControllerTest, SectionsByPinyinLetterWithNoLetterFirst) {
    // 张伟 goes under Z by its pinyin and Zoe by its Latin letter, so both share one section, and
    // zhang.a comes out before zhang.b although it is read second.
    const QList<Contact> contacts{
        person(QStringLiteral("zhang.b@x.test"), QStringLiteral("张伟")),
        person(QStringLiteral("zhang.a@x.test"), QStringLiteral("Zoe")),
        person(QStringLiteral("007@x.test"), QStringLiteral("007")),
        person(QStringLiteral("anna@x.test"), QStringLiteral("Anna")),
        person(QStringLiteral("dash@x.test"), QStringLiteral("-dash")),
        person(QStringLiteral("li@x.test"), QStringLiteral("李雷")),
    };
    // Digits, symbols and blank names share "#", the first section; people of a letter are
    // listed by address whatever order they were read in.
    EXPECT_EQ(shown(PersonPage::sectionsForContacts(contacts)),
              (QStringList{"##", "007@x.test", "dash@x.test", "#A", "anna@x.test", "#L",
                           "li@x.test", "#Z", "zhang.a@x.test", "zhang.b@x.test"}));
    // No contacts means no items at all, not an empty "#" section.
    EXPECT_EQ(PersonPage::sectionsForContacts({}).countOfItems(), 0);
}

// A contact is filed under the letter of the name its row shows, whatever letter was stored
// with a name it had before: the helper account made under its Chinese name and since shown by
// its address's name, a remark given to a person, a nickname the server sent.
TEST(QBContactListPersonAddressViewControllerTest, SectionsFollowTheShownName) {
    const Contact helper =
        person(QStringLiteral("helper@quillbox.local"), QStringLiteral("羽函iOS小助手"));
    // Without the nickname the shown name falls back to the part of the address before the @, here
    // "helper".
    helper->setEmailNickName(QString());
    const Contact remarked = person(QStringLiteral("wang@x.test"), QStringLiteral("王五"));
    // The remark wins over the name, which moves this person from W to B.
    remarked->setNoteDisplayName(QStringLiteral("Boss"));
    const Contact renamed = person(QStringLiteral("li@x.test"), QString());
    // Made with an empty name, this contact is filed by the nickname, under Z, and not under the L
    // of its address.
    renamed->setQuillaNickName(QStringLiteral("张三"));
    // Once "Anna" is cleared the shown name starts with the 7 of the address, so the contact
    // belongs to "#" and not to A.
    const Contact nameless = person(QStringLiteral("7seven@x.test"), QStringLiteral("Anna"));
    nameless->setEmailNickName(QString());
    // The stored letter has to be still Y here; otherwise the H section expected below would not
    // prove that the shown name decides.
    ASSERT_EQ(helper->pinyinFirstChar(), QStringLiteral("Y")) << "stored with the first name";
    EXPECT_EQ(helper->displayName(), QStringLiteral("helper"));
    EXPECT_EQ(shown(PersonPage::sectionsForContacts({helper, remarked, renamed, nameless})),
              (QStringList{"##", "7seven@x.test", "#B", "wang@x.test", "#H",
                           "helper@quillbox.local", "#Z", "li@x.test"}));
}

class QBContactListPersonAddressPageTest : public ::testing::Test {
protected:
    void SetUp() override { QBContactsSetup::installAvatarProvider(); }

    // The page goes first so that it starts nothing new, then the pool's running jobs are waited
    // for, and last the events they posted are delivered. All of it happens while world is still
    // alive.
    void TearDown() override {
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // A failed ASSERT in here ends only this function and marks the test as failed; the calling
    // test runs on.
    void open(bool picker) {
        QBContactListEnvironment env;
        env.search = world.environment();
        page = std::make_unique<PersonPage>(env);
        page->setIsEdit(picker);
        page->setDidSelectedContactBlock(
            [this](const Contact& contact) { chosen.append(contact->account()); });
        page->view()->resize(300, 400);
        page->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
        // An exposed window does not mean that the people are in, so rows and cells are looked up
        // only after this wait.
        ASSERT_TRUE(QBTest::waitUntil([this] { return !page->isLoading(); }));
    }

    // Declared before page, which holds an environment taken from it, so that it is also destroyed
    // after the page.
    QBSearchTestWorld world;
    std::unique_ptr<PersonPage> page;
    QStringList chosen;
};

TEST_F(QBContactListPersonAddressPageTest, HeadersCannotBeChosenAndPeopleAreReportedEveryClick) {
    open(false);
    QBBaseTableView* table = page->tableView();
    // Row 0 has to be a header and row 1 a person; the rest of the test relies on these two
    // indexes.
    ASSERT_GT(table->numberOfRows(), 1);
    EXPECT_EQ(table->rectOfRow(0).height(), PersonPage::kHeaderHeight);
    auto* header = qobject_cast<QBContactListSectionCellView*>(table->viewAtRow(0));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(0).center());
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_TRUE(chosen.isEmpty());

    auto* cell = qobject_cast<QBContactListPersonCellView*>(table->viewAtRow(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->hasSelectedImageView());  // no tick mark outside picker mode
    EXPECT_EQ(table->rectOfRow(1).height(), PersonPage::kRowHeight);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(1).center());
    // The second click lands on a row that is already selected. The selection stays at 1 while the
    // callback runs again, which gives two entries in chosen.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(1).center());
    EXPECT_EQ(table->selectedRow(), 1);
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.first(), cell->subTitleLabel()->text());
    // A selected row keeps the list's text colours.
    EXPECT_EQ(cell->titleLabel()->palette().color(QPalette::WindowText), cell->style()->titleColor);
    QBTest::saveSnapshot(page->view(), QStringLiteral("contacts-address-book"));
}

TEST_F(QBContactListPersonAddressPageTest, TicksFollowThePickedSetAtOnce) {
    open(true);
    QBBaseTableView* table = page->tableView();
    auto* cell = qobject_cast<QBContactListPersonCellView*>(table->viewAtRow(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->selectedImageName(), QBContactListPersonCellView::kUnselectedImage);
    // Table rows and model positions are the same numbers, since headers count in both. Position 1
    // follows the first header, so its row is filled and holds a contact.
    const Contact first =
        std::get<Contact>(*page->sectionTableViewModel().objectInItemsAtIndex(1).row);
    PersonPage::SelectedContacts picked;
    // The picked set is keyed by the address in lower case, with the contact as the value.
    picked.insert(first->account().toLower(), first);
    // No events run between the setter and the check, and the cell is the one fetched earlier. The
    // tick must change inside the call, on the existing cell.
    page->setSelectedAccountDict(picked);
    EXPECT_EQ(cell->selectedImageName(), QBContactListPersonCellView::kSelectedImage);
    page->setSelectedAccountDict({});
    EXPECT_EQ(cell->selectedImageName(), QBContactListPersonCellView::kUnselectedImage);
    QBTest::saveSnapshot(page->view(), QStringLiteral("contacts-address-book-picker"));
}

}  // namespace
