#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A one-line, read-only label. Text is always plain (never rich text, whoever wrote it), kept on
// one line and cut with an ellipsis at the end when it does not fit. It shows at most the first
// kMaxShownCharacters of a text (a line wider than any screen), however long the text given. Font
// and text colour stay the platform's until a page sets them; no background is drawn until
// setIsDrawsBackground.
class QBLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxShownCharacters = 2000;

    explicit QBLabel(QWidget* parent = nullptr);

    // Shows the text, or nothing when it is blank (null, empty or white space); text() returns
    // what was given. Hides QLabel::setText: both keep the shown text plain.
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // What the label shows (the given text, or empty for a blank one; the start of a text too
    // long for any line), before cutting it to the width.
    QString shownText() const { return QLabel::text(); }
    // What fits in the current width: the shown text with an ellipsis where it is cut.
    QString displayedText() const;
    // Where a text too long is cut: at the end unless set (file names keep their ending).
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }

    // The system font at that size in points; fontSize() is 0 until set.
    void setFontSize(double size);
    // The system font at that size in points (its own size for 0 or less).
    static QFont systemFont(double size);
    double fontSize() const { return m_fontSize; }

    void setTextColor(const QColor& color);

    void setIsDrawsBackground(bool draws);
    bool isDrawsBackground() const { return m_isDrawsBackground; }
    // Seen only while the background is drawn.
    void setBgColor(const QColor& color);
    const QColor& bgColor() const { return m_bgColor; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void QBLabel_commonInit();
    QString oneLine() const;

    QString m_text;
    double m_fontSize = 0;
    bool m_isDrawsBackground = false;
    QColor m_bgColor = Qt::transparent;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
