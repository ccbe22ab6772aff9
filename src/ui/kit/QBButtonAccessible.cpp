#include "ui/kit/QBButtonAccessible.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "ui/kit/QBMenuButton.h"

namespace {

QAccessibleInterface* buttonFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Tool buttons and our menu buttons keep interfaces of their own (menus, drop-downs).
    if (button == nullptr || qobject_cast<QToolButton*>(object) != nullptr ||
        qobject_cast<QBMenuButton*>(object) != nullptr) {
        return nullptr;
    }
    return new QBButtonAccessible(button);
}

QPushButton* menuButton(QAbstractButton* button) {
    auto* push = qobject_cast<QPushButton*>(button);
    return push != nullptr && push->menu() != nullptr ? push : nullptr;
}

// The title without its mnemonic marks ("&&" stays one "&").
QString withoutMnemonic(QString title) {
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i) == QLatin1Char('&')) {
            title.remove(i, 1);
        }
    }
    return title;
}

}  // namespace

QBButtonAccessible::QBButtonAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {
    // Whether the button is checkable is read each time: it may become so after it is asked for.
    addControllingSignal(QStringLiteral("clicked(bool)"));
}

void QBButtonAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    (void)installed;
}

QAbstractButton* QBButtonAccessible::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QAccessible::Role QBButtonAccessible::role() const {
    QAbstractButton* b = button();
    if (menuButton(b) != nullptr) {
        return QAccessible::ButtonMenu;
    }
    if (b->isCheckable()) {
        return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    return QAccessible::Button;
}

QString QBButtonAccessible::text(QAccessible::Text t) const {
    QString text;
    switch (t) {
        case QAccessible::Name:
            text = widget()->accessibleName();
            if (text.isEmpty()) {
                text = withoutMnemonic(button()->text());
            }
            break;
        case QAccessible::Accelerator: {
            const auto* push = qobject_cast<const QPushButton*>(button());
            if (push != nullptr && push->isDefault()) {
                text = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            } else {
                text = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
            }
            break;
        }
        default:
            break;
    }
    if (text.isEmpty()) {
        text = QAccessibleWidget::text(t);
    }
    return text;
}

QAccessible::State QBButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    QAbstractButton* b = button();
    state.checkable = b->isCheckable();
    state.checked = b->isChecked();
    if (const auto* box = qobject_cast<const QCheckBox*>(b)) {
        state.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
    }
    state.pressed = b->isDown();
    if (const auto* push = qobject_cast<const QPushButton*>(b)) {
        state.defaultButton = push->isDefault();
        state.hasPopup = push->menu() != nullptr;
    }
    return state;
}

QStringList QBButtonAccessible::actionNames() const {
    QStringList names;
    if (widget()->isEnabled()) {
        switch (role()) {
            case QAccessible::ButtonMenu:
                names << showMenuAction();
                break;
            case QAccessible::RadioButton:
                names << toggleAction();
                break;
            default:
                // A check offers its toggle alone, a button its press.
                names << (button()->isCheckable() ? toggleAction() : pressAction());
                break;
        }
    }
    return names + QAccessibleWidget::actionNames();
}

void QBButtonAccessible::doAction(const QString& actionName) {
    QAbstractButton* b = button();
    if (!b->isEnabled()) {
        return;
    }
    if (actionName == pressAction() || actionName == showMenuAction()) {
        if (QPushButton* push = menuButton(b)) {
            push->showMenu();
        } else {
            // Pressed a moment, as a click looks; the click follows from the event loop.
            b->animateClick();
        }
    } else if (actionName == toggleAction()) {
        // The click's own path: its handlers apply the change (and put the look back when it
        // fails). The state reads as changed as soon as the action returns.
        b->click();
    } else {
        QAccessibleWidget::doAction(actionName);
    }
}

QStringList QBButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction()) {
        return {button()->shortcut().toString(QKeySequence::NativeText)};
    }
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
