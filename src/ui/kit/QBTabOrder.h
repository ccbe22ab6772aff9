#pragma once

#include <QList>

class QWidget;

// Tab and Backtab in the order a person reads a window rather than the order its widgets were
// made or moved in: within each widget its children from the top down, left to right where
// they stand side by side (a child beside another, overlapping its height and not its width,
// comes after it when it lies to its right; otherwise the higher comes first, and a child
// spanning others, a band or a background, comes before what stands on it).
class QBTabOrder {
public:
    // The controls under `root` that Tab stops on, in reading order. Hidden ones are left out
    // (they take their place when they show, which orders the window again), so are rows parked
    // outside their list and widgets of other windows (popovers, dialogs).
    static QList<QWidget*> stopsInReadingOrder(QWidget* root);
    // The first enabled stop as `root` reads (`root` itself when it is the only one), where the
    // keys go when a page, bar or card takes them; null when it has none.
    static QWidget* firstStop(QWidget* root);

    // Chains the stops under `root` in reading order, one after another from where the first
    // stands in its window's chain.
    static void followReadingOrder(QWidget* root);

    // Keeps the stops under `root` in reading order from now on: ordered again when a control
    // under it is added, shown, hidden or moved, not on each key. Once per root; a root under
    // another kept root leaves the ordering to that one.
    static void keepInReadingOrder(QWidget* root);
};
