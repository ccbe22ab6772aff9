#pragma once

#include <QPointF>
#include <QSizeF>

#include <memory>

#include "ui/cells/QBIMAttributedText.h"

class QPainter;
class QTextDocument;

// The one text layout of message rows: a layout model measures a message's text with it and the
// row paints the same text with it, so the height a row is given is the height its text takes,
// for every font, width and mix of emoji. A fresh document per text is cheaper than reusing one.
//
// The text is laid out with no document margin, a padding of kLineFragmentPadding at both ends
// of each line, the text's line spacing after each line, emoji as 25 x 22 images on the
// baseline, and wrapping at word boundaries (or anywhere inside a word longer than a line).
class QBIMTextLayout {
public:
    static constexpr double kLineFragmentPadding = 5;
    // Narrower containers are laid out at this width: room for the padding and one emoji.
    static constexpr double kMinimumWidth = 2 * kLineFragmentPadding + 25;

    QBIMTextLayout() = delete;

    // The text laid out in a container of that width (points). Main thread only: emoji images
    // are pixmaps.
    static std::unique_ptr<QTextDocument> document(const QBIMAttributedText& text, double width);
    // The used size of a laid-out document: the widest line with its padding, and the height of
    // all lines less an empty trailing line; 0 x 0 for an empty text.
    static QSizeF usedSize(QTextDocument& document);
    static QSizeF measure(const QBIMAttributedText& text, double width);
    // Paints the document with its top-left corner at the origin, its text in the colour
    // (runs of their own colour keep it).
    static void paint(QPainter* painter, QTextDocument& document, const QPointF& origin,
                      const QColor& textColor);
};
