#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

namespace QBTest {

// What a screen reader sees of a widget, walked in process through QAccessible: every shown
// control a person can reach (button, check box, field, list or table row, tab, menu item, ...)
// whose accessible name is empty, each as the path of classes and roles that leads to it from
// the widget.
QStringList namelessControls(QWidget* root);

// Passes when namelessControls(root) is empty; else fails listing them.
::testing::AssertionResult accessibleTreeIsNamed(QWidget* root);

// The whole accessible tree under the widget, one line per shown node (role, name, class): for
// reading a failure.
QString describeAccessibleTree(QWidget* root);

}  // namespace QBTest
