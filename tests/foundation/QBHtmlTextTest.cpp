#include <gtest/gtest.h>

#include <QStringList>

#include "foundation/QBHtmlText.h"

namespace {

// Collapsed as the mail provider collapses it, so that only the words and their order count.
QString words(const QString& html) {
    return QBHtmlText::flattened(html).simplified();
}

TEST(QBHtmlTextTest, KeepsWhatAReaderSees) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"<p>caf&eacute; &amp; &lt;tea&gt;&nbsp;time</p>", "café & <tea> time"},
        // Blocks and line breaks separate words; inline markup does not.
        {"<div>one</div><div>two</div>three<br>four", "one two three four"},
        {"<b>bo</b><i>ld</i>", "bold"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
        // Quoted text stays; a link keeps its words and loses its address.
        {"<p>Reply</p><blockquote>earlier <a href=\"https://x.test/y\">mail</a></blockquote>",
         "Reply earlier mail"},
        // The head, scripts and styles are no text.
        {"<html><head><title>T</title><style>p{color:red}</style></head>"
         "<body><script>alert(1)</script>shown<!-- hidden --></body></html>",
         "shown"},
        // Broken markup is read as a browser would.
        {"<p>open <b>bold <i>both</p> after", "open bold both after"},
        {"1 < 2 &bogus; text", "1 < 2 &bogus; text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(words(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
    }
}

TEST(QBHtmlTextTest, BlocksStartOnTheirOwnLine) {
    EXPECT_EQ(QBHtmlText::flattened(QStringLiteral("<p>a</p><p>b</p>"))
                  .trimmed()
                  .split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(QBHtmlTextTest, DeepNesting) {
    const auto nested = [](int depth) -> QString {
        return QStringLiteral("before ") + QStringLiteral("<div>").repeated(depth) +
               QStringLiteral("deep") + QStringLiteral("</div>").repeated(depth);
    };
    // Long threads quote each other deeply.
    EXPECT_EQ(words(nested(1000)), QStringLiteral("before deep"));
    // Past what the parser takes, the text read so far, and no exhausted stack.
    EXPECT_TRUE(words(nested(20000)).startsWith(QStringLiteral("before")));
}

}  // namespace
