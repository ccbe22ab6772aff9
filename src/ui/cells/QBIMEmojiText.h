#pragma once

#include <QString>
#include <QTextFormat>
#include <QVariant>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;
class QUrl;

// Emoji in an editable text document: each known token is one inline image that keeps its
// token, so the text read back (to send, save or copy) has the tokens where the images stand.
// The images are drawn from the shared emoji pixmaps through the view's loadResource.
class QBIMEmojiText {
public:
    // The token an emoji image stands for ("[smile]").
    static constexpr int kEmojiTokenProperty = QTextFormat::UserProperty + 0x7211;
    static inline const QString kEmojiScheme = QStringLiteral("qbinputemoji");

    QBIMEmojiText() = delete;

    // Inserts text at the cursor in format; with withEmoji every known token whose image can be
    // drawn becomes an image, the others stay text (one pass: a failing image is not retried).
    static void insertText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format,
                           bool withEmoji);
    // One emoji image of that image name carrying token, in format's font.
    static void insertEmojiImage(QTextCursor& cursor, const QString& token,
                                 const QString& imageName, const QTextCharFormat& format);
    // The plain text of [start, end): emoji as their tokens, other images left out, U+200B
    // kept, lines joined by "\n".
    static QString textInRange(const QTextDocument* document, int start, int end);
    // The whole document's plain text, as textInRange.
    static QString text(const QTextDocument* document);
    // What a view's loadResource answers for an emoji image name; null for anything else.
    static QVariant emojiResource(int type, const QUrl& name);
};
