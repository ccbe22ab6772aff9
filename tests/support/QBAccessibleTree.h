#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

namespace QBTest {

// What a screen reader sees of a widget, walked in process through QAccessible: every shown
// control a person can reach (button, check box, field, list or table row, tab, menu item, ...)
// whose accessible name is empty, and any other node Tab lands on (a list, a pane) that has no
// name, each as the path of classes and roles that leads to it from the widget.
QStringList namelessControls(QWidget* root);

// What a screen reader cannot use under the widget: every shown, enabled button-like control
// (button, check box, menu item, tab, link) that offers no press, toggle or show-menu action,
// and every check (a check box, radio button or checkable button) that reports no checked
// state or a state other than its widget's; each as the path that leads to it, with the fault.
QStringList unusableControls(QWidget* root);

// Passes when the tree has no nameless control (namelessControls) and no unusable one
// (unusableControls); else fails listing them.
::testing::AssertionResult accessibleTreeIsUsable(QWidget* root);

// Presses the widget as a screen reader does, through the first of its accessible actions that
// presses, toggles or opens a menu; false when it offers none.
bool pressAccessibly(QWidget* widget);

// The whole accessible tree under the widget, one line per shown node (role, name, class): for
// reading a failure.
QString describeAccessibleTree(QWidget* root);

}  // namespace QBTest
