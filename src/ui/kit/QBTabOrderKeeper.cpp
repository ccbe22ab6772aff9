/*
 * Filters the whole application's events and picks out those that can change the Tab order under
 * one root. Such an event only marks the order as stale and queues one call; the ordering itself
 * runs from that call, or earlier if a Tab press reaches the root's window first. Two flags keep
 * this apart: m_pending says the order is stale, m_posted that a queued call is still on its way.
 */
#include "ui/kit/QBTabOrderKeeper.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QWidget>

#include "ui/kit/QBTabOrder.h"

namespace {

bool isTabPress(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Shift is let through, because Backtab normally arrives with it.
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
           (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
}

// Whether the widget is a Tab stop or holds one, shown or not: a change to it may change the
// order of the stops.
bool holdsStop(const QWidget* widget) {
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        return true;
    }
    for (const QObject* object : widget->children()) {
        if (object->isWidgetType()) {
            const auto* child = static_cast<const QWidget*>(object);
            if (!child->isWindow() && holdsStop(child)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Being a direct child of the root is what lets of() find the keeper. The closing call to
// changed() asks for the first ordering without waiting for an event.
QBTabOrderKeeper::QBTabOrderKeeper(QWidget* root) : QObject(root), m_root(root) {
    setObjectName(QStringLiteral("qb_tabOrderKeeper"));
    qApp->installEventFilter(this);
    changed();
}

QBTabOrderKeeper::~QBTabOrderKeeper() {
    // A window may outlive the application object.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

QBTabOrderKeeper* QBTabOrderKeeper::of(const QWidget* root) {
    return root != nullptr
               ? root->findChild<QBTabOrderKeeper*>(QString(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

bool QBTabOrderKeeper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // The filter runs before the widget receives the key, so the chain is already right when
        // focus moves.
        case QEvent::KeyPress:
            if (m_pending && isTabPress(event) && watched->isWidgetType() && m_root != nullptr &&
                static_cast<QWidget*>(watched)->window() == m_root->window()) {
                orderIfPending();
            }
            break;
        case QEvent::ChildPolished: {
            // Sent when a child is first polished, and when a polished one is given this parent:
            // either way it stands at the end of the window's chain.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (m_pending || !watched->isWidgetType() || child == nullptr ||
                !child->isWidgetType()) {
                break;
            }
            auto* widget = static_cast<QWidget*>(child);
            // The root is compared separately because isAncestorOf is false for a widget and
            // itself. The walk through the subtree comes last, being the costliest test.
            if (!widget->isWindow() &&
                (watched == m_root || isUnderRoot(static_cast<QWidget*>(watched))) &&
                holdsStop(widget)) {
                changed();
            }
            break;
        }
        case QEvent::Show:
            if (watched == m_root) {
                changed();
            }
            break;
        // These events go to the widget that changed, so watched itself is examined. Moving a
        // plain label holds no stop and asks for nothing.
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
            if (!m_pending && watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (!widget->isWindow() && isUnderRoot(widget) && holdsStop(widget)) {
                    changed();
                }
            }
            break;
        default:
            break;
    }
    return false;
}

// Ten moves in one layout pass set the flag ten times but queue one call. If a Tab press orders
// first, the queued call finds nothing pending; a change in between sets m_pending again and that
// same call handles it.
void QBTabOrderKeeper::changed() {
    m_pending = true;
    if (m_posted) {
        return;
    }
    m_posted = true;
    // With this as the context object, the call is dropped if the keeper is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_posted = false;
            orderIfPending();
        },
        Qt::QueuedConnection);
}

void QBTabOrderKeeper::orderIfPending() {
    if (!m_pending || m_root == nullptr) {
        return;
    }
    m_pending = false;
    // Tested when ordering, not in the constructor, since the root may be placed under another
    // kept root after its keeper is made.
    if (isNested()) {
        // The outer keeper orders these stops with its own; this one is no longer needed.
        qApp->removeEventFilter(this);
        return;
    }
    ++m_orderings;
    QBTabOrder::followReadingOrder(m_root);
}

bool QBTabOrderKeeper::isUnderRoot(const QWidget* widget) const {
    return m_root != nullptr && m_root->isAncestorOf(widget);
}

bool QBTabOrderKeeper::isNested() const {
    // Starts at the parent, as the root's own keeper would otherwise count. The caller has already
    // checked that m_root is not null.
    for (const QWidget* above = m_root->parentWidget(); above != nullptr;
         above = above->parentWidget()) {
        if (of(above) != nullptr) {
            return true;
        }
    }
    return false;
}
