#include <gtest/gtest.h>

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
