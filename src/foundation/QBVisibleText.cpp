#include "foundation/QBVisibleText.h"

#include <QList>

#include <algorithm>

#include "foundation/QBString.h"

namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
// Tag characters only spell the region of a subdivision flag: black flag, tags, cancel tag.
constexpr char32_t kBlackFlag = 0x1F3F4;
constexpr char32_t kFirstTag = 0xE0020;
constexpr char32_t kCancelTag = 0xE007F;

// Direction controls.
constexpr char16_t kFirstEmbedding = 0x202A;  // LRE, RLE; PDF; LRO, RLO
constexpr char16_t kPopDirectionalFormatting = 0x202C;
constexpr char16_t kLastOverride = 0x202E;
constexpr char16_t kFirstIsolate = 0x2066;  // LRI, RLI, FSI; PDI
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool isTag(char32_t c) {
    return c >= kFirstTag && c <= kCancelTag;
}

bool isLineBreak(char32_t c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// What ends a paragraph for the direction algorithm, or a line for a layout that joins lines
// into one paragraph (a row's label shows breaks as spaces).
bool endsLine(char16_t u) {
    return u == u'\n' || u == u'\r' || u == 0x85 || (u >= 0x1C && u <= 0x1E) ||
           u == QChar::LineSeparator || u == QChar::ParagraphSeparator;
}

}  // namespace

bool QBVisibleText::isHidden(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

bool QBVisibleText::isVisible(char32_t c) {
    return !isHidden(c) && !QChar::isSpace(c) && !QChar::isMark(c);
}

bool QBVisibleText::isDirectionControl(char32_t c) {
    return (c >= kFirstEmbedding && c <= kLastOverride) ||
           (c >= kFirstIsolate && c <= kPopDirectionalIsolate);
}

QString QBVisibleText::keeping(const QString& text, const Keep& keep) {
    // Built only from the first code point left out: most texts keep everything.
    QString kept;
    bool dropped = false;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        const char32_t c = QBString::codePointAt(text, i);
        i += QChar::requiresSurrogates(c) ? 2 : 1;
        if (!keep(c, i)) {
            if (!dropped) {
                dropped = true;
                kept.reserve(text.size());
                kept.append(QStringView(text).left(start));
            }
        } else if (dropped) {
            kept.append(QStringView(text).mid(start, i - start));
        }
    }
    return dropped ? kept : text;
}

QString QBVisibleText::withoutHidden(const QString& text, Lines lines) {
    char32_t previous = 0;  // the last code point kept
    return keeping(text, [&](char32_t c, qsizetype next) {
        // A lone surrogate is hidden.
        bool keep = !isHidden(c) || (lines == Lines::Kept && (isLineBreak(c) || c == u'\t'));
        if (c == kZeroWidthNonJoiner || c == kZeroWidthJoiner) {
            keep = isVisible(previous) && next < text.size() &&
                   isVisible(QBString::codePointAt(text, next));
        } else if (isTag(c)) {
            keep = previous == kBlackFlag || (isTag(previous) && previous != kCancelTag);
        }
        if (keep) {
            previous = c;
        }
        return keep;
    });
}

QString QBVisibleText::withDirectionClosed(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(),
                     [](QChar c) { return isDirectionControl(c.unicode()); })) {
        return text;
    }
    // What is open, innermost last: true for an isolate, false for an embedding or override.
    QList<bool> open;
    QString closed;
    closed.reserve(text.size() + 2);
    const auto closeAll = [&] {
        while (!open.isEmpty()) {
            closed.append(
                QChar(open.takeLast() ? kPopDirectionalIsolate : kPopDirectionalFormatting));
        }
    };
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (endsLine(u)) {
            closeAll();
        } else if (u == kPopDirectionalFormatting) {
            // Closes an embedding, never across an isolate.
            if (!open.isEmpty() && !open.last()) {
                open.removeLast();
            }
        } else if (u == kPopDirectionalIsolate) {
            // Closes the innermost isolate and whatever was opened inside it.
            if (open.contains(true)) {
                while (!open.takeLast()) {
                }
            }
        } else if (isDirectionControl(u)) {
            open.append(u >= kFirstIsolate);
        }
        closed.append(ch);
    }
    closeAll();
    return closed.size() == text.size() ? text : closed;
}
