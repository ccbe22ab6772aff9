#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// What a screen reader sees of a button, ours or Qt's (tool buttons and menu buttons aside): a
// button, or a check box while it is checkable. Its press and its toggle both take the click's
// path, so a switch toggled by a screen reader applies its setting exactly as a click does
// (Qt's own toggle only flips the look and emits no click).
class QBButtonAccessible : public QAccessibleWidget {
public:
    explicit QBButtonAccessible(QAbstractButton* button);

    // Makes buttons answer with this interface; any number of calls install it once. Interfaces
    // installed later (a kind of button with its own) are asked first and win.
    static void install();

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QAbstractButton* button() const;
};
