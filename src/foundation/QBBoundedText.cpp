#include "foundation/QBBoundedText.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

#include "foundation/QBString.h"

namespace {

// A code point drawn as an emoji: pictographs, flags' regional indicators, and the keycap and
// emoji-style marks that make a digit or a symbol one.
bool isEmojiCodePoint(char32_t c) {
    if (c < 0xA9) {
        return false;
    }
    return c == 0x20E3 || c == 0xFE0F || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool holdsEmoji(const QString& text, qsizetype start, qsizetype end) {
    for (qsizetype i = start; i < end;) {
        const char32_t c = QBString::codePointAt(text, i);
        if (isEmojiCodePoint(c)) {
            return true;
        }
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return false;
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Whether the unit may belong to an emoji or an emoji token: every code point isEmojiCodePoint
// takes is astral or among these, and a token starts with "[".
bool mayStartEmoji(QChar c) {
    const char16_t u = c.unicode();
    return c.isHighSurrogate() || u == u'[' || u == 0xA9 || u == 0xAE || u == 0xFE0F ||
           (u >= 0x2000 && u <= 0x33FF);
}

// A cheap look at a text within the character bound: true when it cannot hold more emoji or
// lines than allowed, so no character needs finding (most messages).
bool plainlyWithin(const QString& text, const QBBoundedText::Limits& limits) {
    qsizetype candidates = 0;
    qsizetype breaks = 0;
    for (const QChar c : text) {
        candidates += mayStartEmoji(c) ? 1 : 0;
        breaks += isLineBreak(c) ? 1 : 0;
    }
    return candidates <= limits.emoji && breaks < limits.lines;
}

// The end (after "]") of the bracketed token starting at start, or -1 when none closes soon.
qsizetype tokenEnd(const QString& text, qsizetype start) {
    const qsizetype last = std::min(text.size(), start + QBBoundedText::kMaxTokenLength);
    for (qsizetype i = start + 1; i < last; ++i) {
        if (text.at(i) == u']') {
            return i + 1;
        }
        if (text.at(i) == u'[') {
            return -1;
        }
    }
    return -1;
}

// A cut inside one character longer than the whole bound (a letter under thousands of marks):
// between two code points.
qsizetype cutInsideCharacter(const QString& text, qsizetype characters) {
    qsizetype cut = std::max<qsizetype>(0, characters);
    if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate() &&
        text.at(cut).isLowSurrogate()) {
        --cut;
    }
    return cut;
}

}  // namespace

qsizetype QBBoundedText::keptLength(const QString& text, const Limits& limits) {
    // Too short to hold more of anything than allowed (a token, an emoji or a line break takes
    // a unit at least).
    if (text.size() <= std::min({limits.characters, limits.emoji, limits.lines - 1})) {
        return text.size();
    }
    if (text.size() <= limits.characters && plainlyWithin(text, limits)) {
        return text.size();
    }
    // Whether a character ends at a position depends on the text before it and the code point
    // after it: the finder needs the bound and one character more, never the whole text.
    const qsizetype window = std::min(text.size(), std::max<qsizetype>(0, limits.characters) + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
    qsizetype start = 0;
    qsizetype emoji = 0;
    qsizetype breaks = 0;
    while (start < text.size()) {
        if (limits.isEmojiToken && text.at(start) == u'[') {
            const qsizetype end = tokenEnd(text, start);
            if (end > 0 && limits.isEmojiToken(QStringView(text).mid(start, end - start))) {
                if (end > limits.characters || emoji >= limits.emoji) {
                    return start;
                }
                ++emoji;
                start = end;
                continue;
            }
        }
        finder.setPosition(start);
        const qsizetype end = finder.toNextBoundary();
        if (end < 0 || end > limits.characters) {
            return start > 0 ? start : cutInsideCharacter(text, limits.characters);
        }
        // CR LF is one character: one break.
        if (isLineBreak(text.at(start)) && ++breaks >= limits.lines) {
            return start;
        }
        if (holdsEmoji(text, start, end)) {
            if (emoji >= limits.emoji) {
                return start;
            }
            ++emoji;
        }
        start = end;
    }
    return text.size();
}

QString QBBoundedText::prefix(const QString& text) {
    return prefix(text, Limits());
}

QString QBBoundedText::prefix(const QString& text, const Limits& limits) {
    const qsizetype kept = keptLength(text, limits);
    if (kept >= text.size()) {
        return text;
    }
    return text.left(kept) + kEllipsis;
}
