#include "ui/cells/QBIMTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "ui/cells/QBIMUtility.h"

namespace {

const QString kEmojiScheme = QStringLiteral("qbemoji:");

const QBIMAttributedText::Link* linkAt(const QBIMAttributedText& text, qsizetype position) {
    for (const auto& link : text.links) {
        if (position >= link.start && position < link.start + link.length) {
            return &link;
        }
    }
    return nullptr;
}

const QBIMAttributedText::ColorRun* colorRunAt(const QBIMAttributedText& text,
                                               qsizetype position) {
    for (const auto& run : text.colorRuns) {
        if (position >= run.start && position < run.start + run.length) {
            return &run;
        }
    }
    return nullptr;
}

QTextCharFormat formatAt(const QBIMAttributedText& text, const QTextCharFormat& base,
                         qsizetype position) {
    QTextCharFormat format = base;
    if (const auto* link = linkAt(text, position)) {
        format.setAnchor(true);
        format.setAnchorHref(link->url);
        if (text.linkColor.isValid()) {
            format.setForeground(text.linkColor);
        }
        format.setFontUnderline(true);
    }
    if (const auto* run = colorRunAt(text, position)) {
        format.setForeground(run->color);
    }
    return format;
}

void insertEmoji(QTextDocument* document, QTextCursor& cursor, const QString& imageName,
                 const QTextCharFormat& around) {
    const QPixmap image = QBIMUtility::emojiPixmap(imageName);
    QTextImageFormat format;
    format.merge(around);
    format.setName(kEmojiScheme + imageName);
    if (image.isNull()) {
        // A token whose image is missing keeps its place as an object of no size.
        format.setWidth(0);
        format.setHeight(0);
        QPixmap blank(1, 1);
        blank.fill(Qt::transparent);
        document->addResource(QTextDocument::ImageResource, QUrl(format.name()), blank);
    } else {
        format.setWidth(QBIMUtility::kEmojiWidth);
        format.setHeight(QBIMUtility::kEmojiHeight);
        // Centred on the line rather than standing on the baseline, as the text around it is.
        format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        document->addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
    }
    cursor.insertImage(format);
}

}  // namespace

std::unique_ptr<QTextDocument> QBIMTextLayout::document(const QBIMAttributedText& text,
                                                        double width) {
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(text.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);

    QTextCursor cursor(document.get());
    QTextBlockFormat block;
    block.setLeftMargin(kLineFragmentPadding);
    block.setRightMargin(kLineFragmentPadding);
    if (text.lineSpacing > 0) {
        block.setLineHeight(text.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    cursor.setBlockFormat(block);
    QTextCharFormat base;
    base.setFont(text.font);
    if (text.color.isValid()) {
        base.setForeground(text.color);
    }

    // Runs change only at these places; each piece between two of them is inserted in one go.
    const qsizetype length = text.text.size();
    std::vector<qsizetype> cuts{0, length};
    for (const auto& emoji : text.emoji) {
        cuts.push_back(emoji.position);
        cuts.push_back(emoji.position + 1);
    }
    for (const auto& link : text.links) {
        cuts.push_back(link.start);
        cuts.push_back(link.start + link.length);
    }
    for (const auto& run : text.colorRuns) {
        cuts.push_back(run.start);
        cuts.push_back(run.start + run.length);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    auto emoji = text.emoji.cbegin();
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const qsizetype start = std::clamp<qsizetype>(cuts[i], 0, length);
        const qsizetype end = std::clamp<qsizetype>(cuts[i + 1], 0, length);
        if (end <= start) {
            continue;
        }
        const QTextCharFormat format = formatAt(text, base, start);
        while (emoji != text.emoji.cend() && emoji->position < start) {
            ++emoji;
        }
        if (emoji != text.emoji.cend() && emoji->position == start) {
            insertEmoji(document.get(), cursor, emoji->imageName, format);
            if (end > start + 1) {
                cursor.insertText(text.text.mid(start + 1, end - start - 1), format);
            }
            continue;
        }
        cursor.insertText(text.text.mid(start, end - start), format);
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

void QBIMTextLayout::paint(QPainter* painter, QTextDocument& document, const QPointF& origin) {
    painter->save();
    painter->translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), document.size());
    document.documentLayout()->draw(painter, context);
    painter->restore();
}
