/*
 * Ordinary buttons become page tabs through two dynamic properties kept on the button itself, so
 * the marks outlast any accessible interface made for it. The factory reads the first to decide
 * whether to answer, and the state reads the second on each query. Mark a button as a tab first,
 * then move the current mark as pages change.
 */
#include "ui/kit/QBPageTabAccessible.h"

#include <QAbstractButton>

namespace {

// Set on the buttons that are page tabs, and on the current one.
constexpr char kPageTabProperty[] = "qbPageTab";
constexpr char kCurrentProperty[] = "qbPageTabCurrent";

QAccessibleInterface* pageTabFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button != nullptr && button->property(kPageTabProperty).toBool()) {
        return new QBPageTabAccessible(button);
    }
    return nullptr;
}

}  // namespace

QBPageTabAccessible::QBPageTabAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::PageTab) {}

void QBPageTabAccessible::makePageTab(QAbstractButton* button) {
    static const bool installed = [] {
        QAccessible::installFactory(pageTabFactory);
        return true;
    }();
    (void)installed;
    if (button == nullptr || button->property(kPageTabProperty).toBool()) {
        return;
    }
    // Set before the query below, since the factory recognises a tab by this property.
    button->setProperty(kPageTabProperty, true);
    // An interface made for it before (a button's) would be kept: it is made anew.
    if (QAccessible::isActive()) {
        // With no interface made yet, this query makes a page tab and the role matches. One with
        // another role is deleted, so the next query goes through the factories again.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
            made != nullptr && made->role() != QAccessible::PageTab) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
    }
}

// Touches this button only: when the page changes, the caller also clears the mark on the tab that
// was current.
void QBPageTabAccessible::setCurrent(QAbstractButton* button, bool current) {
    if (button == nullptr || isCurrent(button) == current) {
        return;
    }
    // Stored before the event goes out, so a client that asks for the state in response gets the
    // new value.
    button->setProperty(kCurrentProperty, current);
    QAccessible::State changed;
    // Here selected says which flag changed, not its new value, so it is true when the mark is
    // cleared as well.
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

bool QBPageTabAccessible::isCurrent(const QAbstractButton* button) {
    return button != nullptr && button->property(kCurrentProperty).toBool();
}

QAbstractButton* QBPageTabAccessible::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QString QBPageTabAccessible::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty()) {
        // A name set on the widget wins; otherwise the label serves without its mnemonic mark,
        // "&Chats" becoming "Chats".
        text = button()->text();
        text.remove(QLatin1Char('&'));
    }
    return text;
}

QAccessible::State QBPageTabAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = isCurrent(button());
    return state;
}

QStringList QBPageTabAccessible::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void QBPageTabAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
