#pragma once

// What a label or a tooltip shows for its text, read the way Qt reads it: rich text when the
// format says so or, for the default format and for every tooltip, when Qt::mightBeRichText
// guesses so. Tests of peer and server text check this, not only the string that was set.

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace QBTest {

struct RenderedText {
    QString plain;      // the text a person reads
    bool rich = false;  // read as markup
    int images = 0;     // pictures in the rendered document
    int anchors = 0;    // links in the rendered document
};

inline RenderedText renderText(const QString& text, Qt::TextFormat format) {
    RenderedText rendered;
    rendered.rich =
        format == Qt::RichText ||
        ((format == Qt::AutoText || format == Qt::MarkdownText) && Qt::mightBeRichText(text));
    QTextDocument document;
    if (rendered.rich) {
        document.setHtml(text);
    } else {
        document.setPlainText(text);
    }
    rendered.plain = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat charFormat = it.fragment().charFormat();
            rendered.images += charFormat.isImageFormat() ? 1 : 0;
            rendered.anchors += charFormat.isAnchor() ? 1 : 0;
        }
    }
    return rendered;
}

inline RenderedText renderedLabel(const QLabel& label) {
    return renderText(label.text(), label.textFormat());
}

// A tooltip has no format of its own: Qt guesses.
inline RenderedText renderedToolTip(const QString& toolTip) {
    return renderText(toolTip, Qt::AutoText);
}

// Texts a hostile peer or server may send: markup, a picture read from disk, links to local
// files, entities, and lines.
inline QStringList hostileTexts() {
    return {
        QStringLiteral("<b>bold</b> words"),
        QStringLiteral("<b>x</b><img src='file:///etc/hosts'>"),
        QStringLiteral("<img src=\"/usr/share/pixmaps/debian-logo.png\" width=\"64\">"),
        QStringLiteral("<a href='file:///etc/passwd'>open me</a>"),
        QStringLiteral("<qt><a href=\"https://evil.example\">safe.example</a></qt>"),
        QStringLiteral("&lt;b&gt; &amp; &#x202E;"),
        QStringLiteral("<table><tr><td>cell</td></tr></table>"),
        QStringLiteral("<p style='font-size:400px'>big</p>"),
    };
}

// Texts of a size no person writes, as a hostile peer or a broken server sends them: a quarter
// of a megabyte of words, of one word, of lines, of emoji and of markup.
struct HugeText {
    const char* name;
    QString text;
};

inline QList<HugeText> hugeTexts() {
    constexpr int kUnits = 256 * 1024;
    return {
        {"words", QStringLiteral("error ").repeated(kUnits / 6)},
        {"one word", QStringLiteral("x").repeated(kUnits)},
        {"lines", QStringLiteral("line\n").repeated(kUnits / 5)},
        {"emoji", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(kUnits / 2)},
        {"markup", QStringLiteral("<b>x</b><img src='file:///etc/hosts'>").repeated(kUnits / 32)},
    };
}

}  // namespace QBTest
