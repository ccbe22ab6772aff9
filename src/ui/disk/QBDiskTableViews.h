#pragma once

#include "ui/kit/QBBaseTableView.h"

// A spare row or cell view of that class from the table, or a new one given the class's
// identifier, for the disk module's two lists.
template <typename View>
View* QBDiskDequeueView(QBBaseTableView* tableView) {
    auto* view = tableView->makeView<View>(View::identifier());
    if (!view) {
        view = new View();
        QBBaseTableView::setViewIdentifier(view, View::identifier());
    }
    return view;
}
