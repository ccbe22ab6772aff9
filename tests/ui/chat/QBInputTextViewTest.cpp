// The chat input: the send key, the "@" and edit callbacks, mention runs, paste and drop, and
// what it gives back for sending. Pictures go to QB_SNAPSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextFormat>
#include <QTextFragment>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "QBGatedPictureReader.h"
#include "model/contacts/QBContactAllMember.h"
#include "model/contacts/QBContactModel.h"
#include "support/QBTestImages.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/chat/QBInputTextView.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// Types, pastes, drops and composes into a real, shown input view and checks the text, the
// pictures, the mention marks and the callbacks that come out. The fixture plays the owner: its
// blocks record each call and, like an owner, give up the mentions an edit touches from inside the
// delete callback. Positions are document characters, where an inline picture counts as one.
// Picture files are read on other threads, so those tests wait for counts the view reports.
// Clipboard and palette belong to the whole application and are cleared or put back around the
// tests. The last test runs without the fixture and looks at painted pixels.
const QString kZ = QString(QBInputTextView::kZeroWidthSpace);
const QString kAlice = QStringLiteral("alice@corp.example.com");
const QString kBob = QStringLiteral("bob@corp.example.com");
// Two tokens the emoji list knows.
const QString kAngel = QStringLiteral("[angel]");
const QString kBeer = QStringLiteral("[beer]");

// A stretch of the document: the index of its first character and how many follow. The comparison
// lets whole lists of reports be checked at once.
struct Range {
    int location;
    int length;
    bool operator==(const Range& other) const {
        return location == other.location && length == other.length;
    }
};

// GoogleTest finds this by name and prints a failed range as "(3, 2)" instead of its raw bytes.
void PrintTo(const Range& range, std::ostream* out) {
    *out << "(" << range.location << ", " << range.length << ")";
}

// Types the text key by key; characters no key names (Chinese) come as text of an unknown key,
// as a keyboard layout sends them.
void typeText(QWidget* widget, const QString& text) {
    // Goes by UTF-16 unit, so a character outside the basic plane would arrive as two key events;
    // the texts used here stay inside it.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Both names are set to the same text, so the mention reads the same whichever of them the view
// takes.
std::shared_ptr<QBContactModel> person(const QString& address, const QString& name) {
    auto contact = QBContactModel::contactWithEmail(address, name);
    contact->setEnterpriseUserName(name);
    return contact;
}

using QBTest::pngBytes;

QString writeFile(const QString& name, const QByteArray& bytes) {
    // One folder for the whole run, made on the first call. Writing a name a second time replaces
    // the file, so tests use names of their own.
    static const QString folder = QBTest::makeTempDir(QStringLiteral("inputtext"));
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
    // The file object closes as the function returns, so the bytes are on disk before the caller
    // uses the path.
    return path;
}

// Holds the view and the record of its callbacks. The plain members are counters and logs that a
// test resets between cases; ownerDropsMentions and allowAttachments are the owner's answers.
class QBInputTextViewTest : public ::testing::Test {
public:
    // Public: the cases' tables drive the view through these.
    void SetUp() override {
        // The clipboard is shared by the whole application; what an earlier test left there must
        // not be pasted here.
        QApplication::clipboard()->clear();
        view = std::make_unique<QBInputTextView>();
        view->resize(420, 140);
        view->show();
        // Keys, focus and sizes are dependable once the window is exposed, so the test does not
        // start before that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->setFocus();
        view->setSendMessageBlock([this] { ++sends; });
        view->setMentionMembersCompleteBlock(
            [this](QBInputTextView* from, int location, int length) {
                EXPECT_EQ(from, view.get());
                mentions.append({location, length});
            });
        // The view reports an edit before making it, so the text copied here is still the old one.
        // Dropping the mentions is the owner's doing: the view reports the range and
        // clearMentionsOverlapping() removes the marks, all before the edit applies.
        view->setDeleteStringCompleteBlock([this](int location, int length) {
            deletes.append({location, length});
            textAtDelete = view->fetchAllText();
            if (ownerDropsMentions) {
                view->clearMentionsOverlapping(location, length);
            }
        });
        // The two counts are compared on every call, so a test that clears deletes has to set
        // hidden back to 0 as well, or the next report fails here.
        view->setMentionMembersHiddenBlock([this] {
            ++hidden;
            // Always right after the delete callback.
            EXPECT_EQ(hidden, deletes.size());
        });
        view->setFileHandleBlock([this](const QString& url) { files.append(url); });
        // Records what kind was asked about, true for a picture and false for another file, and
        // answers with the test's permission.
        view->setCanTakeAttachmentBlock([this](bool isImage) {
            asked.push_back(isImage);
            return allowAttachments;
        });
    }

    void TearDown() override {
        view.reset();
        QApplication::clipboard()->clear();
    }

    void type(const QString& text) { typeText(view.get(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(view.get(), k, mods);
    }
    // A position lies between characters: 0 is before the first one and the text's length is after
    // the last.
    void caret(int position) {
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(position);
        view->setTextCursor(cursor);
    }
    // The anchor sits at start and the caret at end, so select(3, 5) covers characters 3 and 4.
    void select(int start, int end) {
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    // A preedit starts or continues a composition; an empty preedit with a commit ends it. The
    // replaced stretch is counted from the caret, so -2 and 2 stand for the two characters before
    // it.
    void inputMethod(const QString& preedit, const QString& commit, int replaceStart = 0,
                     int replaceLength = 0) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit, replaceStart, replaceLength);
        QApplication::sendEvent(view.get(), &event);
    }
    void pasteMime(QMimeData* data) {
        // The clipboard takes ownership of the data, so a caller passes a new object each time and
        // does not delete it.
        QApplication::clipboard()->setMimeData(data);
        view->paste();
    }
    // Sends the enter event and then the drop, as a real drag would, and returns whether the drop
    // was accepted. Drag events do not own their data, so it is held here until both are done.
    bool drop(QMimeData* data) {
        std::unique_ptr<QMimeData> owned(data);
        QWidget* target = view->viewport();
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, owned.get(), Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // The mention address of the character at position ("" for none).
    QString markAt(int position) const {
        QTextCursor cursor(view->document());
        // charFormat() describes the character before the cursor, so the cursor goes one past the
        // character asked about.
        cursor.setPosition(position + 1);
        return cursor.charFormat().stringProperty(QBInputTextView::kUserProperty);
    }
    // Counts emoji and pasted pictures alike, since both are inline images; fetchAllImages() gives
    // the pictures alone.
    int imageCount() const {
        int count = 0;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat()) {
                    // Neighbouring images with the same format share one fragment, so its length
                    // is added instead of 1. Two equal emoji side by side count as 2.
                    count += it.fragment().length();
                }
            }
        }
        return count;
    }

    // "@" + Alice's mention run: "@", U+200B, "Alice", U+200B, " " (9 characters).
    void typeAliceMention() {
        // The "@" is typed and not part of what addContact() inserts, just as when a user picks a
        // name after typing it.
        type(QStringLiteral("@"));
        view->addContact(person(kAlice, QStringLiteral("Alice")));
    }

    std::unique_ptr<QBInputTextView> view;
    int sends = 0;
    QList<Range> mentions;
    QList<Range> deletes;
    int hidden = 0;
    // The whole text as it stood when the last delete report came, for checking that the report
    // came before the change.
    QString textAtDelete;
    bool ownerDropsMentions = true;
    QStringList files;
    std::vector<bool> asked;
    bool allowAttachments = true;
};

