#pragma once

#include <QAccessibleWidget>

class QBAlertWindow;

// What a screen reader sees of a transient alert's panel: a notification named with the alert's
// text. Orca reads a notification when it comes on screen (AT-SPI carries Qt's ObjectShow as
// "object:state-changed:showing"), which a plain panel without a name never gets.
class QBAlertWindowAccessible : public QAccessibleWidget {
public:
    explicit QBAlertWindowAccessible(QBAlertWindow* panel);

    // Makes alert panels answer with this interface; any number of calls install it once.
    static void install();
};
