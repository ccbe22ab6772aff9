#include "support/QBAccessibleTree.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMetaEnum>
#include <QSet>
#include <QWidget>

#include <functional>

namespace QBTest {

namespace {

// Deeper than any window of ours; stops a tree that loops back on itself.
constexpr int kMaxDepth = 64;

// Whether Tab lands on the node's widget: whatever it lands on is announced by its name.
bool takesTab(QAccessibleInterface* node) {
    const auto* widget = qobject_cast<const QWidget*>(node->object());
    return widget != nullptr && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// What a person reaches and a screen reader reads by its name. Texts, read-only text views and
// panes are read by their content or not at all, and pictures may only decorate: they may stay
// nameless, unless Tab lands on them. A page tests the names of its meaningful pictures itself.
bool needsName(QAccessibleInterface* node) {
    switch (node->role()) {
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ButtonDropDown:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropGrid:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::Dial:
        case QAccessible::HotkeyField:
        case QAccessible::ListItem:
        case QAccessible::TreeItem:
        case QAccessible::Row:
        case QAccessible::Cell:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::Link:
            return true;
        case QAccessible::EditableText:
            return !node->state().readOnly || takesTab(node);
        case QAccessible::StaticText:
            return false;
        default:
            return takesTab(node);
    }
}

// What a person presses: it must offer an action that does it.
bool isPressable(QAccessibleInterface* node) {
    switch (node->role()) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ButtonDropDown:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropGrid:
        case QAccessible::MenuItem:
        case QAccessible::PageTab:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

// The actions that press, in the order a screen reader tries them.
const QStringList& pressActions() {
    static const QStringList actions = {QAccessibleActionInterface::pressAction(),
                                        QAccessibleActionInterface::toggleAction(),
                                        QAccessibleActionInterface::showMenuAction()};
    return actions;
}

QString pressActionOf(QAccessibleInterface* node) {
    QAccessibleActionInterface* action = node ? node->actionInterface() : nullptr;
    if (action == nullptr) {
        return {};
    }
    const QStringList names = action->actionNames();
    for (const QString& wanted : pressActions()) {
        if (names.contains(wanted)) {
            return wanted;
        }
    }
    return {};
}

// Why a check cannot be read, or empty: a check box or radio button that says nothing of being
// checkable, or any check whose state is not its widget's.
QString checkFault(QAccessibleInterface* node) {
    const auto* button = qobject_cast<const QAbstractButton*>(node->object());
    const bool isCheck = node->role() == QAccessible::CheckBox ||
                         node->role() == QAccessible::RadioButton ||
                         (button != nullptr && button->isCheckable());
    if (!isCheck) {
        return {};
    }
    const QAccessible::State state = node->state();
    if (!state.checkable) {
        return QStringLiteral("a check without a checked state");
    }
    if (button != nullptr && button->isCheckable() && bool(state.checked) != button->isChecked()) {
        return button->isChecked() ? QStringLiteral("checked, read as not checked")
                                   : QStringLiteral("not checked, read as checked");
    }
    return {};
}

QString roleName(QAccessible::Role role) {
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(role), 16);
}

// One step of a path: the object's class (and name, when it has one) and its role.
QString describe(QAccessibleInterface* node) {
    QString text;
    if (const QObject* object = node->object()) {
        text = QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty()) {
            text += QLatin1Char('#') + object->objectName();
        }
    }
    return text + QStringLiteral(" (") + roleName(node->role()) + QLatin1Char(')');
}

// Calls visit on every shown node under root, root first, with its depth and the path to it.
void walk(QWidget* root,
          const std::function<void(QAccessibleInterface*, int, const QString&)>& visit) {
    QAccessibleInterface* top = root ? QAccessible::queryAccessibleInterface(root) : nullptr;
    if (!top) {
        return;
    }
    QSet<QAccessibleInterface*> seen;
    const std::function<void(QAccessibleInterface*, int, const QString&)> step =
        [&](QAccessibleInterface* node, int depth, const QString& parentPath) {
            if (!node || !node->isValid() || depth > kMaxDepth || seen.contains(node) ||
                node->state().invisible) {
                return;
            }
            seen.insert(node);
            const QString path = parentPath.isEmpty()
                                     ? describe(node)
                                     : parentPath + QStringLiteral(" > ") + describe(node);
            visit(node, depth, path);
            const int count = node->childCount();
            for (int i = 0; i < count; ++i) {
                step(node->child(i), depth + 1, path);
            }
        };
    step(top, 0, QString());
}

}  // namespace

QStringList namelessControls(QWidget* root) {
    QStringList nameless;
    walk(root, [&](QAccessibleInterface* node, int, const QString& path) {
        if (needsName(node) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            nameless.append(path);
        }
    });
    return nameless;
}

QStringList unusableControls(QWidget* root) {
    QStringList unusable;
    walk(root, [&](QAccessibleInterface* node, int, const QString& path) {
        if (isPressable(node) && !node->state().disabled && pressActionOf(node).isEmpty()) {
            unusable.append(path + QStringLiteral(": no press action"));
        }
        const QString fault = checkFault(node);
        if (!fault.isEmpty()) {
            unusable.append(path + QStringLiteral(": ") + fault);
        }
    });
    return unusable;
}

::testing::AssertionResult accessibleTreeIsUsable(QWidget* root) {
    if (!root || !QAccessible::queryAccessibleInterface(root)) {
        return ::testing::AssertionFailure() << "no accessible widget to walk";
    }
    const QStringList nameless = namelessControls(root);
    const QStringList unusable = unusableControls(root);
    if (nameless.isEmpty() && unusable.isEmpty()) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    if (!nameless.isEmpty()) {
        failure << nameless.size() << " control(s) without an accessible name under "
                << root->metaObject()->className() << ":";
        for (const QString& path : nameless) {
            failure << "\n  " << path.toStdString();
        }
    }
    if (!unusable.isEmpty()) {
        failure << (nameless.isEmpty() ? "" : "\n") << unusable.size()
                << " control(s) a screen reader cannot use under "
                << root->metaObject()->className() << ":";
        for (const QString& path : unusable) {
            failure << "\n  " << path.toStdString();
        }
    }
    return failure;
}

bool pressAccessibly(QWidget* widget) {
    QAccessibleInterface* node = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    const QString action = pressActionOf(node);
    if (action.isEmpty()) {
        return false;
    }
    node->actionInterface()->doAction(action);
    return true;
}

QString describeAccessibleTree(QWidget* root) {
    QString text;
    walk(root, [&](QAccessibleInterface* node, int depth, const QString&) {
        text += QString(depth * 2, QLatin1Char(' ')) + describe(node) + QStringLiteral(" \"") +
                node->text(QAccessible::Name) + QStringLiteral("\"\n");
    });
    return text;
}

}  // namespace QBTest