TEST_F(QBInputTextViewTest, ReturnSendsAndOtherEntersStartALine) {
    // Only Return without a modifier sends. The keypad's key arrives as Key_Enter and starts a
    // line even without Shift.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool sends;
    } cases[] = {
        {"return", Qt::Key_Return, Qt::NoModifier, true},
        {"shift+return", Qt::Key_Return, Qt::ShiftModifier, false},
        {"ctrl+return", Qt::Key_Return, Qt::ControlModifier, false},
        {"alt+return", Qt::Key_Return, Qt::AltModifier, false},
        {"meta+return", Qt::Key_Return, Qt::MetaModifier, false},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, false},
        {"shift+keypad enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and counter both start afresh, so the expected result of each case stands on its
        // own.
        view->clearAllContent();
        sends = 0;
        type(QStringLiteral("hi"));
        key(c.key, c.mods);
        EXPECT_EQ(sends, c.sends ? 1 : 0);
        // Sending leaves the text to the owner.
        EXPECT_EQ(view->fetchAllText(), c.sends ? QStringLiteral("hi") : QStringLiteral("hi\n"));
    }
}

TEST_F(QBInputTextViewTest, ControlReturnSendsInTheOtherKeyMode) {
    // Mode 1 swaps the two keys: plain Return starts a line and Control with Return sends.
    view->setSendMessageKeyType(1);
    type(QStringLiteral("a"));
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("a\n"));
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sends, 1);
    // In this mode the input is empty after the send, while in the default mode the text stays for
    // the owner to clear.
    EXPECT_EQ(view->fetchAllText(), QString());
}

TEST_F(QBInputTextViewTest, TheReturnThatEndsACompositionNeverSends) {
    // Return while the input method composes.
    inputMethod(QStringLiteral("ni"), QString());
    // The composition is still open, so this Return belongs to the input method and must not reach
    // the send key.
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 0);
    // The composition committed, and its Return arriving right behind the commit.
    inputMethod(QString(), QStringLiteral("你"));
    // This Return is swallowed whole: it neither sends nor leaves a line break, so the text is
    // still the one character.
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("你"));
    // The next Return is the user's own.
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("你"));
    // A commit that ended no composition leaves Return alone.
    inputMethod(QString(), QStringLiteral("好"));
    // No preedit came before this commit, so there was no composition to end and no Return to
    // swallow. The count goes from 1 to 2 at once.
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 2);
}

TEST_F(QBInputTextViewTest, TheOwnerMaySeeKeysFirst) {
    bool pickerShown = false;
    QList<int> taken;
    view->setKeyPressInterceptBlock([&](QKeyEvent* event) {
        // Stands in for a member picker: while it is shown it claims the arrows and Return, and
        // other keys pass through to the text.
        const bool takes =
            pickerShown && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                            event->key() == Qt::Key_Return);
        if (takes) {
            taken.append(event->key());
        }
        return takes;
    });
    type(QStringLiteral("a"));
    pickerShown = true;
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    type(QStringLiteral("b"));
    // The "b" was offered as well but not claimed, so it is missing here and present in the text.
    // The claimed Return did not send.
    EXPECT_EQ(taken, (QList<int>{Qt::Key_Down, Qt::Key_Return}));
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("ab"));
    // Keys an input method composes with are not offered.
    inputMethod(QStringLiteral("zhong"), QString());
    // The picker would claim a Return, yet the list stays at two: during a composition the owner
    // is not asked.
    key(Qt::Key_Return);
    EXPECT_EQ(taken.size(), 2);
    inputMethod(QString(), QStringLiteral("中"));
    pickerShown = false;
    // Stands between the commit and the Return. Directly behind the commit, that Return would be
    // taken as the one ending the composition and would send nothing.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("ab中"));
}

