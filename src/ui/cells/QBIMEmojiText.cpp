/*
 * Writes text with emoji codes into a rich text document as inline images, and reads such a
 * document back as plain text. Each image carries its code as a format property, which is what
 * textInRange puts back in the image's place. The image's name is a URL in the emoji scheme, which
 * emojiResource resolves to the picture.
 */
#include "ui/cells/QBIMEmojiText.h"

#include <QRegularExpressionMatch>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>

#include "ui/cells/QBIMUtility.h"

void QBIMEmojiText::insertText(QTextCursor& cursor, const QString& text,
                               const QTextCharFormat& format, bool withEmoji) {
    if (!withEmoji) {
        cursor.insertText(text, format);
        return;
    }
    const auto& dict = QBIMUtility::quillBoxEmojiDict();
    // End of the text already written. With a code at 2 to 5 in seven characters, 0 to 2 is
    // inserted, then the image, then 5 to 7 after the loop.
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : QBIMUtility::fetchEmojiResultWithText(text)) {
        const QString token = match.captured();
        const auto image = dict.constFind(token);
        // A code without a usable picture is passed over without moving the mark, so it goes out
        // as ordinary text with the next piece.
        if (image == dict.constEnd() || QBIMUtility::emojiPixmap(image.value()).isNull()) {
            continue;
        }
        if (match.capturedStart() > copied) {
            cursor.insertText(text.mid(copied, match.capturedStart() - copied), format);
        }
        insertEmojiImage(cursor, token, image.value(), format);
        copied = match.capturedEnd();
    }
    if (copied < text.size()) {
        cursor.insertText(text.mid(copied), format);
    }
}

void QBIMEmojiText::insertEmojiImage(QTextCursor& cursor, const QString& token,
                                     const QString& imageName, const QTextCharFormat& format) {
    QTextImageFormat image;
    // Merged before the image's own values are set, because merging overwrites properties that
    // both formats hold.
    image.merge(format);
    image.setName(kEmojiScheme + QLatin1Char(':') + imageName);
    image.setWidth(QBIMUtility::kEmojiWidth);
    image.setHeight(QBIMUtility::kEmojiHeight);
    image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    image.setProperty(kEmojiTokenProperty, token);
    cursor.insertImage(image);
}

QString QBIMEmojiText::textInRange(const QTextDocument* document, int start, int end) {
    QString text;
    if (document == nullptr || start >= end) {
        return text;
    }
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // Blocks that begin after the start of the range are preceded by a line break. For blocks
        // "ab" and "cd", the range 0 to 5 gives both with a break between them, and 3 to 5 gives
        // "cd" alone.
        if (block.position() > start) {
            text.append(QLatin1Char('\n'));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The part of the fragment inside the range, in document positions: a fragment at 4 of
            // length 6 and a range of 6 to 20 give 6 to 10.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            // An image takes one position, so the length of the overlap is the number of codes to
            // give back.
            if (format.isImageFormat()) {
                // One fragment may hold several images of one format.
                text.append(format.stringProperty(kEmojiTokenProperty).repeated(to - from));
                continue;
            }
            QString part = fragment.text().mid(from - fragment.position(), to - from);
            part.remove(QChar::ObjectReplacementCharacter);
            // A soft break within a block reads as a newline, just like the end of a block.
            part.replace(QChar::LineSeparator, QLatin1Char('\n'));
            part.replace(QChar::Nbsp, QLatin1Char(' '));
            text.append(part);
        }
    }
    return text;
}

QString QBIMEmojiText::text(const QTextDocument* document) {
    // Up to the end of the last block, so a trailing empty line is kept.
    return document != nullptr ? textInRange(document, 0, document->characterCount()) : QString();
}

QVariant QBIMEmojiText::emojiResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource && name.scheme() == kEmojiScheme) {
        return QBIMUtility::emojiDocumentResource(name.path());
    }
    // Other resource types and schemes get an invalid variant.
    return {};
}
