#pragma once

#include <QList>
#include <QPixmap>
#include <QString>

#include "ui/kit/QBLabel.h"

// A one-line label that draws the emoji list's tokens as their pictures, as the chat does, each
// as high as a line of the label's font; unknown bracketed names stay text. Everything else is
// QBLabel's: plain text, cut with an ellipsis where the width ends. Used where a list shows the
// start of a message (the conversation list's last message).
class QBEmojiLineLabel : public QBLabel {
    Q_OBJECT

public:
    explicit QBEmojiLineLabel(QWidget* parent = nullptr);

    // The tokens drawn as pictures in the current width, in order.
    QStringList drawnEmoji() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A run of text, or one emoji (its picture set).
    struct Piece {
        QString text;
        QPixmap image;
        int width = 0;
    };
    // A piece as drawn, at its left edge; the last of a cut line shows its text's start and
    // an ellipsis.
    struct Placed {
        Piece piece;
        int left = 0;
    };

    // The shown text on one line, as QBLabel draws it: line breaks become spaces.
    QString line() const;
    QRect textArea() const;
    QList<Piece> pieces() const;
    QList<Placed> placed() const;
    QSize emojiSize() const;
};
