#include "foundation/QBHtmlText.h"

#include <QSet>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Elements whose content is not text a reader sees.
bool isHidden(const QByteArray& name) {
    static const QSet<QByteArray> hidden = {"head",     "script",   "style",  "title",
                                            "template", "noscript", "object", "iframe"};
    return hidden.contains(name);
}

// Elements that start on a line of their own.
bool isBlock(const QByteArray& name) {
    static const QSet<QByteArray> blocks = {
        "address", "article", "aside",    "blockquote", "body",   "br",      "dd",     "div",
        "dl",      "dt",      "fieldset", "figcaption", "figure", "footer",  "form",   "h1",
        "h2",      "h3",      "h4",       "h5",         "h6",     "header",  "hr",     "li",
        "main",    "nav",     "ol",       "p",          "pre",    "section", "table",  "tbody",
        "td",      "tfoot",   "th",       "thead",      "tr",     "ul",      "caption"};
    return blocks.contains(name);
}

QByteArray nameOf(const xmlNode* node) {
    return QByteArray(reinterpret_cast<const char*>(node->name)).toLower();
}

}  // namespace

namespace QBHtmlText {

QString flattened(const QString& html) {
    const QByteArray utf8 = html.toUtf8();
    if (utf8.isEmpty()) {
        return {};
    }
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Recover from whatever the sender wrote, say nothing about it, and fetch nothing; deep
    // nesting (long quoted threads) and long texts are read beyond the parser's usual limits.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NONET | XML_PARSE_HUGE;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options),
        &xmlFreeDoc);
    if (!doc) {
        return {};
    }
    QString text;
    // Depth first without recursion: a sender's nesting must not exhaust the stack.
    std::vector<const xmlNode*> pending;
    for (const xmlNode* node = doc->children; node; node = node->next) {
        pending.push_back(node);
    }
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const xmlNode* node = pending.back();
        pending.pop_back();
        if (!node) {
            // The end of a block.
            text += u'\n';
            continue;
        }
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text += QString::fromUtf8(reinterpret_cast<const char*>(node->content));
            continue;
        }
        if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE &&
            node->type != XML_HTML_DOCUMENT_NODE) {
            continue;
        }
        const QByteArray name = node->type == XML_ELEMENT_NODE ? nameOf(node) : QByteArray();
        if (isHidden(name)) {
            continue;
        }
        const bool block = isBlock(name);
        if (block) {
            text += u'\n';
            pending.push_back(nullptr);
        }
        const size_t first = pending.size();
        for (const xmlNode* child = node->children; child; child = child->next) {
            pending.push_back(child);
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    return text;
}

}  // namespace QBHtmlText