TEST_F(QBInputTextViewTest, AtTypedOrCommittedReportsWhereItGoes) {
    // The expected range is the stretch the "@" replaces, measured before it goes in: with
    // characters 1 and 2 of "abcd" selected it is {1, 2}, and the text becomes "a@d". Without a
    // selection the length is 0.
    const struct {
        const char* name;
        QString before;
        std::optional<std::pair<int, int>> selection;
        bool byInputMethod;
        Range expected;
        QString after;
    } cases[] = {
        {"typed first", QString(), std::nullopt, false, {0, 0}, QStringLiteral("@")},
        {"typed after a space",
         QStringLiteral("hi "),
         std::nullopt,
         false,
         {3, 0},
         QStringLiteral("hi @")},
        {"typed over a selection",
         QStringLiteral("abcd"),
         std::pair{1, 3},
         false,
         {1, 2},
         QStringLiteral("a@d")},
        {"committed", QStringLiteral("你好"), std::nullopt, true, {2, 0}, QStringLiteral("你好@")},
        {"committed over a selection",
         QStringLiteral("abcd"),
         std::pair{0, 2},
         true,
         {0, 2},
         QStringLiteral("@cd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also leaves the caret behind the text, which is why the "@" after "hi " is expected at
        // 3. Reports are cleared after it so that only the "@" counts.
        view->replaceAllTextWithNewText(c.before);
        mentions.clear();
        if (c.selection) {
            select(c.selection->first, c.selection->second);
        }
        if (c.byInputMethod) {
            if (!c.selection) {
                // Composing first (a selection would go as the composition starts).
                inputMethod(QStringLiteral("at"), QString());
            }
            inputMethod(QString(), QStringLiteral("@"));
        } else {
            type(QStringLiteral("@"));
        }
        // One "@" gives one report, by key or by input method; a second would open the owner's
        // picker twice.
        ASSERT_EQ(mentions.size(), 1);
        EXPECT_EQ(mentions.first(), c.expected);
        EXPECT_EQ(view->fetchAllText(), c.after);
    }
    // Other text reports nothing.
    mentions.clear();
    type(QStringLiteral("a1 "));
    inputMethod(QString(), QStringLiteral("中"));
    EXPECT_TRUE(mentions.isEmpty());
}

TEST_F(QBInputTextViewTest, AMentionRunIsMarkedBarItsTrailingSpace) {
    typeAliceMention();
    EXPECT_EQ(view->fetchAllText(),
              QStringLiteral("@") + kZ + QStringLiteral("Alice") + kZ + QStringLiteral(" "));
    EXPECT_EQ(view->fetchAllText().size(), 9);
    // The "@" is at 0, the marked run covers 1 to 7 (zero-width space, the five letters,
    // zero-width space) and the plain space is at 8. The typed "@" does not belong to the mention.
    EXPECT_EQ(markAt(0), QString());
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(markAt(i), kAlice) << i;
    }
    EXPECT_EQ(markAt(8), QString());
    // The caret ends behind the trailing space, so typing goes on outside the mark.
    EXPECT_EQ(view->textCursor().position(), 9);
    EXPECT_EQ(view->mentionedUserArray(), QStringList{kAlice});
    // Inserting the mention told nobody of a deletion.
    EXPECT_TRUE(deletes.isEmpty());
}

TEST_F(QBInputTextViewTest, TextTypedNextToAMentionIsNotMarked) {
    // The run alone: U+200B, "Alice", U+200B, " " with the mark on 0..6.
    const struct {
        const char* name;
        int caret;
        bool dropTrailingSpace;
    } cases[] = {
        {"after the run", 8, false},
        {"right after the closing mark", 7, false},
        {"after the mark once the space is gone", 7, true},
        {"before the run at the start", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->clearAllContent();
        view->addContact(person(kAlice, QStringLiteral("Alice")));
        if (c.dropTrailingSpace) {
            // Removing the space leaves the closing mark as the last character, so the caret at 7
            // has marked text right before it.
            caret(7);
            key(Qt::Key_Delete);
            ASSERT_EQ(view->fetchAllText().size(), 7);
        }
        caret(c.caret);
        // Qt gives typed text the format of the character before the caret, or of the one after it
        // at the start of a line. Unless the view steps in, "x" would join the mention in the
        // cases beside the run's edges.
        type(QStringLiteral("x"));
        // The new character sits exactly where the caret was, also at 0, where it pushes the whole
        // run one place on.
        EXPECT_EQ(markAt(c.caret), QString());
        EXPECT_EQ(view->mentionedUserArray(), QStringList{kAlice});
        // The run itself keeps its mark.
        EXPECT_EQ(markAt(c.caret == 0 ? 1 : 0), kAlice);
    }
}

TEST_F(QBInputTextViewTest, EditsThatTouchAMentionAreReportedBeforeTheyApply) {
    // "@", U+200B, "Alice", U+200B, " ", "tail": the mark covers 1..7.
    const struct {
        const char* name;
        std::function<void(QBInputTextViewTest*)> edit;
        Range expected;
        bool mentionStays;
        QString after;
    } cases[] = {
        {"backspace into the closing mark",
         [](QBInputTextViewTest* t) {
             t->caret(8);
             t->key(Qt::Key_Backspace);
         },
         {7, 1},
         false,
         QStringLiteral("@") + kZ + QStringLiteral("Alice tail")},
        {"backspace of the trailing space",
         [](QBInputTextViewTest* t) {
             // The space at 8 is outside the mark. Its removal is reported, but it overlaps no
             // mention, so Alice stays mentioned.
             t->caret(9);
             t->key(Qt::Key_Backspace);
         },
         {8, 1},
         true,
         QStringLiteral("@") + kZ + QStringLiteral("Alice") + kZ + "tail"},
        {"delete of the opening mark",
         [](QBInputTextViewTest* t) {
             t->caret(1);
             t->key(Qt::Key_Delete);
         },
         {1, 1},
         false,
         QStringLiteral("@Alice") + kZ + QStringLiteral(" tail")},
        {"word backspace",
         [](QBInputTextViewTest* t) {
             // How far back a word reaches is the toolkit's rule, so neither the range nor the
             // resulting text is fixed here; a report and the loss of the mention are enough.
             t->caret(7);
             t->key(Qt::Key_Backspace, Qt::ControlModifier);
         },
         {-1, -1},
         false,
         QString()},
        {"cut",
         [](QBInputTextViewTest* t) {
             // Takes "li" out of the name. The rest stays as ordinary words, "Ace" between its two
             // zero-width spaces.
             t->select(3, 5);
             t->key(Qt::Key_X, Qt::ControlModifier);
         },
         {3, 2},
         false,
         QStringLiteral("@") + kZ + QStringLiteral("Ace") + kZ + " tail"},
        {"typing over a selection",
         [](QBInputTextViewTest* t) {
             t->select(2, 4);
             t->type(QStringLiteral("z"));
         },
         {2, 2},
         false,
         QStringLiteral("@") + kZ + QStringLiteral("zice") + kZ + " tail"},
        {"input method replacing",
         [](QBInputTextViewTest* t) {
             // From the caret at 6, two back and two long is the stretch 4 to 5, "ic", so "Alice"
             // becomes "AlQe".
             t->caret(6);
             t->inputMethod(QString(), QStringLiteral("Q"), -2, 2);
         },
         {4, 2},
         false,
         QStringLiteral("@") + kZ + QStringLiteral("AlQe") + kZ + " tail"},
        {"paste over a selection",
         [](QBInputTextViewTest* t) {
             // Covers the "@", the run, the space and the "t" of "tail", ten characters, which
             // leaves "ail" behind the pasted text.
             t->select(0, 10);
             auto* data = new QMimeData;
             data->setText(QStringLiteral("new "));
             t->pasteMime(data);
         },
         {0, 10},
         false,
         QStringLiteral("new ail")},
        {"typing inside the run",
         [](QBInputTextViewTest* t) {
             // Nothing is removed, yet the range is reported with length 0: a character typed
             // inside the run breaks the name, so the mention has to go.
             t->caret(4);
             t->type(QStringLiteral("-"));
         },
         {4, 0},
         false,
         QStringLiteral("@") + kZ + QStringLiteral("Al-ice") + kZ + " tail"},
        {"typing after the run",
         [](QBInputTextViewTest* t) {
             // At the very end, clear of the run and removing nothing, so the owner hears nothing.
             t->caret(13);
             t->type(QStringLiteral("s"));
         },
         {-1, -1},
         true,
         QStringLiteral("@") + kZ + QStringLiteral("Alice") + kZ + " tails"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->clearAllContent();
        typeAliceMention();
        type(QStringLiteral("tail"));
        const QString before = view->fetchAllText();
        // Drops whatever the setup reported. The two are reset together because the hidden
        // callback compares them.
        deletes.clear();
        hidden = 0;
        c.edit(this);
        if (c.expected.location < 0 && c.mentionStays) {
            EXPECT_TRUE(deletes.isEmpty());
        } else {
            ASSERT_FALSE(deletes.isEmpty());
            if (c.expected.location >= 0) {
                EXPECT_EQ(deletes.first(), c.expected);
            }
            // One edit gives one report, even where it both removes a selection and inserts text.
            EXPECT_EQ(hidden, 1);
            // Told before anything changed.
            EXPECT_EQ(textAtDelete, before);
        }
        // The marks went in the owner's callback, not through the edit itself, so this also shows
        // that the callback ran for the edits that break the name.
        EXPECT_EQ(view->mentionedUserArray(), c.mentionStays ? QStringList{kAlice} : QStringList());
        if (!c.after.isEmpty()) {
            EXPECT_EQ(view->fetchAllText(), c.after);
        }
    }
}

// Cut and Delete chosen in the context menu do not come in as key presses, so they need their own
// proof that the owner hears of them first.
TEST_F(QBInputTextViewTest, TheMenusRemovingActionsAreReportedToo) {
    const struct {
        const char* action;
        QString after;
        bool copies;
    } cases[] = {
        {"edit-cut", QStringLiteral("@") + kZ + QStringLiteral("Ace") + kZ + " ", true},
        {"edit-delete", QStringLiteral("@") + kZ + QStringLiteral("Ace") + kZ + " ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        view->clearAllContent();
        // Lets the delete case prove that it copies nothing; otherwise the "li" of the cut case
        // would still be there.
        QApplication::clipboard()->clear();
        typeAliceMention();
        deletes.clear();
        hidden = 0;
        select(3, 5);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                view->mapToGlobal(QPoint(10, 10)));
        // The call has to return with the menu open, since the test drives the menu afterwards. A
        // menu run in its own blocking loop would hold the test here.
        QApplication::sendEvent(view.get(), &event);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QBTest::waitUntil([&] {
            // The menu is a window of its own and not handed out by the view, so it is looked for
            // among the application's visible top-level widgets.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QMenu*>(top); found && found->isVisible()) {
                    menu = found;
                }
            }
            return menu != nullptr;
        }));
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // The actions are found by the object names Qt gives its standard edit actions, which
            // do not change with the language as their texts do.
            if (action->objectName() == QLatin1String(c.action)) {
                chosen = action;
            }
        }
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();
        menu->close();
        ASSERT_EQ(deletes.size(), 1);
        EXPECT_EQ(deletes.first(), (Range{3, 2}));
        EXPECT_EQ(view->fetchAllText(), c.after);
        EXPECT_TRUE(view->mentionedUserArray().isEmpty());
        EXPECT_EQ(QApplication::clipboard()->text(), c.copies ? QStringLiteral("li") : QString());
        QPointer<QMenu> gone(menu);
        // The menu has to delete itself after closing. Waiting for it keeps a leftover menu from
        // being found in the next round.
        ASSERT_TRUE(QBTest::waitDeleted(gone));
    }
}

