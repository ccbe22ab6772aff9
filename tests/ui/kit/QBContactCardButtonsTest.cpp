/*
 * Drives the star button that flips a contact's important mark, and the picture button with hover
 * and pressed images, through programmatic clicks, accessible presses and synthetic pointer
 * events. A star test binds a contact whose flag is already set, acts, then compares the contact's
 * flag, the shown state and what the injected writer recorded. Binding another contact, or none,
 * must replace the state without calling the writer.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QTest>

#include <memory>

#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBKitTestSupport.h"

using Star = QBContactMarkImportantButton;

namespace {

// sendEvent delivers before it returns, so callers can check the picture on the next line without
// running the event loop or showing the widget, and the events may live on the stack.
void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

}  // namespace

TEST(QBContactMarkImportantButtonTest, ShowsTheStoredMarkAndWritesEveryClick) {
    Star star;
    QList<std::pair<QString, bool>> written;
    // Recording address and value together, in click order, catches a write for the wrong contact
    // as well as one with the wrong value.
    star.setImportantFlagWriter([&written](const QString& email, bool flag) {
        written.append({email, flag});
    });
    const auto ann = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
    ann->setImportantFlag(true);
    star.setContact(ann);
    EXPECT_TRUE(star.highlightedStatus());
    EXPECT_EQ(star.shownImageName(), Star::kSelectedImage);
    // The mark starts on, so the first click must write false and the second true.
    star.click();
    EXPECT_FALSE(ann->importantFlag());
    EXPECT_EQ(star.shownImageName(), Star::kUnselectedImage);
    star.click();
    EXPECT_TRUE(ann->importantFlag());
    const QList<std::pair<QString, bool>> expected = {{QStringLiteral("ann@example.com"), false},
                                                      {QStringLiteral("ann@example.com"), true}};
    EXPECT_EQ(written, expected);
    // Another person shows their own mark, not the one left on the button.
    const auto bo = QBContactModel::contactWithEmail(QStringLiteral("bo@example.com"), {});
    star.setContact(bo);
    EXPECT_FALSE(star.highlightedStatus());
    // Without a contact a click changes nothing.
    star.setContact(nullptr);
    // The count of 2 comes from the two clicks on the first contact, so binding the second one
    // must not have written either.
    star.click();
    EXPECT_EQ(written.size(), 2);
}

// A screen reader reads the star as a check that is on while the contact is marked, and toggles
// the mark through the check's action.
TEST(QBContactMarkImportantButtonTest, AScreenReaderReadsAndTogglesTheMark) {
    Star star;
    QList<bool> written;
    star.setImportantFlagWriter([&written](const QString&, bool flag) { written.append(flag); });
    const auto ann = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
    ann->setImportantFlag(true);
    star.setContact(ann);
    ASSERT_TRUE(QBKitTest::showAndWait(&star));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&star);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QBLocalized(Star::kToolTipKey));
    EXPECT_TRUE(node->state().checkable);
    EXPECT_TRUE(node->state().checked);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&star));

    ASSERT_TRUE(QBTest::pressAccessibly(&star));
    // The wait lets the press take effect through the event loop, should it not do so at once.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !written.isEmpty(); }));
    EXPECT_EQ(written, QList<bool>{false});
    EXPECT_FALSE(ann->importantFlag());
    EXPECT_FALSE(node->state().checked);
    // Another person's mark replaces the state; without a person a press changes nothing.
    const auto bo = QBContactModel::contactWithEmail(QStringLiteral("bo@example.com"), {});
    bo->setImportantFlag(true);
    star.setContact(bo);
    // The node fetched at the start is asked again after each binding, so its state has to follow
    // the button rather than a copy taken earlier.
    EXPECT_TRUE(node->state().checked);
    star.setContact(nullptr);
    EXPECT_FALSE(node->state().checked);
    star.click();
    EXPECT_FALSE(node->state().checked);
    EXPECT_EQ(written.size(), 1);
}

TEST(QBContactMarkImportantButtonTest, PictureFollowsMarkAndPointer) {
    struct Case {
        bool marked;
        bool hovered;
        QString image;
    };
    // The four cases are every pairing of mark and pointer. Each gets a fresh star, so no hover
    // state carries over from the case before.
    for (const Case& c :
         {Case{false, false, Star::kUnselectedImage},
          Case{false, true, Star::kUnselectedHoverImage}, Case{true, false, Star::kSelectedImage},
          Case{true, true, Star::kSelectedHoverImage}}) {
        Star star;
        const auto ann = QBContactModel::contactWithEmail(QStringLiteral("ann@example.com"), {});
        ann->setImportantFlag(c.marked);
        star.setContact(ann);
        hover(&star, c.hovered);
        EXPECT_EQ(star.shownImageName(), c.image);
        // A right name alone would not show that a picture was loaded for it.
        EXPECT_FALSE(star.image().isNull());
    }
}

TEST(QBHoverImageButtonTest, SwapsPictureOnHoverAndPressAndIsNamed) {
    QBHoverImageButton button(QStringLiteral("ContactMsg"), QStringLiteral("ContactMsg_HL"),
                              QStringLiteral("ContactMsg_MouseEntered"), QStringLiteral("SendMsg"));
    EXPECT_FALSE(button.accessibleName().isEmpty());
    EXPECT_EQ(button.shownImageName(), QStringLiteral("ContactMsg"));
    hover(&button, true);
    EXPECT_EQ(button.shownImageName(), QStringLiteral("ContactMsg_MouseEntered"));
    // The pointer is still inside here, so the pressed picture has to win over the hover one.
    // Release and leave must both happen before the resting picture is due.
    button.setDown(true);
    EXPECT_EQ(button.shownImageName(), QStringLiteral("ContactMsg_HL"));
    button.setDown(false);
    hover(&button, false);
    EXPECT_EQ(button.shownImageName(), QStringLiteral("ContactMsg"));
}
