#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

// Text a peer or a server wrote, shown exactly as written. Qt reads the text of a label in its
// default format, of a message box's informative line and of every tooltip as rich text as soon
// as it looks like markup: a name or an error text could then show pictures read from this
// computer and links the desktop opens.
class QBPlainText {
public:
    QBPlainText() = delete;

    // A tooltip reading as the text does (null for an empty text).
    static QString toolTip(const QString& text);
    static void setToolTip(QWidget* widget, const QString& text);
    // The label shows its text as written, and opens no link.
    static void makePlain(QLabel* label);
    // The box's text and informative text as written, opening no link; after both are set.
    static void makePlain(QMessageBox* box);
};
