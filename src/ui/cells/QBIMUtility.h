#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

#include "foundation/QBBoundedText.h"
#include "ui/cells/QBIMAttributedText.h"

// Emoji in message text: a token, a name in square brackets, stands for an image when the
// emoji list ("QBIMEmoji", token -> image name) knows it. Rows, the input and the notice window
// draw known tokens as 25 x 22-point images; unknown bracketed names stay text.
class QBIMUtility {
public:
    static inline const QString kEmojiListPath = QStringLiteral(":/emoji/QBIMEmoji.json");
    // The picker's list ("QBIMChatEmoji"): image name -> token.
    static inline const QString kChatEmojiListPath = QStringLiteral(":/emoji/QBIMChatEmoji.json");
    static constexpr double kEmojiWidth = 25;
    static constexpr double kEmojiHeight = 22;

    QBIMUtility() = delete;

    // Every "[name]" of ASCII letters, digits or CJK ideographs (U+4E00 to U+9FA5), in order.
    static QList<QRegularExpressionMatch> fetchEmojiResultWithText(const QString& text);
    // The tokens of the text that the emoji list knows, in order, repeats included.
    static QStringList fetchAllEmojiNamesWithText(const QString& text);
    // A text of one emoji image for a token (an object of no size when its image is missing);
    // the image drawn at 25 x 22 goes to image when asked.
    static QBIMAttributedText fetchImageAttributStringWithEmojiName(const QString& token,
                                                                    QPixmap* image = nullptr);
    // Token -> image name, read once from the resources; empty when the list cannot be read.
    static const QHash<QString, QString>& quillBoxEmojiDict();
    // Image name -> token for the picker's emoji, read once; empty when it cannot be read.
    static const QHash<QString, QString>& chatEmojiDict();

    // The image of that name at 25 x 22 points for the sharpest screen; null when missing.
    static QPixmap emojiPixmap(const QString& imageName);
    // What a text document showing emoji loads for one: the image, else a transparent pixel
    // (never the document's broken-picture mark).
    static QPixmap emojiDocumentResource(const QString& imageName);
    // A text as rows lay it out: object characters a peer typed become U+FFFD (only emoji are
    // objects in a row's text) and every line break is one "\n".
    static QString plainText(const QString& text);
    // The limits of a row's text: the emoji list's tokens count as emoji (each is an image).
    static QBBoundedText::Limits rowTextLimits();
    // The plain text with every known token made an image, in the font and colour given.
    static QBIMAttributedText attributedTextWithEmoji(const QString& text, const QFont& font,
                                                      const QColor& color, double lineSpacing);
    // The same, for at most the start of the text that a row may lay out (rowTextLimits); a
    // text cut there keeps the whole as its wholeText.
    static QBIMAttributedText boundedTextWithEmoji(const QString& text, const QFont& font,
                                                   const QColor& color, double lineSpacing);
};
