#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "model/contacts/QBContactModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTableViewDataSource.h"
#include "ui/kit/QBTextField.h"

namespace {

// A person's row: name and address, each in a label of its own.
class PersonCell : public QBBaseTableCellView {
public:
    explicit PersonCell(QWidget* parent = nullptr)
        : QBBaseTableCellView(parent), name(new QBLabel(this)), address(new QBLabel(this)) {}
    static QString identifier() { return QStringLiteral("PersonCell"); }
    QBLabel* name;
    QBLabel* address;

protected:
    void resizeEvent(QResizeEvent*) override {
        name->setGeometry(8, 0, width() - 16, height() / 2);
        address->setGeometry(8, height() / 2, width() - 16, height() / 2);
    }
};

class PeopleSource : public QBTableViewDataSource {
public:
    struct Person {
        QString name;
        QString address;
    };
    std::vector<Person> people;

    int numberOfRowsInTableView(QBBaseTableView*) override {
        return static_cast<int>(people.size());
    }
    int heightOfRow(QBBaseTableView*, int) override { return kRowHeight; }
    QWidget* viewForRow(QBBaseTableView* table, int row) override {
        auto* cell = table->dequeueView<PersonCell>();
        cell->name->setText(people[static_cast<size_t>(row)].name);
        cell->address->setText(people[static_cast<size_t>(row)].address);
        return cell;
    }

    static constexpr int kRowHeight = 40;
};

QPixmap square() {
    QPixmap image(16, 16);
    image.fill(Qt::blue);
    return image;
}

// Whether any of the paths ends at a node of that class.
bool reports(const QStringList& paths, const char* className) {
    const QString step = QString::fromLatin1(className);
    for (const QString& path : paths) {
        const QString last = path.section(QStringLiteral(" > "), -1);
        if (last.startsWith(step + QLatin1Char(' ')) || last.startsWith(step + QLatin1Char('#'))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each kind of control is reported while it has no name, and passes once it has one.
TEST(QBAccessibleTreeTest, ReportsEveryNamelessControlUntilItIsNamed) {
    struct Case {
        const char* className;
        std::function<QWidget*(QWidget*)> make;
    };
    const std::vector<Case> cases = {
        {"QPushButton",
         [](QWidget* parent) {
             auto* button = new QPushButton(parent);
             button->setIcon(QIcon(square()));
             button->setToolTip(QStringLiteral("A tooltip is not a name"));
             return button;
         }},
        {"QBHandCursorButton", [](QWidget* parent) { return new QBHandCursorButton(parent); }},
        {"QBHighlightButton",
         [](QWidget* parent) {
             auto* button = new QBHighlightButton(parent);
             button->setNormalImage(square());
             return button;
         }},
        {"QCheckBox", [](QWidget* parent) { return new QCheckBox(parent); }},
        {"QLineEdit",
         [](QWidget* parent) {
             auto* field = new QLineEdit(parent);
             field->setPlaceholderText(QStringLiteral("A placeholder is only a description"));
             return field;
         }},
        {"QBTextField", [](QWidget* parent) { return new QBTextField(parent); }},
        {"QComboBox", [](QWidget* parent) { return new QComboBox(parent); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("A label needs no name of its own")));
        QWidget* control = c.make(&window);
        layout->addWidget(control);
        ASSERT_TRUE(QBKitTest::showAndWait(&window));

        const QStringList nameless = QBTest::namelessControls(&window);
        EXPECT_TRUE(reports(nameless, c.className))
            << nameless.join(QLatin1Char('\n')).toStdString();
        const ::testing::AssertionResult result = QBTest::accessibleTreeIsUsable(&window);
        EXPECT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find(c.className), std::string::npos)
            << result.message();

        control->setAccessibleName(QStringLiteral("Named"));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&window));
    }
}

// A button's own title names it; hidden controls and pictures are not asked for a name.
TEST(QBAccessibleTreeTest, TitlesNameButtonsAndHiddenControlsAreLeftOut) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPushButton(QStringLiteral("Sign In")));
    layout->addWidget(new QCheckBox(QStringLiteral("Remember password")));
    auto* picture = new QLabel();
    picture->setPixmap(square());
    layout->addWidget(picture);
    auto* hidden = new QPushButton();
    layout->addWidget(hidden);
    hidden->hide();
    ASSERT_TRUE(QBKitTest::showAndWait(&window));

    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&window))
        << QBTest::describeAccessibleTree(&window).toStdString();
    hidden->show();
    EXPECT_FALSE(QBTest::accessibleTreeIsUsable(&window));
}

