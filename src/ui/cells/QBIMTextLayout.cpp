#include "ui/cells/QBIMTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

#include "ui/cells/QBIMUtility.h"

namespace {

const QString kEmojiScheme = QStringLiteral("qbemoji");

// Emoji images are sized by their format, so laying a text out never loads one; painting asks
// for each by name and gets the shared pixmap.
class EmojiDocument : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource && name.scheme() == kEmojiScheme) {
            return QBIMUtility::emojiDocumentResource(name.path());
        }
        return QTextDocument::loadResource(type, name);
    }
};

QTextImageFormat makeEmojiFormat(const QString& imageName) {
    QTextImageFormat format;
    format.setName(kEmojiScheme + QLatin1Char(':') + imageName);
    if (QBIMUtility::emojiPixmap(imageName).isNull()) {
        // A token whose image is missing keeps its place as an object of no size.
        format.setWidth(0);
        format.setHeight(0);
    } else {
        format.setWidth(QBIMUtility::kEmojiWidth);
        format.setHeight(QBIMUtility::kEmojiHeight);
        // Centred on the line rather than standing on the baseline, as the text around it is.
        format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    }
    return format;
}

// One format per image, made once: texts with many emoji insert the same few again and again.
const QTextImageFormat& emojiFormat(const QString& imageName) {
    static QHash<QString, QTextImageFormat> formats;
    auto found = formats.constFind(imageName);
    if (found == formats.constEnd()) {
        found = formats.insert(imageName, makeEmojiFormat(imageName));
    }
    return found.value();
}

QTextCursor selection(QTextDocument* document, qsizetype start, qsizetype length) {
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

std::unique_ptr<QTextDocument> QBIMTextLayout::document(const QBIMAttributedText& text,
                                                        double width) {
    std::unique_ptr<QTextDocument> document = std::make_unique<EmojiDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(text.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);

    // The block format first, so every paragraph the text makes takes it; then the text in as
    // few pieces as it has emoji. The text's own colour comes with the painting.
    QTextCursor cursor(document.get());
    QTextBlockFormat block;
    block.setLeftMargin(kLineFragmentPadding);
    block.setRightMargin(kLineFragmentPadding);
    if (text.lineSpacing > 0) {
        block.setLineHeight(text.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    cursor.setBlockFormat(block);
    // One document position per character: the texts' line breaks are single characters. Text
    // after an emoji is given the plain format, not the emoji's it would otherwise inherit.
    const QTextCharFormat plain;
    qsizetype copied = 0;
    for (const auto& emoji : text.emoji) {
        if (emoji.position < copied || emoji.position >= text.text.size()) {
            continue;
        }
        if (emoji.position > copied) {
            cursor.insertText(text.text.mid(copied, emoji.position - copied), plain);
        }
        cursor.insertImage(emojiFormat(emoji.imageName));
        copied = emoji.position + 1;
    }
    if (copied < text.text.size()) {
        cursor.insertText(copied == 0 ? text.text : text.text.mid(copied), plain);
    }

    for (const auto& link : text.links) {
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(link.url);
        if (text.linkColor.isValid()) {
            format.setForeground(text.linkColor);
        }
        format.setFontUnderline(true);
        selection(document.get(), link.start, link.length).mergeCharFormat(format);
    }
    for (const auto& run : text.colorRuns) {
        QTextCharFormat format;
        format.setForeground(run.color);
        selection(document.get(), run.start, run.length).mergeCharFormat(format);
    }
    document->setTextWidth(std::max(width, kMinimumWidth));
    return document;
}

QSizeF QBIMTextLayout::usedSize(QTextDocument& document) {
    if (document.isEmpty()) {
        return {0, 0};
    }
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    double height = document.size().height();
    const QTextBlock last = document.lastBlock();
    if (last != document.firstBlock() && last.length() <= 1) {
        // An empty last line (the text ends with a line break) takes its line and its spacing.
        height = layout->blockBoundingRect(last).top();
    }
    return {document.idealWidth(), std::max(0.0, height)};
}

QSizeF QBIMTextLayout::measure(const QBIMAttributedText& text, double width) {
    if (text.isEmpty()) {
        return {0, 0};
    }
    return usedSize(*document(text, width));
}

void QBIMTextLayout::paint(QPainter* painter, QTextDocument& document, const QPointF& origin,
                           const QColor& textColor) {
    painter->save();
    painter->translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), document.size());
    context.palette.setColor(QPalette::Text, textColor);
    document.documentLayout()->draw(painter, context);
    painter->restore();
}
