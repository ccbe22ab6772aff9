#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>

class QAbstractButton;

// What a screen reader sees of a button that picks a page in a strip of tabs (the main tab bar,
// the contacts list's tabs): a page tab, selected while its page is the one shown. Pressed
// accessibly it clicks, as a click on it does.
class QBPageTabAccessible : public QAccessibleWidget {
public:
    explicit QBPageTabAccessible(QAbstractButton* button);

    // Makes the button read as a page tab; call before anything names it.
    static void makePageTab(QAbstractButton* button);
    // Marks the tab as the current one or not, and tells screen readers when that changed.
    static void setCurrent(QAbstractButton* button, bool current);
    static bool isCurrent(const QAbstractButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QAbstractButton* button() const;
};
