#pragma once

#include <QString>

class QTextDocument;

// The height of a detail row's text: set in the system font of a size with 10 points between
// lines, laid out at a width. The cells show their text through formatDocument, so what is
// measured here is what they paint.
class QBRowLayoutModel {
public:
    static constexpr double kLineSpacing = 10;

    static QBRowLayoutModel layoutModelWithContentModel(const QString& text, double fontSize,
                                                        double preferedWidth);

    // Whole points, rounded up.
    double height() const { return m_height; }
    void setHeight(double height) { m_height = height; }

    // How high the document's lines are: Qt puts the line spacing under every line, the last
    // one too, where it is only room between lines.
    static double textHeight(const QTextDocument& document);

    // Puts the text into the document as a detail row shows it: plain text, the font, the line
    // spacing on every paragraph, no margin.
    static void formatDocument(QTextDocument& document, const QString& text, double fontSize);

private:
    double m_height = 0;
};