TEST_F(QBInputTextViewTest, UndoBringsAMentionBackWhole) {
    typeAliceMention();
    caret(8);
    key(Qt::Key_Backspace);
    EXPECT_TRUE(view->mentionedUserArray().isEmpty());
    // One undo brings back both the deleted character and the marks the owner took off, so the two
    // have to form one undo step.
    view->undo();
    EXPECT_EQ(view->fetchAllText().size(), 9);
    EXPECT_EQ(view->mentionedUserArray(), QStringList{kAlice});
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(markAt(i), kAlice) << i;
    }
}

TEST_F(QBInputTextViewTest, MentionedUsersAreDistinctAndSkipGivenUpRuns) {
    type(QStringLiteral("@"));
    view->addContact(person(kAlice, QStringLiteral("Alice")));
    type(QStringLiteral("@"));
    view->addContact(std::make_shared<QBContactAllMember>());
    type(QStringLiteral("@"));
    view->addContact(person(kAlice, QStringLiteral("Alice")));
    type(QStringLiteral("@"));
    view->addContact(person(kBob, QStringLiteral("鲍勃")));
    // Alice is mentioned twice but listed once, at her first place. The member standing for
    // everybody is listed as "**".
    EXPECT_EQ(view->mentionedUserArray(), (QStringList{kAlice, QStringLiteral("**"), kBob}));

    // Bob's run given up: its words stay.
    const QString text = view->fetchAllText();
    // The index of the name's first letter. One before it is the zero-width space that opens the
    // run, and two before it is the "@".
    const int bob = static_cast<int>(text.indexOf(QStringLiteral("鲍勃")));
    // False says that no run was touched: a range of one on the "@" stops just short of the mark.
    EXPECT_FALSE(view->clearMentionsOverlapping(bob - 2, 1));  // the "@" before it
    // A range of length 0 counts as touching a run when it lies inside it, which is what a
    // character typed into a name reports.
    EXPECT_TRUE(view->clearMentionsOverlapping(bob, 0));       // strictly inside
    EXPECT_EQ(view->mentionedUserArray(), (QStringList{kAlice, QStringLiteral("**")}));
    // Giving up a mention takes away the mark alone; the characters stay as they were.
    EXPECT_EQ(view->fetchAllText(), text);
    // A range over both Alice runs and the all-members run gives up all three.
    EXPECT_TRUE(view->clearMentionsOverlapping(0, bob));
    EXPECT_TRUE(view->mentionedUserArray().isEmpty());
    // A range far past the end is allowed, and with no mention left the answer is false.
    EXPECT_FALSE(view->clearMentionsOverlapping(0, 1000));
}

