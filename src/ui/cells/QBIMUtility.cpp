/*
 * Turns bracketed tokens in message text into image objects and supplies the pictures drawn for
 * them. One pattern finds candidates and the token list read from the resources decides which of
 * them count; the others stay as typed. attributedTextWithEmoji normalises the text first, then
 * puts one attachment character in place of each known token, and boundedTextWithEmoji runs it on
 * a text already cut to the row limits. The lists and the drawn pictures are kept in
 * function-local statics, filled on first use.
 */
#include "ui/cells/QBIMUtility.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSize>

#include "foundation/QBLog.h"
#include "foundation/QBVisibleText.h"
#include "ui/kit/QBImageResource.h"

namespace {

// Compiled once and shared. A space or a nested bracket ends a candidate: "[a b]" and "[]" never
// match, and in "[[ok]" the match starts at the second bracket.
const QRegularExpression& emojiPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\[[a-zA-Z0-9\\x{4e00}-\\x{9fa5}]+\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QHash<QString, QString> readEmojiList(const QString& path) {
    QHash<QString, QString> dict;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QB_LOG_ERROR("ui", "The emoji list cannot be read");
        return dict;
    }
    // Contents that are not a JSON object give an empty object here, so the result is empty as for
    // a missing file, but without the log line. Entries whose value is not a string are dropped.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            dict.insert(it.key(), it.value().toString());
        }
    }
    return dict;
}

}  // namespace

QString QBIMUtility::plainText(const QString& text) {
    QString plain = text;
    plain.replace(QBIMAttributedText::kAttachmentCharacter, QChar(QChar::ReplacementCharacter));
    // Pairs go before lone returns; the other way round "a\r\nb" would end up with two line
    // breaks.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return plain;
}

// Candidates by shape alone: the emoji list is not consulted, so callers may get names that have
// no image.
QList<QRegularExpressionMatch> QBIMUtility::fetchEmojiResultWithText(const QString& text) {
    QList<QRegularExpressionMatch> matches;
    auto it = emojiPattern().globalMatch(text);
    while (it.hasNext()) {
        matches.append(it.next());
    }
    return matches;
}

QStringList QBIMUtility::fetchAllEmojiNamesWithText(const QString& text) {
    QStringList names;
    const auto& dict = quillBoxEmojiDict();
    auto it = emojiPattern().globalMatch(text);
    while (it.hasNext()) {
        const QString token = it.next().captured();
        if (dict.contains(token)) {
            names.append(token);
        }
    }
    return names;
}

QBIMAttributedText QBIMUtility::fetchImageAttributStringWithEmojiName(const QString& token,
                                                                      QPixmap* image) {
    // An unknown token gives an empty name, for which emojiPixmap returns null. The text still
    // gets its one object, and the caller's pixmap is left untouched.
    const QString imageName = quillBoxEmojiDict().value(token);
    const QPixmap pixmap = emojiPixmap(imageName);
    if (image != nullptr && !pixmap.isNull()) {
        *image = pixmap;
    }
    QBIMAttributedText text;
    text.text = QString(QBIMAttributedText::kAttachmentCharacter);
    text.emoji.append({0, imageName, token});
    return text;
}

const QHash<QString, QString>& QBIMUtility::quillBoxEmojiDict() {
    // Read on the first call only. A failed read is kept too, so the list then stays empty for the
    // rest of the run.
    static const QHash<QString, QString> dict = readEmojiList(kEmojiListPath);
    return dict;
}

const QHash<QString, QString>& QBIMUtility::chatEmojiDict() {
    static const QHash<QString, QString> dict = readEmojiList(kChatEmojiListPath);
    return dict;
}

QPixmap QBIMUtility::emojiDocumentResource(const QString& imageName) {
    QPixmap image = emojiPixmap(imageName);
    if (image.isNull()) {
        image = QPixmap(1, 1);
        // A new pixmap's contents are undefined until filled.
        image.fill(Qt::transparent);
    }
    return image;
}

QPixmap QBIMUtility::emojiPixmap(const QString& imageName) {
    if (imageName.isEmpty()) {
        return {};
    }
    // Asked for every emoji of every text measured: drawn once per name and kept (76 small
    // pictures at most).
    static QHash<QString, QPixmap> drawn;
    auto found = drawn.constFind(imageName);
    if (found == drawn.constEnd()) {
        // A null result is kept as well, so a missing image is looked up once and not again for
        // each text.
        found = drawn.insert(imageName,
                             QBImageResource::pixmap(imageName, QSize(kEmojiWidth, kEmojiHeight)));
    }
    return found.value();
}

QBIMAttributedText QBIMUtility::attributedTextWithEmoji(const QString& text, const QFont& font,
                                                        const QColor& color, double lineSpacing) {
    QBIMAttributedText result;
    result.font = font;
    result.color = color;
    result.lineSpacing = lineSpacing;
    QString plain = plainText(text);
    const auto& dict = quillBoxEmojiDict();
    // Without a bracket there can be no token, so the pattern is not run; the normalised text is
    // returned, not the one passed in.
    if (dict.isEmpty() || !plain.contains(QLatin1Char('['))) {
        result.text = plain;
        return result;
    }
    result.text.reserve(plain.size());
    // How far plain has been dealt with. Offsets of the matches refer to plain, while emoji
    // positions refer to the shorter result.text.
    qsizetype copied = 0;
    auto it = emojiPattern().globalMatch(plain);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString token = match.captured();
        const auto image = dict.constFind(token);
        if (image == dict.constEnd()) {
            // Leaving copied where it is keeps the unknown name: it goes out with the next piece
            // or the tail.
            continue;
        }
        result.text.append(QStringView(plain).mid(copied, match.capturedStart() - copied));
        // The position is taken before the attachment character is appended, so it points at that
        // character. With "[ok]" known, "Hi [ok]!" appends "Hi ", records position 3, appends the
        // object, moves copied to 7 and ends with "!": five characters. Positions come out
        // ascending, which QBIMTextLayout::document relies on, as it skips any emoji before what
        // it has already copied.
        result.emoji.append({result.text.size(), image.value(), token});
        result.text.append(QBIMAttributedText::kAttachmentCharacter);
        copied = match.capturedEnd();
    }
    result.text.append(QStringView(plain).mid(copied));
    return result;
}

QBBoundedText::Limits QBIMUtility::rowTextLimits() {
    QBBoundedText::Limits limits;
    limits.isEmojiToken = [](QStringView token) {
        return quillBoxEmojiDict().contains(token.toString());
    };
    return limits;
}

QBIMAttributedText QBIMUtility::boundedTextWithEmoji(const QString& text, const QFont& font,
                                                     const QColor& color, double lineSpacing) {
    // The text's own direction controls stay in its bubble, closed at each line's end and
    // before the ellipsis: nothing after them is turned round.
    const qsizetype kept = QBBoundedText::keptLength(text, rowTextLimits());
    // The limit is measured on the text as given, before line breaks are normalised and tokens
    // replaced. A text that fits leaves wholeText unset.
    if (kept >= text.size()) {
        return attributedTextWithEmoji(QBVisibleText::withDirectionClosed(text), font, color,
                                       lineSpacing);
    }
    QBIMAttributedText shown = attributedTextWithEmoji(
        QBVisibleText::withDirectionClosed(text.left(kept)) + QBBoundedText::kEllipsis, font, color,
        lineSpacing);
    // The raw text, with neither the closing of directions nor the normalising applied.
    shown.wholeText = text;
    return shown;
}
