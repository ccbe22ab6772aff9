#pragma once

#include <QAccessibleWidget>

class QAbstractScrollArea;

// What a screen reader sees of a scroll area: its child widgets (the viewport, the scroll bars'
// holders), looked up by index with a bounds check. Qt's own interface for scroll areas reads
// past the end of its child list when a screen reader asks for a child that went away since it
// counted them (an overlay scroll bar hiding), and the client crashes. Our tables of rows answer
// as lists.
class QBScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit QBScrollAreaAccessible(QAbstractScrollArea* area,
                                    QAccessible::Role role = QAccessible::Client);

    // Makes scroll areas answer with this interface; any number of calls install it once.
    static void install();
};