TEST_F(QBInputTextViewTest, PasteTakesPlainTextAndPicturesOnly) {
    const QString picturePath =
        writeFile(QStringLiteral("seen.png"), pngBytes(QSize(30, 20), Qt::blue));
    const QString notePath = writeFile(QStringLiteral("note one.txt"), "plain words");
    // For each paste: the text that comes out, the inline images with emoji included, the real
    // pictures among them, and the files handed to the owner instead of being inserted.
    const struct {
        const char* name;
        std::function<QMimeData*()> make;
        QString text;
        int images;
        int pictures;
        QStringList handed;
    } cases[] = {
        {"plain text",
         [] {
             auto* data = new QMimeData;
             // The Windows line ending becomes one line break, and a bracketed word the emoji list
             // does not know stays as typed.
             data->setText(QStringLiteral("hello\r\nworld [nosuch]"));
             return data;
         },
         QStringLiteral("hello\nworld [nosuch]"),
         0,
         0,
         {}},
        {"text with emoji tokens",
         [] {
             auto* data = new QMimeData;
             // Three tokens become three inline images, none of which counts as a picture, and
             // reading the text gives the tokens back.
             data->setText(kAngel + QStringLiteral(" cheers ") + kBeer + kAngel);
             return data;
         },
         kAngel + QStringLiteral(" cheers ") + kBeer + kAngel,
         3,
         0,
         {}},
        {"html with a file picture",
         [picturePath] {
             auto* data = new QMimeData;
             // With HTML alone its words are kept and its markup dropped. The image is not loaded;
             // the spaces on either side of it remain, which gives the two between "hi" and
             // "there".
             data->setHtml(QStringLiteral("<p style='color:red'>hi <img src=\"%1\"> "
                                          "<a href='http://x'>there</a></p>")
                               .arg(QUrl::fromLocalFile(picturePath).toString()));
             return data;
         },
         QStringLiteral("hi  there"),
         0,
         0,
         {}},
        {"html beside its text",
         [picturePath] {
             auto* data = new QMimeData;
             data->setHtml(QStringLiteral("<b>bold</b><img src=\"%1\">")
                               .arg(QUrl::fromLocalFile(picturePath).toString()));
             // When plain text comes along with HTML, the plain text is used, so the image in the
             // HTML leaves no trace.
             data->setText(QStringLiteral("bold"));
             return data;
         },
         QStringLiteral("bold"),
         0,
         0,
         {}},
        {"a picture",
         [] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("image/png"), pngBytes(QSize(40, 30), Qt::red));
             return data;
         },
         QString(),
         1,
         1,
         {}},
        {"text and a picture",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("见图 caption"));
             data->setData(QStringLiteral("image/png"), pngBytes(QSize(40, 30), Qt::red));
             return data;
         },
         QStringLiteral("见图 caption"),
         1,
         1,
         {}},
        {"text with an emoji token and a picture",
         [] {
             auto* data = new QMimeData;
             // The token is one image and the picture another, so there are two inline images and
             // a single picture.
             data->setText(kAngel + QStringLiteral(" look"));
             data->setData(QStringLiteral("image/png"), pngBytes(QSize(40, 30), Qt::red));
             return data;
         },
         kAngel + QStringLiteral(" look"),
         2,
         1,
         {}},
        {"a picture claiming a huge size",
         [] {
             auto* data = new QMimeData;
             // The header claims 60000 by 60000 pixels, about 14.4 billion bytes at four bytes a
             // pixel. It has to be turned down by its claimed size, before memory for it is asked
             // for.
             data->setData(QStringLiteral("image/png"), QBTest::pngClaimingSize(60000, 60000));
             return data;
         },
         QString(),
         0,
         0,
         {}},
        {"a picture file",
         [picturePath] {
             auto* data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(picturePath)});
             // A file manager's copy often carries the path as text beside the URL; the picture
             // goes in and the path must not.
             data->setText(picturePath);
             return data;
         },
         QString(),
         1,
         1,
         {}},
        // Every one goes out, pictures and files alike, as a drop's do.
        {"a picture and a file",
         [picturePath, notePath] {
             // One file that is no picture changes the whole paste: nothing is inserted, and the
             // owner gets all three in the order given, the repeated one twice.
             auto* data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(picturePath), QUrl::fromLocalFile(notePath),
                            QUrl::fromLocalFile(picturePath)});
             return data;
         },
         QString(),
         0,
         0,
         {QString::fromUtf8(QUrl::fromLocalFile(picturePath).toEncoded()),
          QString::fromUtf8(QUrl::fromLocalFile(notePath).toEncoded()),
          QString::fromUtf8(QUrl::fromLocalFile(picturePath).toEncoded())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->clearAllContent();
        files.clear();
        pasteMime(c.make());
        // Picture files are read off the main thread.
        ASSERT_TRUE(QBTest::waitUntil([&] { return view->pendingPastedPictures() == 0; }));
        EXPECT_EQ(view->fetchAllText(), c.text);
        EXPECT_EQ(imageCount(), c.images);
        EXPECT_EQ(view->fetchAllImages().size(), c.pictures);
        EXPECT_EQ(files, c.handed);
        // An inline image is stored in the document as U+FFFC; that character has to become a
        // token or vanish before the text is handed out.
        EXPECT_FALSE(view->fetchAllText().contains(QChar::ObjectReplacementCharacter));
    }
    // Handed over percent-encoded.
    EXPECT_TRUE(QString::fromUtf8(QUrl::fromLocalFile(notePath).toEncoded())
                    .endsWith(QStringLiteral("/note%20one.txt")));
}

// Pasted picture files are read on the thread pool one at a time, never all at once on the main
// thread, and go in where the paste went, in order, each as soon as it is read.
TEST_F(QBInputTextViewTest, PastedPictureFilesAreReadOffTheMainThreadOneAtATime) {
    // Each picture has its own colour, so reading one pixel tells which file it came from and
    // whether the order held.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QList<QUrl> urls;
    for (int i = 0; i < 3; ++i) {
        urls.append(QUrl::fromLocalFile(writeFile(QStringLiteral("pasted %1.png").arg(i),
                                                  pngBytes(QSize(40 + i, 30), colours[i]))));
    }
    // The reader runs on a pool thread while the test reads the counts on the main thread, so the
    // counters are atomic.
    std::atomic<int> reading{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> onMainThread{0};
    std::atomic<int> read{0};
    QThread* const mainThread = QCoreApplication::instance()->thread();
    view->setPictureReaderForTesting([&](const QString& path) {
        onMainThread += QThread::currentThread() == mainThread ? 1 : 0;
        const int now = ++reading;
        int most = mostAtOnce;
        // Raises the recorded maximum to now. A failed exchange loads the current maximum into
        // most, so the loop ends as soon as this thread's value is written or is no longer the
        // greater one.
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        const QImage image(path);
        --reading;
        // Counted once the image is loaded, so the test can tell a finished read from one that has
        // just begun.
        ++read;
        return image;
    });
    type(QStringLiteral("see "));
    auto* data = new QMimeData;
    data->setUrls(urls);
    pasteMime(data);
    // Nothing was read while the paste ran.
    EXPECT_EQ(imageCount(), 0);
    // All three still count as waiting right after the paste returns, because their results are
    // put in later, from the event loop.
    EXPECT_EQ(view->pendingPastedPictures(), 3);
    ASSERT_TRUE(QBTest::waitUntil([&] { return imageCount() == 3; }));
    EXPECT_EQ(onMainThread, 0);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("see "));
    const QList<QImage> images = view->fetchAllImages();
    ASSERT_EQ(images.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QColor(images[i].pixel(0, 0)), colours[i]) << i;
    }

    // A clear without a send (another chat) drops what was still to be read.
    pasteMime([&] {
        // The clipboard owns the first data object and may delete it on the next copy, so the
        // second paste builds another one.
        auto* again = new QMimeData;
        again->setUrls(urls);
        return again;
    }());
    view->clearAllContent();
    // The clear takes effect on the count at once, although one read may still be running.
    EXPECT_EQ(view->pendingPastedPictures(), 0);
    type(QStringLiteral("next"));
    // The picture being read when the clear came is read to its end, then thrown away.
    ASSERT_TRUE(QBTest::waitUntil([&] { return read == 4; }));
    // Runs whatever the finished read has queued for the main thread. If its result were still to
    // be put in, a picture would show up beside "next".
    QCoreApplication::processEvents();
    // Three reads from the first paste and the one already under way: 4. The two others of the
    // second paste were not started.
    EXPECT_EQ(read, 4);
    EXPECT_EQ(imageCount(), 0);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("next"));
}

