/*
 * Checks that QBBoundedText keeps the start of a text within three limits at once: UTF-16 units,
 * emoji and lines. The table test runs prefix and isCut with the same Limits and expects them to
 * agree; the second test probes keptLength at many small bounds. Emoji sequences, known tokens and
 * CR LF are kept or dropped whole, so a result may be shorter than its bound. The ellipsis comes
 * on top of the bound here and does not use up a unit of it.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "foundation/QBBoundedText.h"

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

QString repeated(const char* text, qsizetype times) {
    return u(text).repeated(times);
}

constexpr qsizetype kMax = QBBoundedText::kMaxCharacters;

// Fills in the library's default for each limit a case does not name, so a row states only the
// limit it is about.
QBBoundedText::Limits upTo(qsizetype characters, qsizetype emoji = QBBoundedText::kMaxEmoji,
                           QBBoundedText::EmojiTokenTest isEmojiToken = {},
                           qsizetype lines = QBBoundedText::kMaxLines) {
    return QBBoundedText::upTo(characters, emoji, std::move(isEmojiToken), lines);
}

// Knows two tokens, brackets included. The view is copied to a QString because the set is keyed by
// that type.
bool knownToken(QStringView token) {
    static const QSet<QString> known{QStringLiteral("[smile]"), QStringLiteral("[ok]")};
    return known.contains(token.toString());
}

// An empty limits column, {}, means default Limits, which the rows expect to be 8,000 units,
// kMaxEmoji emoji and kMaxLines lines.
struct BoundCase {
    const char* name;
    QString text;
    QBBoundedText::Limits limits;
    QString expected;
};

// A limit of n lines allows n - 1 breaks: with 3 lines, "a\nb\nc\nd" is cut just before its third
// break, and that break is not kept. For emoji, the cut falls before the first one over the count.
// With a count of 0, "[[ok]x" keeps only the first bracket, since "[ok]" is already one too many.
TEST(QBBoundedTextTest, KeepsTheStartOfATextWithinItsLimits) {
    const QString ellipsis = QBBoundedText::kEllipsis;
    const QString longText = repeated("word ", 400'000);  // 2 MB
    // Sizes are in UTF-16 units. "ab😀c" has 1 + 1 + 2 + 1 = 5: a bound of 3 would split the pair,
    // so "ab" stays, while 4 takes the pair in. The family is three pairs and two joiners, 8
    // units, so it cannot follow "x" within 6. "ab[smile]" needs 9 units and loses the whole token
    // at 6; the unknown "[frown]" is cut like plain text.
    const BoundCase cases[] = {
        {"a short text is kept as it is", u("hello there"), {}, u("hello there")},
        {"an empty text stays empty", QString(), {}, QString()},
        {"a text of exactly the bound is kept", repeated("a", 8000), {}, repeated("a", 8000)},
        {"one unit more is cut", repeated("a", 8001), {}, repeated("a", 8000) + ellipsis},
        {"a long text keeps its first 8,000 units", longText, {}, longText.left(8000) + ellipsis},
        {"a surrogate pair across the bound is left out whole", u("ab😀c"), upTo(3),
         u("ab") + ellipsis},
        {"a pair within the bound is kept", u("ab😀c"), upTo(4), u("ab😀") + ellipsis},
        {"a family sequence is one character", u("x👨‍👩‍👧y"), upTo(6),
         u("x") + ellipsis},
        {"a skin tone stays with its hand", u("x👍🏽y"), upTo(4), u("x") + ellipsis},
        {"flags stay whole", u("🇩🇪🇫🇷"), upTo(6), u("🇩🇪") + ellipsis},
        {"a lone surrogate is a character of its own",
         QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd"), upTo(3),
         QStringLiteral("ab") + QChar(0xD800) + ellipsis},
        {"a letter under more marks than the bound is cut between code points",
         u("e") + QString(20, QChar(0x0301)), upTo(5),
         u("e") + QString(4, QChar(0x0301)) + ellipsis},
        {"emoji beyond the count are left out",
         repeated("😀", 600),
         {},
         repeated("😀", QBBoundedText::kMaxEmoji) + ellipsis},
        {"as many emoji as allowed are kept",
         repeated("😀", QBBoundedText::kMaxEmoji),
         {},
         repeated("😀", QBBoundedText::kMaxEmoji)},
        {"one emoji more is left out",
         repeated("😀", QBBoundedText::kMaxEmoji + 1),
         {},
         repeated("😀", QBBoundedText::kMaxEmoji) + ellipsis},
        {"CJK and symbols that are no emoji do not count",
         repeated("会议→", 2000),
         {},
         repeated("会议→", 2000)},
        {"emoji sequences count once each", repeated("👨‍👩‍👧", 3), upTo(kMax, 2),
         repeated("👨‍👩‍👧", 2) + ellipsis},
        {"text between emoji does not count", repeated("a😀", 3), upTo(kMax, 3), repeated("a😀", 3)},
        {"a symbol drawn as an emoji counts", u("1️⃣2️⃣3️⃣"), upTo(kMax, 2),
         u("1️⃣2️⃣") + ellipsis},
        {"known tokens count as emoji", repeated("[smile]", 4), upTo(kMax, 3, knownToken),
         repeated("[smile]", 3) + ellipsis},
        {"unknown bracketed words are text", repeated("[frown]", 4), upTo(kMax, 3, knownToken),
         repeated("[frown]", 4)},
        {"a token is never cut", u("ab[smile]"), upTo(6, QBBoundedText::kMaxEmoji, knownToken),
         u("ab") + ellipsis},
        {"an unknown token may be cut", u("ab[frown]"),
         upTo(6, QBBoundedText::kMaxEmoji, knownToken), u("ab[fro") + ellipsis},
        {"a token inside brackets is found", u("[[ok]x"), upTo(kMax, 0, knownToken),
         u("[") + ellipsis},
        {"CR LF is one character", u("ab\r\ncd"), upTo(3), u("ab") + ellipsis},
        {"a text is cut before its third line break", u("a\nb\nc\nd"),
         upTo(kMax, QBBoundedText::kMaxEmoji, {}, 3), u("a\nb\nc") + ellipsis},
        {"CR LF is one line break", u("a\r\nb\r\nc"), upTo(kMax, QBBoundedText::kMaxEmoji, {}, 2),
         u("a\r\nb") + ellipsis},
        {"every kind of line break counts", u("a\u2028b\u2029c\rd"),
         upTo(kMax, QBBoundedText::kMaxEmoji, {}, 3), u("a\u2028b\u2029c") + ellipsis},
        {"short lines beyond the count are left out",
         repeated("a\n", 1000),
         {},
         repeated("a\n", QBBoundedText::kMaxLines - 1) + u("a") + ellipsis},
    };
    for (const BoundCase& c : cases) {
        EXPECT_EQ(QBBoundedText::prefix(c.text, c.limits), c.expected) << c.name;
        // A cut text ends in an added ellipsis, so expected differs from the text exactly in the
        // rows where something was left out.
        EXPECT_EQ(QBBoundedText::isCut(c.text, c.limits), c.expected != c.text) << c.name;
    }
}

TEST(QBBoundedTextTest, TheKeptStartNeverEndsInsideASurrogatePair) {
    const QString text = repeated("😀a", 6000);
    // The text repeats in steps of three units, so these bounds meet each position in the pattern
    // many times. A bound of 4 ends after a high surrogate and must fall back to 3.
    for (qsizetype bound = 1; bound < 40; ++bound) {
        const qsizetype kept = QBBoundedText::keptLength(text, upTo(bound));
        ASSERT_LE(kept, bound);
        // At a bound of 1 the first pair does not fit and nothing is kept, so the length is tested
        // before the last unit is read.
        ASSERT_FALSE(kept > 0 && text.at(kept - 1).isHighSurrogate()) << bound;
    }
}

}  // namespace
