#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// The text of a message row as it is measured and painted: plain text in which each emoji
// image stands as one object character (U+FFFC), with the runs laid over it. A plain value, so
// a layout model keeps it cheaply and any number of views can lay it out again.
struct QBIMAttributedText {
    static constexpr QChar kAttachmentCharacter = QChar(0xFFFC);

    // An emoji image at a position of the text; the token it was written as is kept for copying.
    struct Emoji {
        qsizetype position = 0;
        QString imageName;
        QString token;
    };
    // A web or mail address found in the text, with the address it opens.
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QString url;
    };
    // A run drawn in a colour of its own (the offer to edit a recalled message again).
    struct ColorRun {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor color;
    };

    // Line breaks are single "\n" characters, so positions in the text are positions in its
    // layout.
    QString text;
    QFont font;
    QColor color;
    QColor linkColor;
    // Points between two lines.
    double lineSpacing = 0;
    QList<Emoji> emoji;
    QList<Link> links;
    QList<ColorRun> colorRuns;
    // When text shows only the start of a longer text (a peer's megabyte): the whole text as it
    // was written, tokens included, which copying gives back. Null otherwise.
    QString wholeText;

    bool isEmpty() const { return text.isEmpty(); }
};