// A send takes every picture the input shows or is still reading, in text order: those read go
// at once up to the first still being read, the others as their reads end, each after the ones
// before it. A file that does not read as a picture is said, in its place; the input is free
// for the next message meanwhile, and what is pasted into it waits for the sent pictures.
TEST_F(QBInputTextViewTest, ASendTakesThePicturesStillBeingReadInTheirOrder) {
    // The colours name the pictures: red, green, blue and yellow for 0 to 3. In the text they end
    // up as red, then blue from the clipboard, then green and the broken file, then yellow.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths.append(writeFile(QStringLiteral("sent %1.png").arg(i),
                               pngBytes(QSize(30 + i, 20), colours[i])));
    }
    const QString broken = writeFile(QStringLiteral("broken.png"), QByteArrayLiteral("no png"));
    // Each read ends when the test lets it.
    QBGatedPictureReader reads(view.get());
    QStringList unreadable;
    view->setUnreadablePictureBlock([&](const QString& path) { unreadable << path; });
    // Puts one or more local files on the clipboard as URLs and pastes them in a single paste.
    const auto pasteFiles = [&](const QStringList& files) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& file : files) {
            urls.append(QUrl::fromLocalFile(file));
        }
        data->setUrls(urls);
        pasteMime(data);
    };

    // "a", the first picture read, "b", two files still reading (one not a picture), "c" typed
    // where they go (so before them), a picture from the clipboard shown at once (before them
    // too), the last file after them.
    type(QStringLiteral("a"));
    pasteFiles({paths[0]});
    // Lets one read finish. The others stay held until the test allows them, which fixes the
    // moments between reads that are checked below.
    reads.allow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return imageCount() == 1; }));
    type(QStringLiteral("b"));
    pasteFiles({paths[1], broken});
    type(QStringLiteral("c"));
    auto* shown = new QMimeData;
    QImage clipboardPicture(25, 20, QImage::Format_RGB32);
    clipboardPicture.fill(colours[2]);
    shown->setImageData(clipboardPicture);
    pasteMime(shown);
    pasteFiles({paths[3]});
    // Shown are the red picture and the clipboard's blue one; the count of 5 adds the three files
    // still held: green, broken and yellow.
    ASSERT_EQ(imageCount(), 2);
    ASSERT_EQ(view->pictureCount(), 5);

    QList<QColor> sent;
    // Taken before the clear, and this order matters: a clear on its own drops the pictures still
    // to be read, while after the take they belong to the send and go on.
    view->takeAllPictures([&](const QImage& picture) { sent.append(QColor(picture.pixel(0, 0))); });
    view->clearAllContent();
    // The two shown went at once; the one after them waits for the picture still being read.
    EXPECT_EQ(sent, (QList<QColor>{colours[0], colours[2]}));
    EXPECT_EQ(view->pendingSentPictures(), 3);
    EXPECT_EQ(view->pictureCount(), 0);
    // The input takes the next message meanwhile; a picture pasted now waits for those sent.
    type(QStringLiteral("next"));
    pasteFiles({paths[0]});
    // This one belongs to the next message and is counted apart from the three of the send.
    EXPECT_EQ(view->pendingPastedPictures(), 1);

    reads.allow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return sent.size() == 3; }));
    // The green picture is first in the held order, so its arrival comes with no complaint about
    // the broken file yet.
    EXPECT_EQ(unreadable, QStringList{});
    EXPECT_EQ(sent, (QList<QColor>{colours[0], colours[2], colours[1]}));
    reads.allow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return unreadable.size() == 1; }));
    EXPECT_EQ(unreadable, QStringList{broken});
    // The broken file uses up its turn without sending anything, so the yellow picture behind it
    // is not blocked.
    EXPECT_EQ(sent.size(), 3);
    reads.allow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return sent.size() == 4; }));
    EXPECT_EQ(sent, (QList<QColor>{colours[0], colours[2], colours[1], colours[3]}));
    EXPECT_EQ(view->pendingSentPictures(), 0);
    // Then the picture of the next message, into the input.
    EXPECT_EQ(imageCount(), 0);
    // The fourth read allowed since the send: the queue first served the three that were sent.
    reads.allow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return imageCount() == 1; }));
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("next"));
    // The picture went into the input, not to the block of the send that is over.
    EXPECT_EQ(sent.size(), 4);
}

// A pasted file that does not read as a picture is said, not silently left out.
TEST_F(QBInputTextViewTest, APastedFileThatIsNoPictureIsSaid) {
    // The name ends in .png but the bytes are text, so the file is taken for a picture by its name
    // and fails when it is read.
    const QString broken = writeFile(QStringLiteral("not really.png"), QByteArrayLiteral("text"));
    QStringList unreadable;
    view->setUnreadablePictureBlock([&](const QString& path) { unreadable << path; });
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(broken)});
    pasteMime(data);
    ASSERT_TRUE(QBTest::waitUntil([&] { return view->pendingPastedPictures() == 0; }));
    // The block gets the plain local path, not a URL, and gets it once.
    EXPECT_EQ(unreadable, QStringList{broken});
    EXPECT_EQ(imageCount(), 0);
}

TEST_F(QBInputTextViewTest, APastedPictureIsKeptWholeAndShownSmall) {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), pngBytes(QSize(1600, 900), Qt::green));
    type(QStringLiteral("see "));
    pasteMime(data);
    type(QStringLiteral(" here"));
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("see  here"));
    const QList<QImage> images = view->fetchAllImages();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images.first().size(), QSize(1600, 900));
    // Getting ready to fetch must not change the content; the picture is still there afterwards,
    // once.
    view->willFetchContent();
    EXPECT_EQ(view->fetchAllImages().size(), 1);
    // Shown no wider than the text area.
    QTextCursor cursor(view->document());
    // "see " fills 0 to 3 and the picture is character 4, so a cursor at 5 has the picture right
    // before it and reads its format.
    cursor.setPosition(5);
    const QTextImageFormat shown = cursor.charFormat().toImageFormat();
    EXPECT_LE(shown.width(), view->viewport()->width());
    EXPECT_LE(shown.height(), QBInputTextView::kMaxPictureHeight);
}

