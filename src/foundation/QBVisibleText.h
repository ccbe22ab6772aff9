#pragma once

#include <QString>

#include <functional>

// What a text someone else wrote may hold that a person cannot see. A right-to-left override
// turns what follows it round ("RLO-gnp.exe" reads "exe.png-OLR"), zero-width characters hide
// inside a word, a line separator stacks a name on two lines. Names, titles, notices, sheets
// and file names lose such characters; a message keeps its own direction controls, closed
// where its text ends so that they turn nothing after it.
class QBVisibleText {
public:
    QBVisibleText() = delete;

    // Whether line breaks (and tabs) stay: a notice or a sheet has lines, a name does not.
    enum class Lines { Removed, Kept };

    // Controls (C0, DEL, C1), format characters (direction controls and marks, zero-width
    // spaces and joiners, byte-order marks, tags), line and paragraph separators, lone
    // surrogates.
    static bool isHidden(char32_t c);
    // A character that shows on its own: not hidden, not white space, not a mark on another one.
    static bool isVisible(char32_t c);
    // Explicit embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069): from
    // anywhere in its paragraph one of them can turn the rest round.
    static bool isDirectionControl(char32_t c);

    // Whether to keep a code point, asked in the order of the text; next is where the following
    // code point starts.
    using Keep = std::function<bool(char32_t c, qsizetype next)>;
    // The text with only the code points keep takes (a lone surrogate is one code point); the
    // text itself, not a copy, when it takes every one.
    static QString keeping(const QString& text, const Keep& keep);

    // The text without hidden characters. Joiners stay between two visible characters (emoji
    // sequences, Persian and Indic words) and tags inside a flag's sequence; with Lines::Kept,
    // line breaks and tabs stay too. The text itself when nothing is hidden.
    static QString withoutHidden(const QString& text, Lines lines = Lines::Removed);

    // The text with its own direction controls, each embedding, override and isolate it opens
    // closed at the end of its line and at its end: whatever is laid out after it (a time, an
    // ellipsis, the next line, another name) keeps its own direction. The text itself when it
    // leaves nothing open.
    static QString withDirectionClosed(const QString& text);
};
