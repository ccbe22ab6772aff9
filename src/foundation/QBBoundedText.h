#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// How much of a text someone else wrote is laid out at once. A peer may send a megabyte of text
// or thousands of emoji; a row, a quote strip, a merged-record line or a notification lays out
// only the start of it, so no single message costs the main thread more than a frame. The
// whole text stays with its message for copying, quoting and forwarding.
//
// The start is cut between two user-perceived characters (never inside a surrogate pair, an
// emoji sequence or an emoji token), before too many characters, emoji or lines, and ends in an
// ellipsis when something was left out.
class QBBoundedText {
public:
    // What one row may lay out within a frame: about 170 wrapped lines of a bubble, 400 lines
    // however short, and emoji enough for any message a person types (each costs about a tenth
    // of a millisecond to lay out and draw).
    static constexpr qsizetype kMaxCharacters = 8000;
    static constexpr qsizetype kMaxEmoji = 100;
    static constexpr qsizetype kMaxLines = 400;
    // A bracketed token longer than this is never taken for an emoji token.
    static constexpr qsizetype kMaxTokenLength = 32;
    static inline const QString kEllipsis = QStringLiteral("\u2026");

    // Whether a bracketed token ("[smile]") stands for an emoji image where the text is shown.
    using EmojiTokenTest = std::function<bool(QStringView token)>;

    struct Limits {
        // UTF-16 units of the text as given (a token counts with its brackets).
        qsizetype characters = kMaxCharacters;
        // Emoji characters and sequences, and tokens the test accepts, one each.
        qsizetype emoji = kMaxEmoji;
        EmojiTokenTest isEmojiToken;
        // Lines: a text is cut before its lines-th line break.
        qsizetype lines = kMaxLines;
    };

    QBBoundedText() = delete;

    // Limits of that many characters, emoji and lines.
    static Limits upTo(qsizetype characters, qsizetype emoji = kMaxEmoji,
                       EmojiTokenTest isEmojiToken = {}, qsizetype lines = kMaxLines) {
        return {.characters = characters,
                .emoji = emoji,
                .isEmojiToken = std::move(isEmojiToken),
                .lines = lines};
    }

    // How many units at the start of the text are kept; the text's size when nothing is cut.
    // Looks at no more than the first limits.characters units (and the next character).
    static qsizetype keptLength(const QString& text, const Limits& limits);
    // The text to lay out: the text itself when within the limits, else its kept start followed
    // by an ellipsis. Without limits, a row's (kMaxCharacters, kMaxEmoji).
    static QString prefix(const QString& text);
    static QString prefix(const QString& text, const Limits& limits);
    // Whether prefix would leave something out.
    static bool isCut(const QString& text, const Limits& limits) {
        return keptLength(text, limits) < text.size();
    }
};
