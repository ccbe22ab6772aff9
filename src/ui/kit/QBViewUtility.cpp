/*
 * Keeps a table from names to builder functions and runs a builder each time its view is asked
 * for. Registering only stores the function; loadViewWithNibName calls it, picks the first widget
 * out of the result and disposes of the other parentless objects.
 */
#include "ui/kit/QBViewUtility.h"

#include <QHash>
#include <QWidget>

#include <utility>

namespace {

QHash<QString, QBViewUtility::Description>& descriptions() {
    // Built on first call, so a registration made from a static initialiser elsewhere still finds
    // a constructed table.
    static QHash<QString, QBViewUtility::Description> table;
    return table;
}

}  // namespace

void QBViewUtility::registerNib(const QString& name, Description description) {
    if (description) {
        descriptions().insert(name, std::move(description));
    } else {
        descriptions().remove(name);
    }
}

bool QBViewUtility::hasNib(const QString& name) {
    return descriptions().contains(name);
}

QWidget* QBViewUtility::loadViewWithNibName(const QString& name) {
    const auto it = descriptions().constFind(name);
    if (it == descriptions().constEnd()) {
        return nullptr;
    }
    const QList<QObject*> objects = (*it)();
    QWidget* view = nullptr;
    for (QObject* object : objects) {
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            view = widget;
            break;
        }
    }
    if (view != nullptr) {
        // The caller owns the view alone, whatever else goes.
        view->setParent(nullptr);
    }
    for (QObject* object : objects) {
        if (object != nullptr && object != view && object->parent() == nullptr) {
            delete object;
        }
    }
    return view;
}
