#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBTextField.h"

TEST(QBTextFieldTest, SetUpIsEditableWithoutFrameOrBackground) {
    QBTextField field;
    EXPECT_FALSE(field.isReadOnly());
    EXPECT_FALSE(field.hasFrame());
    EXPECT_FALSE(field.testAttribute(Qt::WA_MacShowFocusRect));
    EXPECT_EQ(field.palette().color(QPalette::Base).alpha(), 0);
}

TEST(QBTextFieldTest, TypingEditsOneLinePlainText) {
    auto window = std::make_unique<QWidget>();
    auto* field = new QBTextField(window.get());
    field->resize(200, 24);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("<b>anna</b>@example.com"));
    EXPECT_EQ(field->text(), QStringLiteral("<b>anna</b>@example.com"));
}

TEST(QBTextFieldTest, LongTextEndsInEllipsisOnlyWhileNotEditing) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* other = new QBTextField(window.get());
    auto* field = new QBTextField(window.get());
    layout->addWidget(other);
    layout->addWidget(field);
    field->setText(QStringLiteral("a.very.long.address.for.a.narrow.field@example.com"));
    window->resize(120, 60);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    const QString shown = field->displayedText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a.very"))) << shown.toStdString();
    QBTest::saveSnapshot(window.get(), QStringLiteral("textfield-cut"));

    // Editing shows the whole text as the line edit scrolls it; the stored text never changes.
    field->setFocus();
    EXPECT_EQ(field->text(), QStringLiteral("a.very.long.address.for.a.narrow.field@example.com"));

    field->setText(QStringLiteral("短"));
    EXPECT_EQ(field->displayedText(), QStringLiteral("短"));
}

TEST(QBTextFieldTest, PasswordIsNeverShownAsText) {
    QBTextField field;
    field.setEchoMode(QLineEdit::Password);
    field.setText(QStringLiteral("secret-secret-secret-secret-secret"));
    field.resize(40, 20);
    EXPECT_TRUE(field.displayedText().isEmpty());
}

// Not editing, a field shows its text from the first letter, whatever the width: also where the
// text is just as wide as the field and the cursor was left at its end (the platform field
// would scroll the first letters out then). The picture is the one the field shows with the
// cursor at the start.
TEST(QBTextFieldTest, AnUnfocusedFieldShowsItsFirstLetterAtEveryWidth) {
    auto window = std::make_unique<QWidget>();
    auto* other = new QBTextField(window.get());
    auto* field = new QBTextField(window.get());
    other->setGeometry(0, 0, 100, 24);
    window->resize(400, 60);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    other->setFocus();
    const QString address = QStringLiteral("wang.xiaoming@example.com");
    const int textWidth = field->fontMetrics().horizontalAdvance(address);
    int differing = 0;
    for (int width = textWidth - 10; width <= textWidth + 20; ++width) {
        field->setGeometry(0, 30, width, 24);
        field->setText(address);  // the cursor at the end, as after typing
        const QImage atEnd = field->grab().toImage();
        field->setCursorPosition(0);
        const QImage atStart = field->grab().toImage();
        if (atEnd != atStart) {
            ++differing;
            ADD_FAILURE() << "width " << width << ": the start is scrolled out";
            QBTest::saveSnapshot(field, QStringLiteral("textfield-scrolled-%1").arg(width));
        }
        EXPECT_TRUE(field->displayedText().startsWith(QStringLiteral("wang")));
    }
    EXPECT_EQ(differing, 0);
}