// The table is a list that needs a name; its rows are list items named by what their cells show;
// a row that shows nothing is reported, and the spare rows of the pool are not part of the list.
TEST(QBAccessibleTreeTest, TableRowsAreListItemsNamedByTheirTexts) {
    PeopleSource source;
    for (int i = 0; i < 40; ++i) {
        source.people.push_back(
            {QStringLiteral("张三 %1").arg(i), QStringLiteral("zhang%1@example.com").arg(i)});
    }
    QBBaseTableView table;
    table.resize(300, PeopleSource::kRowHeight * 5);
    table.setDataSource(&source);
    table.reloadData();
    ASSERT_TRUE(QBKitTest::showAndWait(&table));

    // Scrolled far enough that the first rows went back to the pool.
    // The table is a list: Tab lands on it, so without a name it is reported.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_TRUE(QBTest::namelessControls(&table).contains(QStringLiteral("QBBaseTableView (List)")))
        << QBTest::namelessControls(&table).join(QLatin1Char('\n')).toStdString();
    table.setAccessibleName(QStringLiteral("People"));

    table.scrollRowToVisible(30);
    const auto [first, last] = table.rowsInViewport();
    ASSERT_GT(first, 5);
    QStringList names;
    std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
        if (node == nullptr || node->state().invisible) {
            return;
        }
        if (node->role() == QAccessible::ListItem) {
            names.append(node->text(QAccessible::Name));
        }
        for (int i = 0; i < node->childCount(); ++i) {
            collect(node->child(i));
        }
    };
    collect(QAccessible::queryAccessibleInterface(&table));
    QStringList expected;
    for (int row = first; row <= last; ++row) {
        expected.append(QStringLiteral("张三 %1, zhang%1@example.com").arg(row));
    }
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(table.rowViewAtRow(first));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->state().selected);
    table.selectRow(first);
    EXPECT_TRUE(row->state().selected);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&table));

    // A row's own name, then its cell's, win over the texts.
    table.viewAtRow(first)->setAccessibleName(QStringLiteral("Cell name"));
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Cell name"));
    table.rowViewAtRow(first)->setAccessibleName(QStringLiteral("Row name"));
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Row name"));
    table.rowViewAtRow(first)->setAccessibleName(QString());
    table.viewAtRow(first)->setAccessibleName(QString());

    source.people[static_cast<size_t>(last)] = {QString(), QStringLiteral("  ")};
    table.reloadDataForRowIndexes({last});
    const QStringList nameless = QBTest::namelessControls(&table);
    ASSERT_EQ(nameless.size(), 1) << nameless.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(nameless.first().contains(QStringLiteral("(ListItem)")))
        << nameless.first().toStdString();
}

namespace {

// A view a person clicks that tells a screen reader it is a button or a check but offers no
// action and no state: what a hand-made clickable view looks like without an interface of its
// own. Marked by the property "clickable" ("button" or "check").
QAccessibleInterface* clickableFactory(const QString&, QObject* object) {
    const QString kind = object != nullptr ? object->property("clickable").toString() : QString();
    if (kind.isEmpty() || !object->isWidgetType()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), kind == QStringLiteral("check")
                                                                    ? QAccessible::CheckBox
                                                                    : QAccessible::PushButton);
}

QWidget* clickableView(QWidget* parent, const char* kind) {
    auto* view = new QWidget(parent);
    view->setProperty("clickable", QString::fromLatin1(kind));
    return view;
}

}  // namespace

// Buttons that offer no press action and checks that report no state are reported, each with
// what is wrong; Qt's buttons and switches, checkable or not, pass, and pressAccessibly presses
// them as a screen reader does.
TEST(QBAccessibleTreeTest, ReportsButtonsThatCannotBePressedAndChecksWithoutAState) {
    QAccessible::installFactory(clickableFactory);
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        const char* fault;  // null: passes
    };
    const std::vector<Case> cases = {
        {"a clickable view", [](QWidget* parent) { return clickableView(parent, "button"); },
         "no press action"},
        {"a clickable check", [](QWidget* parent) { return clickableView(parent, "check"); },
         "a check without a checked state"},
        {"a push button", [](QWidget* parent) { return new QPushButton(parent); }, nullptr},
        {"an image button",
         [](QWidget* parent) {
             auto* button = new QBHighlightButton(parent);
             button->setNormalImage(square());
             return button;
         },
         nullptr},
        {"a switch",
         [](QWidget* parent) {
             auto* button = new QBHighlightButton(parent);
             button->setCheckable(true);
             button->useSwitchImages();
             button->setChecked(true);
             return button;
         },
         nullptr},
        {"a check box", [](QWidget* parent) { return new QCheckBox(parent); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* control = c.make(&window);
        control->setMinimumSize(16, 16);
        control->setAccessibleName(QStringLiteral("Named"));
        layout->addWidget(control);
        ASSERT_TRUE(QBKitTest::showAndWait(&window));

        const QStringList unusable = QBTest::unusableControls(&window);
        const ::testing::AssertionResult result = QBTest::accessibleTreeIsUsable(&window);
        if (c.fault == nullptr) {
            EXPECT_TRUE(unusable.isEmpty()) << unusable.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(result);
        } else {
            const QString fault = QString::fromLatin1(c.fault);
            EXPECT_TRUE(std::any_of(unusable.begin(), unusable.end(), [&](const QString& line) {
                return line.endsWith(fault);
            })) << unusable.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(result);
            EXPECT_FALSE(QBTest::pressAccessibly(control));
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(control);
        ASSERT_NE(button, nullptr);
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, &window, [&clicks] { ++clicks; });
        const bool wasChecked = button->isChecked();
        ASSERT_TRUE(QBTest::pressAccessibly(control));
        // A button and a check alike are clicked: the click is what applies a check's change.
        ASSERT_TRUE(QBTest::waitUntil([&] { return clicks == 1; }));
        EXPECT_EQ(button->isChecked(), button->isCheckable() ? !wasChecked : false);
        // The state read is the one after the press.
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&window));
    }
}

