/*
 * Checks how a contact becomes the rows of its detail table, and how those rows are replaced,
 * measured and laid out. The row and placement rules are tested through static calls that need no
 * controller. The remaining tests put the controller's view into a host window, bind a contact
 * with setupWithContact and mostly run the event loop, so that the table has built its cells
 * before they are inspected. Row heights depend on the table's width, so each test that checks
 * them fixes the geometry first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <memory>

#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactDetailCellView.h"
#include "ui/kit/QBContactDetailInfoViewController.h"
#include "ui/kit/QBContactDetailSectionCellView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBRowLayoutModel.h"
#include "ui/kit/QBTextView.h"

namespace {

using Info = QBContactDetailInfoViewController;
using Contact = std::shared_ptr<QBContactModel>;

// A row as text: "# title" for a section row, "title: detail" for the others.
QStringList describe(const QList<Info::Row>& rows) {
    // std::get throws if a row holds neither a header nor a detail item, so a new kind of row
    // fails here instead of being skipped.
    QStringList out;
    for (const Info::Row& row : rows) {
        if (const auto* header = std::get_if<QBSectionHeaderModel>(&row)) {
            out.append(QStringLiteral("# ") + header->title());
        } else {
            const auto& item = std::get<QBContactDetailItem>(row);
            out.append(item.title() + QStringLiteral(": ") + item.detail());
        }
    }
    return out;
}

// Looking titles up by key keeps the expected rows independent of the language the tests run in.
QString t(const QString& key) {
    return QBLocalized(key);
}

// One contact and the rows it must give: fill changes a newly made contact, expected is called
// only when the case runs, and name labels a failure.
struct RowsCase {
    const char* name;
    std::function<void(QBContactModel&)> fill;
    std::function<QStringList()> expected;
};

}  // namespace

TEST(QBContactDetailInfoViewControllerTest, RowsOfAContact) {
    const auto nick = [] {
        return QStringList{QStringLiteral("# ") + t(Info::kPersonInfoKey),
                           t(Info::kNicknameKey) + QStringLiteral(": ann")};
    };
    const QList<RowsCase> cases = {
        {"only an address: the nickname from its local part", [](QBContactModel&) {}, nick},
        {"an empty directory company hides the personal one",
         [](QBContactModel& c) {
             c.setEnterpriseCompany(QStringLiteral(""));
             // This company yields no header here, in contrast to the next case, where the
             // directory company is never set and "# Own Ltd" comes first.
             c.setPersonalCompany(QStringLiteral("Own Ltd"));
         },
         nick},
        {"the personal company when the directory has none",
         [](QBContactModel& c) { c.setPersonalCompany(QStringLiteral("Own Ltd")); },
         [&] { return QStringList{QStringLiteral("# Own Ltd")} + nick(); }},
        {"personal numbers split, empty pieces skipped, blanks kept",
         [](QBContactModel& c) { c.setPhoneNumbers(QStringLiteral("a,, b,")); },
         [&] {
             // Splitting "a,, b," at the commas gives "a", "", " b" and "". The two empty pieces
             // go, and " b" keeps its blank, hence the two spaces after the colon.
             return nick() + QStringList{t(Info::kTelephoneKey) + QStringLiteral(": a"),
                                         t(Info::kTelephoneKey) + QStringLiteral(":  b")};
         }},
        {"directory numbers in order above the personal section, not split",
         [](QBContactModel& c) {
             c.setEnterpriseCompany(QStringLiteral("示例公司"));
             c.setEnterpriseDepartMent(QStringLiteral("研发部"));
             // A personal position is still listed in the upper section, under the directory
             // company's header.
             c.setPersonalPosition(QStringLiteral("Engineer"));
             // The comma stays inside a single row, unlike in the personal numbers. The three
             // directory numbers appear in the order mobile, work, home.
             c.setEnterpriseMobile_phone(QStringLiteral("111,112"));
             c.setEnterpriseWork_phone(QStringLiteral("222"));
             c.setEnterpriseHome_phone(QStringLiteral("333"));
             c.setAddress(QStringLiteral("1 Main St"));
             c.setPhoneNumbers(QStringLiteral("444"));
             c.setNote(QStringLiteral("met at the fair"));
         },
         [&] {
             return QStringList{QStringLiteral("# 示例公司"),
                                t(Info::kDepartmentKey) + QStringLiteral(": 研发部"),
                                t(Info::kPositionKey) + QStringLiteral(": Engineer"),
                                t(Info::kTelephoneKey) + QStringLiteral(": 111,112"),
                                t(Info::kTelephoneKey) + QStringLiteral(": 222"),
                                t(Info::kTelephoneKey) + QStringLiteral(": 333"),
                                t(Info::kAddressKey) + QStringLiteral(": 1 Main St")} +
                    nick() +
                    QStringList{t(Info::kTelephoneKey) + QStringLiteral(": 444"),
                                t(Info::kOtherKey) + QStringLiteral(": met at the fair")};
         }},
        {"blank details are left out",
         [](QBContactModel& c) {
             // Spaces and a tab both count as blank, so none of the three fields may leave a title
             // with nothing after it.
             c.setPersonalPosition(QStringLiteral("  "));
             c.setAddress(QStringLiteral("\t"));
             c.setNote(QStringLiteral(" "));
         },
         nick},
    };
    for (const RowsCase& c : cases) {
        // The cases rely on a contact free of what an earlier case filled in: the third would
        // otherwise still carry the second one's directory company and lose its "# Own Ltd"
        // header.
        const Contact contact =
            QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), QString());
        c.fill(*contact);
        EXPECT_EQ(describe(Info::rowsForContact(*contact)), c.expected()) << c.name;
    }
}

TEST(QBContactDetailInfoViewControllerTest, AnotherContactReplacesEveryRow) {
    Info info;
    const Contact first = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
    first->setNote(QStringLiteral("first"));
    const Contact second = QBContactModel::contactWithEmail(QStringLiteral("bo@example.com"), {});
    info.setupWithContact(first);
    info.setupWithContact(second);
    // The note "first" would show up in a remark row if anything of the earlier contact were left.
    EXPECT_FALSE(
        describe(info.dataArray()).join(QLatin1Char('\n')).contains(QStringLiteral("first")));
    EXPECT_EQ(info.tableView()->numberOfRows(), info.dataArray().size());
    // Binding no contact must empty the table, not leave the last person's rows standing.
    info.setupWithContact(nullptr);
    EXPECT_EQ(info.tableView()->numberOfRows(), 0);
}

TEST(QBContactDetailInfoViewControllerTest, RowsAreAsHighAsTheirPaintedTextAtEveryWidth) {
    // The host is declared before the controller and so outlives it. The other way round, the host
    // would delete the view, its child, while the controller still existed.
    QWidget host;
    Info info;
    info.setPreferedWidth(300);
    info.setupLeftOffset(10);
    info.view()->setParent(&host);
    const Contact contact = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
    contact->setEnterpriseCompany(QStringLiteral("A company with a rather long name that wraps"));
    contact->setAddress(
        QStringLiteral("Building 7, 1234 Some Very Long Street Name, District of Somewhere, "
                       "北京市海淀区中关村大街一号 100080"));
    contact->setNote(QStringLiteral("short"));
    contact->setEnterpriseMobile_phone(QStringLiteral("+86 157692033391234"));
    info.setupWithContact(contact);
    for (const int width : {160, 220, 320, 520}) {
        // The height of 900 leaves room for all the rows at the narrowest width, which the checks
        // on first and last below depend on.
        host.resize(width, 900);
        info.view()->setGeometry(0, 0, width, 900);
        host.show();
        QApplication::processEvents();
        QBBaseTableView* table = info.tableView();
        // Heights are only right if they were measured at the width the text is laid out in. A
        // mismatch would change where lines wrap and make the comparisons below meaningless.
        ASSERT_EQ(info.measuringWidth(), table->viewport()->width());
        const auto [first, last] = table->rowsInViewport();
        ASSERT_EQ(first, 0);
        ASSERT_EQ(last, table->numberOfRows() - 1);
        for (int row = first; row <= last; ++row) {
            QWidget* cell = table->viewAtRow(row);
            ASSERT_NE(cell, nullptr);
            QBTextView* text = nullptr;
            int top = 0;
            // The room above a detail that goes under its title.
            int extraTop = 0;
            // A detail beside its title starts at kDetailTop, which makes extraTop 0. One moved
            // under its title starts lower, and the row must grow by just that difference.
            if (auto* item = qobject_cast<QBContactDetailCellView*>(cell)) {
                text = item->detailLabel();
                top = text->y();
                extraTop = top - QBContactDetailCellView::kDetailTop;
            } else {
                auto* section = qobject_cast<QBContactDetailSectionCellView*>(cell);
                ASSERT_NE(section, nullptr);
                text = section->titleLabel();
                top = QBContactDetailSectionCellView::kTitleTop;
            }
            // The text the cell lays out at its own width takes exactly the measured room: its
            // lines with the spacing between them, none under the last.
            const int painted =
                static_cast<int>(std::ceil(QBRowLayoutModel::textHeight(*text->document())));
            EXPECT_EQ(table->rectOfRow(row).height(), extraTop + painted + Info::kRowPadding)
                << "row " << row << " at " << width;
            // The height may add up while the text still starts too low, so the end of the last
            // line is checked against the cell as well.
            EXPECT_LE(top + painted, cell->height()) << "row " << row << " at " << width;
        }
        QBTest::saveSnapshot(&host, QStringLiteral("contact-info-table-%1").arg(width));
    }
    // The address wraps to more lines when narrow.
    EXPECT_GT(info.heightOfRow(info.tableView(), 2), Info::kRowPadding + 20);
}

TEST(QBContactDetailInfoViewControllerTest, AWordThatWouldBreakGoesUnderItsTitle) {
    struct Case {
        const char* name;
        QString detail;
        int cellWidth;
        bool under;
    };
    const QString title = QStringLiteral("Telephone");
    // The same number stays beside its title at 400 and moves under it at 150. Separate short
    // words can wrap between them, so they stay beside it even at 150, and an empty detail has no
    // word to break.
    const std::vector<Case> cases = {
        {"a number in a wide row", QStringLiteral("15769203339"), 400, false},
        {"a number in a sidebar", QStringLiteral("15769203339"), 150, true},
        {"words that each fit", QStringLiteral("a b c d e f g h"), 150, false},
        {"an empty detail", QString(), 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = QBContactDetailCellView::detailPlacement(
            title, c.detail, Info::kItemFontSize, c.cellWidth);
        // A left of 0 means the detail sits under its title. It then gets the whole cell, so the
        // number at 150 has a width of 150, while a detail beside the title gets only what
        // detailWidth leaves.
        EXPECT_EQ(placement.left == 0, c.under);
        EXPECT_EQ(placement.extraTop > 0, c.under);
        EXPECT_EQ(placement.width, c.under ? c.cellWidth
                                           : QBContactDetailCellView::detailWidth(
                                                 title, Info::kItemFontSize, c.cellWidth));
    }
    // Laid out so: the number under the title, whole on one line.
    QBContactDetailCellView cell;
    // The cell gets the font size and width of the second case, so it must come to the same
    // placement. No event loop runs before the checks, so the setters have to lay it out
    // themselves.
    cell.setFontSize(Info::kItemFontSize);
    cell.resize(150, 60);
    cell.setTitle(title);
    cell.setDetail(QStringLiteral("15769203339"));
    EXPECT_EQ(cell.detailLabel()->x(), 0);
    // QRect::bottom() is the last pixel row inside the title, so a greater y means the two do not
    // overlap.
    EXPECT_GT(cell.detailLabel()->y(), cell.titleLabel()->geometry().bottom());
    EXPECT_EQ(cell.detailLabel()->document()->lineCount(), 1);
}

TEST(QBContactDetailInfoViewControllerTest, HeightsAreMeasuredOncePerRowAndWidth) {
    QWidget host;
    Info info;
    info.view()->setParent(&host);
    // The view gets its size before the contact is bound, because measuring at some earlier width
    // would add to the counter.
    info.view()->setGeometry(0, 0, 300, 400);
    host.resize(300, 400);
    host.show();
    const Contact contact = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
    contact->setNote(QStringLiteral("a remark"));
    info.setupWithContact(contact);
    QApplication::processEvents();
    const int measured = info.measuredHeights();
    // The header, nickname and remark make three rows, so the running count goes 3, still 3 after
    // a reload at the same width, then 6 once the width changes to 260.
    EXPECT_EQ(measured, info.dataArray().size());
    info.tableView()->reloadData();
    QApplication::processEvents();
    EXPECT_EQ(info.measuredHeights(), measured);
    info.view()->setGeometry(0, 0, 260, 400);
    QApplication::processEvents();
    EXPECT_EQ(info.measuredHeights(), 2 * measured);
}

TEST(QBContactDetailInfoViewControllerTest, EveryRowReadsAsItsText) {
    QWidget host;
    Info info;
    info.view()->setParent(&host);
    info.view()->setGeometry(0, 0, 300, 400);
    host.resize(300, 400);
    host.show();
    const Contact contact = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
    // With a company the table has two section headers and a nickname row, so both kinds of cell
    // are in the tree that is checked.
    contact->setEnterpriseCompany(QStringLiteral("示例公司"));
    info.setupWithContact(contact);
    QApplication::processEvents();
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&host));
}
