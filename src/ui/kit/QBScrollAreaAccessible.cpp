#include "ui/kit/QBScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>

namespace {

// Asked with each class name of the object's chain, most derived first: a scroll area with an
// interface of its own further down (item views, text edits) keeps it.
QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    // Our tables are lists of rows to a screen reader, as the rows are list items.
    if (className == QLatin1String("QBBaseTableView")) {
        return new QBScrollAreaAccessible(qobject_cast<QAbstractScrollArea*>(object),
                                          QAccessible::List);
    }
    if (className != QLatin1String("QScrollArea") &&
        className != QLatin1String("QAbstractScrollArea")) {
        return nullptr;
    }
    if (auto* area = qobject_cast<QAbstractScrollArea*>(object)) {
        return new QBScrollAreaAccessible(area);
    }
    return nullptr;
}

}  // namespace

QBScrollAreaAccessible::QBScrollAreaAccessible(QAbstractScrollArea* area, QAccessible::Role role)
    : QAccessibleWidget(area, role) {}

void QBScrollAreaAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    (void)installed;
}
