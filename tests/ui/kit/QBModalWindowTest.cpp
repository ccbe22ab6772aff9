/*
 * Opens dialogs and message sheets over a host window and checks where they appear, which control
 * has the keys, what answer comes back and that they are gone afterwards. A sheet is answered
 * through QBSheet::answer or by a key press, and its response reaches the callback handed over
 * when it was shown. Responses count up from kFirstButtonReturn in the order of the titles.
 * Deletion may come later than the answer, so the tests hold a QPointer and run events until it is
 * null, which also clears the way for the next case.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "support/QBRenderedText.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBSheet.h"

TEST(QBModalWindowTest, OpensApplicationModalCentredAndDeletesItselfWhenFinished) {
    QWidget host;
    host.setGeometry(100, 120, 900, 700);
    host.show();
    // Made with new and without a parent, because open() sees to it that the dialog is deleted
    // once finished. A dialog on the stack would be destroyed twice.
    auto* dialog = new QDialog();
    dialog->resize(300, 200);
    // Turns null when the dialog is destroyed, so it can be asked after the plain pointer is no
    // longer valid.
    const QPointer<QDialog> watched(dialog);
    QBModalWindow::open(dialog, &host);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // Within the few pixels a frame not yet drawn can shift it.
    EXPECT_LE(qAbs(dialog->frameGeometry().center().x() - host.frameGeometry().center().x()), 4);
    EXPECT_LE(qAbs(dialog->frameGeometry().center().y() - host.frameGeometry().center().y()), 4);
    dialog->accept();
    EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
}

// The window opens where a person starts: in its first field, though the buttons come first in
// the focus chain; a window that chose its focus itself keeps it, and one without a field leaves
// the keys to Qt.
TEST(QBModalWindowTest, OpensWithTheKeysInItsFirstField) {
    QWidget host;
    host.setGeometry(100, 120, 900, 700);
    host.show();
    // withField adds an editable field; chooses gives Cancel the focus before opening. The two
    // together show that a focus already chosen wins over the field.
    struct Case {
        const char* name;
        bool withField;
        bool chooses;
    };
    for (const Case& c : {Case{"a field", true, false}, Case{"chose a button", true, true},
                          Case{"no field", false, false}}) {
        SCOPED_TRACE(c.name);
        auto* dialog = new QDialog();
        dialog->resize(300, 200);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
        new QPushButton(QStringLiteral("OK"), dialog);
        // Created ahead of the editable field, so a search that took the first line edit of any
        // kind would stop at this one.
        auto* readOnly = new QLineEdit(dialog);
        readOnly->setReadOnly(true);
        QLineEdit* field = c.withField ? new QLineEdit(dialog) : nullptr;
        if (c.chooses) {
            // Qt remembers a focus set in a window not yet shown, which is how open() can find
            // that a choice was made.
            cancel->setFocus();
        }
        const QPointer<QDialog> watched(dialog);
        QBModalWindow::open(dialog, &host);
        // QApplication::focusWidget() is null until a window of the application is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        if (field != nullptr && !c.chooses) {
            EXPECT_EQ(QApplication::focusWidget(), field);
        } else if (c.chooses) {
            EXPECT_EQ(QApplication::focusWidget(), cancel);
        } else {
            // Without an editable field Qt decides where the keys go, so the test just rules out
            // the read-only one.
            EXPECT_NE(QApplication::focusWidget(), readOnly);
        }
        dialog->reject();
        EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
    }
}

TEST(QBModalWindowTest, StaysOnTheHostsScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget host;
    // A host hanging off the screen's left edge: the dialog is pulled back inside.
    host.setGeometry(area.left() - 500, area.top() + 10, 600, 300);
    host.show();
    // centreOver() moves the dialog without opening it, so unlike the dialogs given to open() this
    // one can live on the stack.
    QDialog dialog;
    dialog.resize(400, 300);
    // The host's middle lies 200 pixels left of the screen's edge (-500 + 600 / 2), so a dialog
    // 400 wide would start at -400 if it were simply centred.
    QBModalWindow::centreOver(&dialog, &host);
    EXPECT_GE(dialog.frameGeometry().left(), area.left());
    EXPECT_GE(dialog.frameGeometry().top(), area.top());
}

TEST(QBSheetTest, AnswersWithTheResponseOfTheButtonPressedAndShowsPlainText) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    struct Case {
        int index;
        int response;
    };
    for (const Case& c :
         {Case{0, QBSheet::kFirstButtonReturn}, Case{1, QBSheet::kSecondButtonReturn}}) {
        int answered = 0;
        // The message is markup on purpose; the plain text format checked below keeps it from
        // being read as bold.
        QMessageBox* box =
            QBSheet::show(&window, QBSheet::Style::Warning, QStringLiteral("<b>x</b>"),
                          QStringLiteral("info"), {QStringLiteral("OK"), QStringLiteral("Cancel")},
                          [&answered](int response) { answered = response; });
        ASSERT_EQ(QBSheet::sheetOn(&window), box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        const QPointer<QMessageBox> watched(box);
        ASSERT_TRUE(QBSheet::answer(box, c.index));
        // Read straight after answer(), so the callback has to run before that call returns.
        EXPECT_EQ(answered, c.response);
        // The old box must be gone before the next pass, where sheetOn() is expected to find the
        // new one.
        EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
    }
}

// The box's title and its one default button read in the language in use.
TEST(QBSheetTest, TitleAndDefaultButtonReadInTheLanguageInUse) {
    QWidget window;
    window.show();
    struct Case {
        const char* language;
        const char* title;
        const char* button;
    };
    const Case cases[] = {{"en", "Quillbox", "OK"}, {"zh_CN", "羽函", "确定"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        // An empty list of titles makes the sheet supply its single button itself, and the
        // callback is left out as well.
        QMessageBox* box =
            QBSheet::show(&window, QBSheet::Style::Warning, QString(), QStringLiteral("info"), {});
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8(c.title));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first()->text(), QString::fromUtf8(c.button));
        const QPointer<QMessageBox> watched(box);
        ASSERT_TRUE(QBSheet::answer(box, 0));
        EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
    }
}

// A server's error of any length: the sheet lays out only its start, fits on the screen and
// keeps its button within reach.
TEST(QBSheetTest, AHugeServerTextShowsItsStartAndTheButtonStaysOnScreen) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QBTest::HugeText& huge : QBTest::hugeTexts()) {
        // With a message the huge text goes below it; without one it takes the message's place, so
        // both positions are tried.
        for (const bool informative : {true, false}) {
            SCOPED_TRACE(testing::Message() << huge.name << (informative ? " informative" : ""));
            QMessageBox* box =
                QBSheet::show(&window, QBSheet::Style::Critical,
                              informative ? QStringLiteral("请求失败") : QString(), huge.text, {});
            // Lets pending layout events run, so that the sizes measured below are the settled
            // ones.
            QCoreApplication::processEvents();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                // The bound holds for a label's text as a whole, including whatever marks the cut.
                EXPECT_LE(label->text().size(), QBPlainText::kMaxShownLength);
            }
            EXPECT_LE(box->height(), screen.height());
            EXPECT_LE(box->width(), screen.width());
            const QAbstractButton* ok =
                box->findChild<QAbstractButton*>(QStringLiteral("qb_sheetButton_0"));
            ASSERT_TRUE(ok);
            // A button's own position is relative to its direct parent, which need not be the box,
            // so it is mapped into the box's coordinates before the two are compared.
            const QRect button(ok->mapTo(box, QPoint(0, 0)), ok->size());
            EXPECT_TRUE(box->rect().contains(button));
            if (informative) {
                QBTest::saveSnapshot(
                    box, QStringLiteral("sheet-huge-%1")
                             .arg(QString::fromLatin1(huge.name).replace(QLatin1Char(' '), u'-')));
            }
            const QPointer<QMessageBox> watched(box);
            ASSERT_TRUE(QBSheet::answer(box, 0));
            EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
        }
    }
}

TEST(QBSheetTest, EscapeAnswersAsTheLastButton) {
    QWidget window;
    window.show();
    int answered = 0;
    QMessageBox* box =
        QBSheet::show(&window, QBSheet::Style::Informational, QString(),
                      QStringLiteral("only info"), {QStringLiteral("OK"), QStringLiteral("Cancel")},
                      [&answered](int response) { answered = response; });
    // Without a message text the informative text takes its place.
    EXPECT_EQ(box->text(), QStringLiteral("only info"));
    // Escape picks the last title, here Cancel at index 1, which gives the second response.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(answered, QBSheet::kSecondButtonReturn);
}

TEST(QBSheetTest, ReturnAnswersTheDefaultWhichIsCancelForADestructiveQuestion) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char* name;
        bool destructive;
        int buttons;
        int response;
    };
    // A response is kFirstButtonReturn plus the title's index, so Cancel as the third of three
    // buttons gives + 2. The destructive rows expect the last title to be the default, the plain
    // row the first.
    const Case cases[] = {
        {"a question", false, 2, QBSheet::kFirstButtonReturn},
        {"a destructive question", true, 2, QBSheet::kSecondButtonReturn},
        {"a destructive question of three buttons", true, 3, QBSheet::kFirstButtonReturn + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList titles{QStringLiteral("Dismiss"), QStringLiteral("Cancel")};
        if (c.buttons == 3) {
            // Inserted between the two, giving Dismiss, Later, Cancel, so that Cancel stays last.
            titles.insert(1, QStringLiteral("Later"));
        }
        int answered = 0;
        const auto done = [&answered](int response) { answered = response; };
        QMessageBox* box = c.destructive
                               ? QBSheet::showDestructive(&window, QString(),
                                                          QStringLiteral("Sure?"), titles, done)
                               : QBSheet::show(&window, QBSheet::Style::Informational, QString(),
                                               QStringLiteral("Sure?"), titles, done);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        // The focus checks and the Return key below need the box itself to be active, not the
        // window behind it.
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        // buttons() need not keep the order of the titles, so the expected button is looked up by
        // its text; the first one is just a starting value.
        QAbstractButton* expected = box->buttons().at(0);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == titles.at(c.response - QBSheet::kFirstButtonReturn)) {
                expected = button;
            }
        }
        // The default button and the focus are checked apart, because Return goes to the focused
        // button whichever one is the default.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), expected);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        if (c.destructive) {
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
        }
        const QPointer<QMessageBox> watched(box);
        // Sent to the widget that really has the focus, as a key from a person would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(answered, c.response);
        EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
    }
}

TEST(QBSheetTest, EveryTextOfTheSheetIsShownAsWritten) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    for (const QString& hostile : QBTest::hostileTexts()) {
        struct Case {
            const char* name;
            QString messageText;
            QString informativeText;
        };
        // The four rows put the text in each place it can appear: both at once, below a message,
        // moved up because there is no message, and as the message alone.
        const Case cases[] = {
            {"both texts", hostile, hostile},
            {"the informative text under a message", QStringLiteral("Creating failed"), hostile},
            {"only the informative text", QString(), hostile},
            {"only the message text", hostile, QString()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (": " + hostile.toStdString()));
            QMessageBox* box = QBSheet::show(&window, QBSheet::Style::Informational, c.messageText,
                                             c.informativeText, {QStringLiteral("OK")});
            // Counts the labels whose rendered text equals the original exactly, so a text that
            // was dropped, changed or shown twice is noticed.
            int shown = 0;
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().isEmpty()) {
                    continue;  // the icon
                }
                SCOPED_TRACE(label->objectName().toStdString());
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_FALSE(label->openExternalLinks());
                // Looks at the text as the label would lay it out: a text taken for markup would
                // show up as rich, or as images and links.
                const QBTest::RenderedText rendered = QBTest::renderedLabel(*label);
                EXPECT_FALSE(rendered.rich);
                EXPECT_EQ(rendered.images, 0);
                EXPECT_EQ(rendered.anchors, 0);
                shown += rendered.plain == hostile ? 1 : 0;
            }
            // Equal message and informative texts appear in two labels. In the other rows one
            // place holds a different text or is empty, which leaves a single match.
            EXPECT_EQ(shown, c.messageText == c.informativeText ? 2 : 1);
            const QPointer<QMessageBox> watched(box);
            ASSERT_TRUE(QBSheet::answer(box, 0));
            EXPECT_TRUE(QBTest::waitUntil([&] { return watched.isNull(); }));
        }
    }
}