// A pasted or captured picture shows as a small preview of its own shape, whole in the text area
// (no scroll bar) however low the input is, from the input's lowest text area up; a small
// picture keeps its size.
TEST_F(QBInputTextViewTest, APastedPictureShowsAsAPreviewWholeInTheTextArea) {
    // A common wide shape, a tall one, a very flat one and one smaller than the limits, so width
    // and height each get to be the side that binds.
    const QSize pictures[] = {{1600, 900}, {300, 1200}, {2400, 300}, {30, 20}};
    // The input's text area at its lowest is about 54 pixels high.
    for (const int areaHeight : {54, 100, 260}) {
        for (const QSize& picture : pictures) {
            SCOPED_TRACE(testing::Message()
                         << areaHeight << " " << picture.width() << "x" << picture.height());
            view->clearAllContent();
            // The area gets its height before the paste, so the preview has to fit the room there
            // is at that moment.
            view->resize(420, areaHeight);
            QCoreApplication::processEvents();
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), pngBytes(picture, Qt::green));
            pasteMime(data);
            ASSERT_EQ(view->fetchAllImages().size(), 1);
            EXPECT_EQ(view->fetchAllImages().first().size(), picture) << "sent whole";
            QTextCursor cursor(view->document());
            cursor.setPosition(1);
            const QTextImageFormat shown = cursor.charFormat().toImageFormat();
            ASSERT_TRUE(shown.isValid());
            const QSizeF size(shown.width(), shown.height());
            EXPECT_LE(size.width(), QBInputTextView::kMaxPictureWidth);
            EXPECT_LE(size.height(), QBInputTextView::kMaxPictureHeight);
            // The shape may be off by five percent, which leaves room for rounding at small sizes:
            // 1600 by 900 is 1.78, give or take 0.09.
            EXPECT_NEAR(size.width() / size.height(), double(picture.width()) / picture.height(),
                        double(picture.width()) / picture.height() * 0.05)
                << "its shape kept";
            if (picture == QSize(30, 20)) {
                EXPECT_EQ(size, QSizeF(picture)) << "a small picture keeps its size";
            }
            QCoreApplication::processEvents();
            // A maximum of 0 means that there is nothing to scroll, so the picture and its line
            // fit the area together.
            EXPECT_EQ(view->verticalScrollBar()->maximum(), 0) << "the preview shows whole";
            QBTest::saveSnapshot(view.get(), QStringLiteral("input-preview-%1-%2x%3")
                                                 .arg(areaHeight)
                                                 .arg(picture.width())
                                                 .arg(picture.height()));
        }
    }
}

TEST_F(QBInputTextViewTest, ReadOnlyTakesNothing) {
    type(QStringLiteral("kept"));
    // From here on the test tries each way in: keys, paste, drop, input method, and the calls for
    // emoji and mentions.
    view->setEditable(false);
    EXPECT_FALSE(view->isEditable());
    type(QStringLiteral("x@"));
    key(Qt::Key_Return);
    key(Qt::Key_Backspace);
    auto* data = new QMimeData;
    data->setText(QStringLiteral("pasted"));
    pasteMime(data);
    auto* picture = new QMimeData;
    picture->setData(QStringLiteral("image/png"), pngBytes(QSize(10, 10), Qt::red));
    pasteMime(picture);
    auto* dropped = new QMimeData;
    // The file need not exist, since the drop has to be turned down before anything looks at it.
    dropped->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    EXPECT_FALSE(drop(dropped));
    inputMethod(QString(), QStringLiteral("中"));
    view->insertEmoji(kAngel);
    view->addContact(person(kAlice, QStringLiteral("Alice")));
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("kept"));
    EXPECT_TRUE(view->fetchAllImages().isEmpty());
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(sends, 0);
    EXPECT_TRUE(mentions.isEmpty());
    // The owner is not even asked for permission: read-only is settled first.
    EXPECT_TRUE(asked.empty());
    view->setEditable(true);
    type(QStringLiteral("!"));
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("kept!"));
}

TEST_F(QBInputTextViewTest, DropsHandOverLocalFilesInOrder) {
    // The space and the Chinese letters show that the file is handed over as a percent-encoded
    // URL.
    const QString first = QStringLiteral("/tmp/q b/报告 1.pdf");
    // This test creates neither file, so the upper-case ending alone has to make this one a
    // picture; the owner is asked with true for it.
    const QString second = QStringLiteral("/tmp/shot.PNG");
    const struct {
        const char* name;
        QList<QUrl> urls;
        QString text;
        bool accepted;
        QStringList handed;
        std::vector<bool> asked;
    } cases[] = {
        {"a local file",
         {QUrl::fromLocalFile(first)},
         QString(),
         true,
         {QStringLiteral("file:///tmp/q%20b/%E6%8A%A5%E5%91%8A%201.pdf")},
         {false}},
        {"two files",
         {QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)},
         QString(),
         true,
         {QStringLiteral("file:///tmp/shot.PNG"),
          QStringLiteral("file:///tmp/q%20b/%E6%8A%A5%E5%91%8A%201.pdf")},
         {true, false}},
        {"a web address",
         {QUrl(QStringLiteral("http://example.com/a.png"))},
         QString(),
         false,
         {},
         {}},
        {"a web address and a file",
         {QUrl(QStringLiteral("https://example.com/x")), QUrl::fromLocalFile(second)},
         QString(),
         true,
         {QStringLiteral("file:///tmp/shot.PNG")},
         {true}},
        {"plain text", {}, QStringLiteral("dragged words"), false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.clear();
        asked.clear();
        auto* data = new QMimeData;
        if (!c.urls.isEmpty()) {
            data->setUrls(c.urls);
        }
        if (!c.text.isEmpty()) {
            data->setText(c.text);
        }
        // A drop is accepted if it holds at least one local file. A web address beside a file is
        // left out, and plain text or a web address alone is refused.
        EXPECT_EQ(drop(data), c.accepted);
        EXPECT_EQ(files, c.handed);
        EXPECT_EQ(asked, c.asked);
        // Dropped files go to the owner and leave nothing in the text, pictures included, unlike a
        // pasted picture file.
        EXPECT_EQ(view->fetchAllText(), QString());
    }
}

