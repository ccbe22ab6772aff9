/*
 * Checks two ways of treating invisible characters in text from outside. withoutHidden removes
 * them, with or without the line breaks, and withDirectionClosed keeps direction controls but adds
 * the missing closers, so their effect ends with the line. Both tests compare whole strings, and a
 * failure prints the name of the case.
 */
#include <gtest/gtest.h>

#include "foundation/QBVisibleText.h"

namespace {

QString textOf(const char* text) {
    return QString::fromUtf8(text);
}

struct VisibleTextCase {
    const char* name;
    QString given;
    QString expected;
};

// The joiner is invisible too, yet it has to stay between emoji: without it the family would fall
// apart into three people.
TEST(QBVisibleTextTest, TextsWithLinesKeepTheirLinesAndLoseTheRestThatHides) {
    const VisibleTextCase cases[] = {
        {"a plain text stays", textOf("Server error 500"), textOf("Server error 500")},
        {"an override in an error is left out", textOf("file \u202Egnp.exe not found"),
         textOf("file gnp.exe not found")},
        {"lines and tabs stay", textOf("one\ntwo\r\nthree\tfour\u2029five"),
         textOf("one\ntwo\r\nthree\tfour\u2029five")},
        {"isolates and marks are left out", textOf("\u2067a\u2069\u200Fb"), textOf("ab")},
        {"a joiner between emoji stays", textOf("👨‍👩‍👧"),
         textOf("👨‍👩‍👧")},
    };
    for (const VisibleTextCase& c : cases) {
        EXPECT_EQ(QBVisibleText::withoutHidden(c.given, QBVisibleText::Lines::Kept), c.expected)
            << c.name;
    }
    // Without lines, breaks go too (names).
    EXPECT_EQ(QBVisibleText::withoutHidden(textOf("a\nb\u2028c")), textOf("abc"));
}

TEST(QBVisibleTextTest, AMessageKeepsItsDirectionControlsClosedWithinIt) {
    // PDF ends an embedding or an override, PDI ends an isolate, and neither can stand in for the
    // other.
    const QString pdf(QChar(0x202C));
    const QString pdi(QChar(0x2069));
    const VisibleTextCase cases[] = {
        {"a text without controls stays", textOf("hello"), textOf("hello")},
        {"an open override is closed at the end", textOf("see \u202Egnp.exe"),
         textOf("see \u202Egnp.exe") + pdf},
        {"a closed override needs nothing", textOf("\u202Eab\u202C c"), textOf("\u202Eab\u202C c")},
        {"nested embeddings close innermost first", textOf("\u202Ba\u202Db"),
         textOf("\u202Ba\u202Db") + pdf + pdf},
        {"an isolate is closed with its own mark", textOf("\u2067abc"), textOf("\u2067abc") + pdi},
        {"an override inside an isolate: the isolate's end closes both",
         textOf("\u2068a\u202Eb\u2069c"), textOf("\u2068a\u202Eb\u2069c")},
        {"a PDF does not close an isolate", textOf("\u2066a\u202C"), textOf("\u2066a\u202C") + pdi},
        {"an embedding opened after an isolate closes first", textOf("\u2066a\u202Bb"),
         textOf("\u2066a\u202Bb") + pdf + pdi},
        {"each line closes what it opened", textOf("\u202Eone\ntwo\u2067\u2028three"),
         textOf("\u202Eone") + pdf + textOf("\ntwo\u2067") + pdi + textOf("\u2028three")},
        {"stray closers are kept as they are", textOf("a\u202C\u2069b"), textOf("a\u202C\u2069b")},
    };
    for (const VisibleTextCase& c : cases) {
        EXPECT_EQ(QBVisibleText::withDirectionClosed(c.given), c.expected) << c.name;
    }
}

}  // namespace
