#pragma once

#include <QString>

// The text a reader sees in an HTML document, for previews and plain-text copies of mail that
// came as HTML. The markup is only parsed, never run: scripts, styles and the document head give
// no text. May be called from any thread.
namespace QBHtmlText {

// The document's text with entities decoded: blocks and line breaks separated by line feeds,
// quoted text (blockquote) kept, the addresses of links left out (their own text stays). White
// space is left as the document has it; callers collapse it as they need.
QString flattened(const QString& html);

}  // namespace QBHtmlText
