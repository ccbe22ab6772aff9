/*
 * Finds a text's height by laying it out in a temporary QTextDocument, formatted by
 * formatDocument, and taking the trailing line gap off the result.
 */
#include "ui/kit/QBRowLayoutModel.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#include "ui/kit/QBLabel.h"

QBRowLayoutModel QBRowLayoutModel::layoutModelWithContentModel(const QString& text, double fontSize,
                                                               double preferedWidth) {
    QTextDocument document;
    formatDocument(document, text, fontSize);
    // A width of 0 or less becomes 1, since a negative text width would turn wrapping off.
    document.setTextWidth(qMax(1.0, preferedWidth));
    QBRowLayoutModel model;
    model.setHeight(std::ceil(textHeight(document)));
    return model;
}

double QBRowLayoutModel::textHeight(const QTextDocument& document) {
    // A document 58.4 high gives 48.4, which the model stores as 49; the floor keeps the result
    // from going negative.
    return std::max(0.0, document.size().height() - kLineSpacing);
}

void QBRowLayoutModel::formatDocument(QTextDocument& document, const QString& text,
                                      double fontSize) {
    document.setDefaultFont(QBLabel::systemFont(fontSize));
    document.setDocumentMargin(0);
    document.setPlainText(text);
    QTextBlockFormat spacing;
    spacing.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);
}
