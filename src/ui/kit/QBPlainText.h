#pragma once

#include <QString>

#include "foundation/QBBoundedText.h"

class QLabel;
class QMessageBox;
class QWidget;

// Text a peer or a server wrote, shown exactly as written. Qt reads the text of a label in its
// default format, of a message box's informative line and of every tooltip as rich text as soon
// as it looks like markup: a name or an error text could then show pictures read from this
// computer and links the desktop opens. A sheet, an alert or a tooltip also shows only the start
// of such a text: a megabyte of it would take seconds to lay out and make a box taller than any
// screen, its buttons out of reach.
class QBPlainText {
public:
    // Enough for any error, reason or file name a person reads in a box: about fifteen wrapped
    // lines of a message box.
    static constexpr qsizetype kMaxShownCharacters = 1000;
    static constexpr qsizetype kMaxShownLines = 20;
    // A word longer than this (a token, a path, a run of one letter) may break after every so
    // many characters: unbroken, it would widen the box past the screen and lose its end there.
    static constexpr qsizetype kLongestUnbrokenRun = 60;
    // The longest text shown: the bound, its ellipsis and the breaks put into long words.
    static constexpr qsizetype kMaxShownLength =
        kMaxShownCharacters + kMaxShownCharacters / kLongestUnbrokenRun + 1;

    QBPlainText() = delete;

    // What a sheet, an alert or a tooltip shows of the text: the text itself when within the
    // bound, else its start and an ellipsis, without hidden characters but its lines (as
    // QBVisibleText::withoutHidden); a zero-width space lets a long word break.
    static QString shown(const QString& text);
    static QBBoundedText::Limits shownLimits();

    // A tooltip reading as the shown text does (null for an empty text).
    static QString toolTip(const QString& text);
    static void setToolTip(QWidget* widget, const QString& text);
    // The label shows its text as written, and opens no link.
    static void makePlain(QLabel* label);
    // The box's text and informative text as written, opening no link; after both are set.
    static void makePlain(QMessageBox* box);
};
