#pragma once

#include <QList>

class QWidget;

// Tab and Backtab in the order a person reads a window rather than the order its widgets were
// made or moved in: pane by pane, and within each widget its children row by row from the top,
// left to right within a row (children whose middles lie within the height of the first of a
// row stand in that row).
class QBTabOrder {
public:
    // The controls under `root` that Tab stops on, in reading order, hidden ones included (at
    // their last place) so that they stand where they belong when they show; widgets of other
    // windows (popovers, dialogs) are left out.
    static QList<QWidget*> stopsInReadingOrder(QWidget* root);

    // Chains the stops under `root` in reading order, one after another from where the first
    // stands in its window's chain.
    static void followReadingOrder(QWidget* root);
};