// Every kind of check a page uses (the switch, the tick, the star, Qt's check box, checkable
// push button and radio button): a screen reader's toggle is a click, once, and the state it
// reads right after is the widget's; a page that puts the look back in its click handler (a
// change that failed) is read as put back; a disabled check does nothing.
TEST(QBAccessibleTreeTest, AScreenReadersToggleIsTheClickOfEveryCheck) {
    struct Case {
        const char* what;
        std::function<QAbstractButton*(QWidget*)> make;
    };
    const std::vector<Case> cases = {
        {"a switch",
         [](QWidget* parent) {
             auto* button = new QBHighlightButton(parent);
             button->setCheckable(true);
             button->useSwitchImages();
             return button;
         }},
        {"a tick",
         [](QWidget* parent) {
             auto* button = new QBHighlightButton(parent);
             button->setNormalImage(square());
             button->setCheckable(true);
             return button;
         }},
        {"the star",
         [](QWidget* parent) {
             auto* star = new QBContactMarkImportantButton(parent);
             star->setContact(QBContactModel::contactWithEmail(
                 QStringLiteral("alice@example.com"), QStringLiteral("Alice")));
             return star;
         }},
        {"a check box", [](QWidget* parent) { return new QCheckBox(parent); }},
        {"a checkable push button",
         [](QWidget* parent) {
             auto* button = new QPushButton(parent);
             button->setCheckable(true);
             return button;
         }},
        {"a radio button", [](QWidget* parent) { return new QRadioButton(parent); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QAbstractButton* button = c.make(&window);
        button->setMinimumSize(16, 16);
        button->setAccessibleName(QStringLiteral("Named"));
        layout->addWidget(button);
        ASSERT_TRUE(QBKitTest::showAndWait(&window));
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(node, nullptr);
        QAccessibleActionInterface* actions = node->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        EXPECT_TRUE(node->state().checkable);

        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, &window, [&clicks] { ++clicks; });
        const bool wasChecked = button->isChecked();
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks, 1);
        EXPECT_NE(button->isChecked(), wasChecked);
        EXPECT_EQ(bool(node->state().checked), button->isChecked());

        if (qobject_cast<QRadioButton*>(button) == nullptr) {
            // The page refuses the change in its click handler: the look goes back.
            const QMetaObject::Connection refuse =
                QObject::connect(button, &QAbstractButton::clicked, &window,
                                 [button](bool checked) { button->setChecked(!checked); });
            const bool before = button->isChecked();
            actions->doAction(QAccessibleActionInterface::toggleAction());
            EXPECT_EQ(clicks, 2);
            EXPECT_EQ(button->isChecked(), before);
            EXPECT_EQ(bool(node->state().checked), before);
            QObject::disconnect(refuse);
        }

        button->setEnabled(false);
        const bool disabledState = button->isChecked();
        const int clicksBefore = clicks;
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks, clicksBefore);
        EXPECT_EQ(button->isChecked(), disabledState);
    }
}

// A switch is reached by Tab and Space flips it by a click; waiting for its change it keeps the
// keys for itself.
TEST(QBAccessibleTreeTest, TabReachesASwitchAndSpaceClicksIt) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    layout->addWidget(before);
    auto* button = new QBHighlightButton();
    button->setCheckable(true);
    button->useSwitchImages();
    button->setAccessibleName(QStringLiteral("Only administrators may speak"));
    layout->addWidget(button);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, &window, [&clicks] { ++clicks; });
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(button)->state().checked);

    // Disabled while its change is asked for, it gives up the keys and takes them back after...
    button->setEnabled(false);
    EXPECT_NE(QApplication::focusWidget(), button);
    button->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), button);
    // ...unless the person moved them on meanwhile.
    auto* after = new QPushButton(QStringLiteral("After"));
    layout->addWidget(after);
    after->show();
    button->setEnabled(false);
    after->setFocus(Qt::MouseFocusReason);
    before->setFocus(Qt::MouseFocusReason);
    button->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), before);
}