TEST_F(QBInputTextViewTest, ARefusalTakesNothing) {
    allowAttachments = false;
    const QString picturePath =
        writeFile(QStringLiteral("refused.png"), pngBytes(QSize(8, 8), Qt::blue));
    const QString notePath = writeFile(QStringLiteral("refused.txt"), "words");

    auto* picture = new QMimeData;
    picture->setData(QStringLiteral("image/png"), pngBytes(QSize(8, 8), Qt::red));
    pasteMime(picture);
    auto* file = new QMimeData;
    file->setUrls({QUrl::fromLocalFile(notePath)});
    pasteMime(file);
    auto* pictureFile = new QMimeData;
    pictureFile->setUrls({QUrl::fromLocalFile(picturePath)});
    pasteMime(pictureFile);
    auto* dropped = new QMimeData;
    dropped->setUrls({QUrl::fromLocalFile(notePath), QUrl::fromLocalFile(picturePath)});
    drop(dropped);

    // Picture data, a text file, a picture file, then the drop, which asks once: although its
    // first file is the text file, the question is about a picture, and the refusal ends the
    // matter.
    EXPECT_EQ(asked, (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(imageCount(), 0);
    EXPECT_TRUE(view->fetchAllImages().isEmpty());

    // Text needs no permission.
    auto* text = new QMimeData;
    text->setText(QStringLiteral("words ") + kAngel);
    pasteMime(text);
    EXPECT_EQ(view->fetchAllText(), QStringLiteral("words ") + kAngel);
    // Still the four questions from before: neither the words nor the emoji in the pasted text
    // asked for permission.
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(QBInputTextViewTest, ContentRoundTripsForSending) {
    type(QStringLiteral("你好 "));
    view->insertEmoji(kAngel);
    type(QStringLiteral(" @"));
    view->addContact(person(kAlice, QStringLiteral("Alice")));
    auto* picture = new QMimeData;
    picture->setData(QStringLiteral("image/png"), pngBytes(QSize(20, 10), Qt::red));
    pasteMime(picture);
    key(Qt::Key_Return, Qt::ShiftModifier);
    // A token the emoji list does not know goes in as its own letters, with no image and no loss.
    view->insertEmoji(QStringLiteral("[nosuch]"));
    view->insertEmoji(kBeer);

    // The picture pasted between the mention's space and the line break adds nothing to the text.
    const QString expected = QStringLiteral("你好 ") + kAngel + QStringLiteral(" @") + kZ +
                             QStringLiteral("Alice") + kZ + QStringLiteral(" \n[nosuch]") + kBeer;
    view->willFetchContent();
    EXPECT_EQ(view->fetchAllText(), expected);
    // Two emoji and one picture; the unknown token is not among them.
    EXPECT_EQ(imageCount(), 3);
    EXPECT_EQ(view->fetchAllImages().size(), 1);
    EXPECT_EQ(view->mentionedUserArray(), QStringList{kAlice});

    // A copied stretch carries the tokens.
    view->selectAll();
    key(Qt::Key_C, Qt::ControlModifier);
    // Copying has to give the same text as fetching, with the tokens in place of the images.
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // A draft put back is plain text.
    view->replaceAllTextWithNewText(expected);
    EXPECT_EQ(view->fetchAllText(), expected);
    EXPECT_EQ(imageCount(), 0);
    EXPECT_TRUE(view->mentionedUserArray().isEmpty());
}

TEST_F(QBInputTextViewTest, ClearAllContentEmptiesEverything) {
    typeAliceMention();
    view->insertEmoji(kAngel);
    auto* picture = new QMimeData;
    picture->setData(QStringLiteral("image/png"), pngBytes(QSize(20, 10), Qt::red));
    pasteMime(picture);
    view->clearAllContent();
    EXPECT_EQ(view->fetchAllText(), QString());
    EXPECT_TRUE(view->fetchAllImages().isEmpty());
    EXPECT_TRUE(view->mentionedUserArray().isEmpty());
    // An empty QTextDocument still counts one character, its closing paragraph separator.
    EXPECT_EQ(view->document()->characterCount(), 1);
    // Typing starts afresh in the plain format.
    type(QStringLiteral("a"));
    EXPECT_EQ(markAt(0), QString());
    auto* again = new QMimeData;
    again->setData(QStringLiteral("image/png"), pngBytes(QSize(20, 10), Qt::blue));
    pasteMime(again);
    ASSERT_EQ(view->fetchAllImages().size(), 1);
    // Blue, not red: the picture from before the clear must not come back in the place of the new
    // one.
    EXPECT_EQ(QColor(view->fetchAllImages().first().pixel(0, 0)), QColor(Qt::blue));
}

TEST(QBInputTextViewLookTest, MentionsEmojiPictureAndChineseInBothPalettes) {
    // Kept for the light round and for putting back at the end, since the palette is set for the
    // whole application.
    const QPalette saved = QApplication::palette();
    const QColor background = QBThemeManager::sharedManager()
                                  .currentTheme()
                                  ->imConversationStyle()
                                  ->conversationBackground;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        // Made anew for each palette and destroyed at the end of the round together with the view,
        // which is its child.
        QWidget host;
        QBViewExtension::setBackgroundColor(&host, background);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(10, 10, 10, 10);
        auto* view = new QBInputTextView(&host);
        layout->addWidget(view);
        host.resize(460, 170);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        view->setFocus();

        typeText(view, QStringLiteral("Hi @"));
        view->addContact(person(kAlice, QStringLiteral("Alice")));
        typeText(view, QStringLiteral("and @"));
        view->addContact(std::make_shared<QBContactAllMember>());
        view->insertEmoji(kAngel);
        typeText(view, QStringLiteral(" 明天下午三点在三楼会议室开会，请准时参加。"));
        view->insertEmoji(kBeer);
        QTest::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
        QImage shot(160, 60, QImage::Format_ARGB32);
        shot.fill(QColor(0x3E, 0x82, 0xDC));
        {
            // The inner scope ends the painter before the image goes to the clipboard, so the
            // drawing is finished by then.
            QPainter painter(&shot);
            painter.setPen(Qt::white);
            painter.drawText(shot.rect(), Qt::AlignCenter, QStringLiteral("screenshot"));
        }
        auto* data = new QMimeData;
        data->setImageData(shot);
        QApplication::clipboard()->setMimeData(data);
        view->paste();
        typeText(view, QStringLiteral(" 中文 text"));
        QCoreApplication::processEvents();

        const QImage image = host.grab().toImage();
        // The owner's light background shows through, and the text is dark ink on it.
        EXPECT_EQ(QColor(image.pixel(3, 3)), background);
        int ink = 0;
        for (int y = 10; y < 60; ++y) {
            for (int x = 10; x < 440; ++x) {
                // Counts dark pixels in a field of 430 by 50, about the first lines of text. With
                // the dark desktop's light text colour there would be hardly any, so more than 100
                // shows that the view keeps its own ink.
                ink += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 100);
        EXPECT_EQ(view->fetchAllImages().size(), 1);
        QBTest::saveSnapshot(
            &host, dark ? QStringLiteral("input-text-dark") : QStringLiteral("input-text-light"));
    }
    QApplication::setPalette(saved);
}

}  // namespace
