/*
 * Exercises a text view used for showing text: its set-up, its place in the Tab order, its
 * plain-text handling and the size it reports for its contents. Tests that depend on focus or
 * layout first show a window and wait for it, since neither is settled before that. Read-only
 * state and focus policy go together, so switching one view back and forth changes whether Tab
 * stops there.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBTextView.h"

TEST(QBTextViewTest, SetUpIsReadOnlyTransparentAndSelectable) {
    QBTextView view;
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_FALSE(view.acceptRichText());
    EXPECT_EQ(view.textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_EQ(view.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(view.palette().color(QPalette::Base).alpha(), 0);
    EXPECT_FALSE(view.viewport()->autoFillBackground());
}

// Tab walks the controls: it passes over texts shown read-only (they take the keys on a click,
// to copy), lands on an editable view, and Tab typed there moves on rather than typing a tab.
TEST(QBTextViewTest, TabPassesOverReadOnlyTextsAndLeavesAnEditableOne) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Qt's default Tab order follows the order in which the children are created, so Tab from the
    // first line edit meets the read-only view before the editable one.
    auto* before = new QLineEdit(&window);
    auto* shown = new QBTextView(&window);
    shown->setText(QStringLiteral("Read me"));
    auto* editable = new QBTextView(&window);
    editable->setReadOnly(false);
    auto* after = new QLineEdit(&window);
    for (QWidget* widget : {static_cast<QWidget*>(before), static_cast<QWidget*>(shown),
                            static_cast<QWidget*>(editable), static_cast<QWidget*>(after)}) {
        layout->addWidget(widget);
    }
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    window.activateWindow();
    before->setFocus();
    ASSERT_TRUE(QBTest::waitUntil([&] { return before->hasFocus(); }));
    // Click focus lacks the Tab part of the policy, which is why the key press below goes straight
    // to the editable view.
    EXPECT_EQ(shown->focusPolicy(), Qt::ClickFocus);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(editable->hasFocus());
    QTest::keyClick(editable, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // An empty text shows that the Tab key moved the focus without also inserting a tab character.
    EXPECT_TRUE(editable->toPlainText().isEmpty());
    // Read-only again, it is passed over too.
    editable->setReadOnly(true);
    EXPECT_EQ(editable->focusPolicy(), Qt::ClickFocus);
}

TEST(QBTextViewTest, SetTextIsPlain) {
    QBTextView view;
    const QString markup = QStringLiteral("<b>hi</b> <a href=\"http://x\">link</a>");
    view.setText(markup);
    EXPECT_EQ(view.toPlainText(), markup);
}

TEST(QBTextViewTest, IntrinsicSizeIsTheLaidOutText) {
    QBTextView view;
    view.resize(400, 100);
    ASSERT_TRUE(QBKitTest::showAndWait(&view));
    view.setText(QStringLiteral("short"));
    const QSize one = view.intrinsicContentSize();
    const QFontMetrics metrics(view.font());
    // The two bounds show that the width comes from the text: wide enough for the word, yet less
    // than the 400 pixels of the view.
    EXPECT_GE(one.width(), metrics.horizontalAdvance(QStringLiteral("short")));
    EXPECT_LT(one.width(), 400);
    EXPECT_GE(one.height(), metrics.height());
    EXPECT_EQ(view.sizeHint(), one);

    view.setText(QStringLiteral("line one\nline two\nline three"));
    const QSize three = view.intrinsicContentSize();
    // Three lines must take three line spacings, with one pixel of slack.
    EXPECT_GE(three.height(), 3 * metrics.lineSpacing() - 1);

    // Wrapped at a narrow width, the text grows taller.
    view.setText(QStringLiteral("这是一条很长的中文消息，需要换行显示在气泡里面才能看全"));
    // The height at the width of 400 is kept for comparison. At 80 the same text needs more lines,
    // and the events are processed first so that pending resize work is done.
    const int wide = view.intrinsicContentSize().height();
    view.resize(80, 100);
    QCoreApplication::processEvents();
    EXPECT_GT(view.intrinsicContentSize().height(), wide);
}

TEST(QBTextViewTest, Snapshot) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    auto* view = new QBTextView(window.get());
    view->setText(QStringLiteral("Meeting moved to 3 pm.\n会议改到下午三点。\n<b>not bold</b>"));
    layout->addWidget(view);
    window->resize(260, 90);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("textview"));
    // Two line breaks make three lines. The markup in the last one stays literal text and adds no
    // break.
    EXPECT_EQ(view->toPlainText().count(u'\n'), 2);
}
