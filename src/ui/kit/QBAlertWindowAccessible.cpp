/*
 * Gives alert panels their own interface in Qt's accessibility: the factory answers for them alone
 * and returns null for other objects, which sends Qt on to its remaining factories.
 */
#include "ui/kit/QBAlertWindowAccessible.h"

#include "ui/kit/QBAlertWindow.h"

namespace {

QAccessibleInterface* alertWindowFactory(const QString&, QObject* object) {
    if (auto* panel = qobject_cast<QBAlertWindow*>(object)) {
        return new QBAlertWindowAccessible(panel);
    }
    return nullptr;
}

}  // namespace

QBAlertWindowAccessible::QBAlertWindowAccessible(QBAlertWindow* panel)
    : QAccessibleWidget(panel, QAccessible::Notification) {}

void QBAlertWindowAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(alertWindowFactory);
        return true;
    }();
    (void)installed;
}
