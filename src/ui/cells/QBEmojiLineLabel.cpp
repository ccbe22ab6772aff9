/*
 * Lays the label's text out as a row of text runs and emoji pictures and paints it. The text goes
 * through line(), then pieces(), which splits and measures it, then placed(), which gives each
 * piece its left edge and cuts the row to the width. Painting and drawnEmoji() both read placed(),
 * while sizeHint() needs only the widths of the pieces. No layout is kept between calls, so each
 * one works from the current text, font and size.
 */
#include "ui/cells/QBEmojiLineLabel.h"

#include <QPainter>
#include <QStyle>

#include <cmath>

#include "ui/cells/QBIMUtility.h"

namespace {
const QString kEllipsis = QStringLiteral("…");
}

QBEmojiLineLabel::QBEmojiLineLabel(QWidget* parent) : QBLabel(parent) {}

// Breaks are replaced one for one, so the length stays the same: "\r\n" becomes two spaces.
QString QBEmojiLineLabel::line() const {
    QString shown = shownText();
    for (QChar& c : shown) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return shown;
}

QRect QBEmojiLineLabel::textArea() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QSize QBEmojiLineLabel::emojiSize() const {
    // The chat's proportions, at the height of a line.
    const int height = fontMetrics().height();
    return {static_cast<int>(
                std::lround(height * QBIMUtility::kEmojiWidth / QBIMUtility::kEmojiHeight)),
            height};
}

QList<QBEmojiLineLabel::Piece> QBEmojiLineLabel::pieces() const {
    const QString text = line();
    QList<Piece> result;
    const QFontMetrics metrics = fontMetrics();
    const auto addText = [&](const QString& text) {
        if (!text.isEmpty()) {
            result.append({text, QPixmap(), metrics.horizontalAdvance(text)});
        }
    };
    const auto& dict = QBIMUtility::quillBoxEmojiDict();
    qsizetype from = 0;
    if (!dict.isEmpty() && text.contains(QLatin1Char('['))) {
        const int emojiWidth = emojiSize().width();
        for (const QRegularExpressionMatch& match : QBIMUtility::fetchEmojiResultWithText(text)) {
            const QPixmap image = QBIMUtility::emojiPixmap(dict.value(match.captured()));
            if (image.isNull()) {
                // Leaving from where it is keeps the token in the surrounding text. For "hi
                // [x][y]" with a picture only for [y], from is still 0 at [y]: the run "hi [x]" is
                // added, then the picture, and from becomes 9.
                continue;
            }
            addText(text.mid(from, match.capturedStart() - from));
            result.append({match.captured(), image, emojiWidth});
            from = match.capturedEnd();
        }
    }
    addText(text.mid(from));
    return result;
}

QList<QBEmojiLineLabel::Placed> QBEmojiLineLabel::placed() const {
    const QList<Piece> all = pieces();
    const QRect area = textArea();
    int total = 0;
    for (const Piece& piece : all) {
        total += piece.width;
    }
    QList<Placed> result;
    if (total <= area.width()) {
        // In a right-to-left layout this swaps left and right unless the alignment is absolute. A
        // cut line, further down, starts at the left edge whatever the alignment.
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        int left = area.left();
        if (align & Qt::AlignRight) {
            left += area.width() - total;
        } else if (align & Qt::AlignHCenter) {
            left += (area.width() - total) / 2;
        }
        for (const Piece& piece : all) {
            result.append({piece, left});
            left += piece.width;
        }
        return result;
    }
    // Cut at the end: whole pieces while they leave room for the ellipsis, then the start of a
    // text that does not fit, or the ellipsis alone.
    const QFontMetrics metrics = fontMetrics();
    // With an area 100 wide and an ellipsis of 10, room is 90. Of pieces 60, 20 and 40 wide, the
    // first two end at 80 and stay whole; the third would end at 120, so it is cut to the 20 that
    // remain.
    const int room = area.width() - metrics.horizontalAdvance(kEllipsis);
    int left = area.left();
    for (const Piece& piece : all) {
        if (left + piece.width - area.left() <= room) {
            result.append({piece, left});
            left += piece.width;
            continue;
        }
        Piece cut;
        // QRect::right() is left + width - 1, hence the + 1. A cut emoji becomes text without a
        // picture, so drawnEmoji() does not list it.
        cut.text = piece.image.isNull()
                       ? metrics.elidedText(piece.text, Qt::ElideRight, area.right() + 1 - left)
                       : kEllipsis;
        cut.width = metrics.horizontalAdvance(cut.text);
        result.append({cut, left});
        break;
    }
    return result;
}

QStringList QBEmojiLineLabel::drawnEmoji() const {
    QStringList tokens;
    for (const Placed& place : placed()) {
        if (!place.piece.image.isNull()) {
            tokens.append(place.piece.text);
        }
    }
    return tokens;
}

QSize QBEmojiLineLabel::sizeHint() const {
    QSize hint = QBLabel::sizeHint();
    int width = 0;
    for (const Piece& piece : pieces()) {
        width += piece.width;
    }
    // Adds back the margin and frame that textArea() leaves out.
    hint.setWidth(width + 2 * margin() + 2 * frameWidth());
    return hint;
}

void QBEmojiLineLabel::paintEvent(QPaintEvent* event) {
    if (QBIMUtility::fetchAllEmojiNamesWithText(line()).isEmpty()) {
        QBLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The base class's painting does not run on this path, so the frame is drawn here.
    drawFrame(&painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = textArea();
    const QFontMetrics metrics = fontMetrics();
    const int lineTop = area.top() + (area.height() - metrics.height()) / 2;
    const QSize emoji = emojiSize();
    for (const Placed& place : placed()) {
        if (!place.piece.image.isNull()) {
            painter.drawPixmap(QRect(QPoint(place.left, lineTop), emoji), place.piece.image);
        } else {
            // drawText takes the baseline where drawPixmap takes the top edge, so text is moved
            // down by the ascent.
            painter.drawText(QPoint(place.left, lineTop + metrics.ascent()), place.piece.text);
        }
    }
}
