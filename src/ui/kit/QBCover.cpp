/*
 * Hides the siblings under a cover widget and brings them back, driven by the events that one
 * filter sees on the cover, its parent and those siblings. Showing the cover leads to
 * coverSiblings(), hiding or reparenting it to uncover(), and geometry changes in between to a
 * queued followGeometry(). m_covering gates all of this, m_covered lists what was hidden here, and
 * m_coveredFocus remembers where the keys return. The filter on the cover stays after uncover(),
 * so the cycle can start again.
 */
#include "ui/kit/QBCover.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QWidget>

#include <utility>

#include "ui/kit/QBTabOrder.h"

namespace {

// Marks a sibling hidden by a cover (and by nothing else).
const char* const kCoveredProperty = "qbCovered";

}  // namespace

QBCover::QBCover(QWidget* cover) : QObject(cover), m_cover(cover) {
    setObjectName(QStringLiteral("QBCover"));
    cover->installEventFilter(this);
}

void QBCover::install(QWidget* cover) {
    if (cover == nullptr || cover->findChild<QBCover*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* made = new QBCover(cover);
    // On a page not yet on screen the cover is not visible but not hidden either; it covers right
    // away, because the page's own show sends it no ShowToParent.
    if (cover->isVisible() || (!cover->isHidden() && cover->parentWidget() != nullptr)) {
        made->coverSiblings();
    }
}

bool QBCover::isCovered(const QWidget* widget) {
    return widget != nullptr && widget->property(kCoveredProperty).toBool();
}

// Both rectangles are in the parent's coordinates. Under a cover at 0,0 of 300 by 200, a sibling
// at 10,150 of 80 by 50 counts, but one 60 high sticks out and does not. A null rectangle would
// fail contains(), hence the corner test for siblings without a size.
bool QBCover::liesUnder(const QWidget* sibling) const {
    const QRect area = m_cover->geometry();
    const QRect place = sibling->geometry();
    return place.isEmpty() ? area.contains(place.topLeft()) : area.contains(place);
}

void QBCover::hideSibling(QWidget* sibling) {
    // A sibling its owner shows again is still listed, so it is hidden anew without a second
    // entry.
    if (!m_covered.contains(sibling)) {
        m_covered.append(sibling);
    }
    sibling->setProperty(kCoveredProperty, true);
    sibling->hide();
}

void QBCover::watchSibling(QObject* child) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && widget != m_cover && !widget->isWindow()) {
        widget->installEventFilter(this);
    }
}

void QBCover::coverSiblings() {
    QWidget* host = m_cover->parentWidget();
    if (m_covering || host == nullptr) {
        return;
    }
    m_covering = true;
    m_host = host;
    host->installEventFilter(this);
    // Code that hands the keys to a covered control (setFocus works on hidden ones) loses them
    // to the cover.
    connect(qApp, &QApplication::focusChanged, this, &QBCover::keysMoved, Qt::UniqueConnection);
    // Remembered before the loop, since hiding the focused widget makes Qt move the keys on.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    bool keysCovered = false;
    for (QObject* child : host->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget == m_cover || widget->isWindow()) {
            continue;
        }
        watchSibling(widget);
        // isVisibleTo() also works while the page itself is off screen, and passes over siblings
        // that other code hid.
        if (widget->isVisibleTo(host) && liesUnder(widget)) {
            keysCovered = keysCovered || widget == focus || widget->isAncestorOf(focus);
            hideSibling(widget);
        }
    }
    if (keysCovered) {
        m_coveredFocus = focus;
        if (QWidget* stop = QBTabOrder::firstStop(m_cover)) {
            stop->setFocus(Qt::OtherFocusReason);
        }
    }
}

void QBCover::uncover() {
    if (!m_covering) {
        return;
    }
    m_covering = false;
    disconnect(qApp, &QApplication::focusChanged, this, &QBCover::keysMoved);
    // Asked before anything is shown: the keys go back only if the cover still held them, so a
    // user who moved on to another control is not pulled back.
    const bool hadKeys = m_cover->isAncestorOf(QApplication::focusWidget()) ||
                         QApplication::focusWidget() == m_cover;
    if (m_host) {
        m_host->removeEventFilter(this);
        for (QObject* child : m_host->children()) {
            if (child != m_cover) {
                child->removeEventFilter(this);
            }
        }
    }
    // The exchange empties m_covered first, so code run by show() finds no stale entries while the
    // loop walks its own list.
    for (const QPointer<QWidget>& widget : std::exchange(m_covered, {})) {
        if (!widget) {
            continue;
        }
        widget->setProperty(kCoveredProperty, QVariant());
        // A covered view another page took away meanwhile stays where it went.
        if (widget->parentWidget() == m_host) {
            widget->show();
        }
    }
    const QPointer<QWidget> back = std::exchange(m_coveredFocus, nullptr);
    if (hadKeys && back && back->isVisible() && back->isEnabled()) {
        back->setFocus(Qt::OtherFocusReason);
    }
}

// One layout pass can send many move and resize events; the pending flag folds them into a single
// queued call. It is cleared before followGeometry() runs, so layout changes which that call
// causes can queue another.
void QBCover::scheduleFollow() {
    if (!m_covering || m_followPending) {
        return;
    }
    m_followPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_followPending = false;
            followGeometry();
        },
        Qt::QueuedConnection);
}

void QBCover::followGeometry() {
    if (!m_covering || !m_host) {
        return;
    }
    // Releasing comes first, then covering. If a cover 200 high shrinks to 100, a sibling at y 150
    // is dropped from the list and shown; when the cover grows back, the second loop hides it
    // again. Deleted siblings just leave the list, and those moved to another parent lose the mark
    // but are not shown.
    for (auto it = m_covered.begin(); it != m_covered.end();) {
        const QPointer<QWidget> widget = *it;
        if (widget && widget->parentWidget() == m_host && liesUnder(widget)) {
            ++it;
            continue;
        }
        it = m_covered.erase(it);
        if (widget) {
            widget->setProperty(kCoveredProperty, QVariant());
            if (widget->parentWidget() == m_host) {
                widget->show();
            }
        }
    }
    for (QObject* child : m_host->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != m_cover && !widget->isWindow() &&
            widget->isVisibleTo(m_host) && liesUnder(widget)) {
            hideSibling(widget);
        }
    }
}

// The latest control to ask for the keys becomes the one that gets them back in uncover(). Moving
// the keys here emits focusChanged again, but that call ends quickly, as the new holder lies in
// the cover or is null.
void QBCover::keysMoved(QWidget* old, QWidget* now) {
    Q_UNUSED(old);
    if (!m_covering || now == nullptr) {
        return;
    }
    for (const QPointer<QWidget>& widget : std::as_const(m_covered)) {
        if (widget && (widget == now || widget->isAncestorOf(now))) {
            m_coveredFocus = now;
            if (QWidget* stop = QBTabOrder::firstStop(m_cover)) {
                stop->setFocus(Qt::OtherFocusReason);
            } else {
                now->clearFocus();
            }
            return;
        }
    }
}

// Only observes: every path returns false, so the watched widgets still receive their events.
bool QBCover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cover) {
        switch (event->type()) {
            case QEvent::ShowToParent:
                coverSiblings();
                break;
            case QEvent::Hide:
                // Its own hide (not an ancestor's): sent before Qt moves the keys elsewhere.
                if (m_cover->isHidden()) {
                    uncover();
                }
                break;
            case QEvent::ParentAboutToChange:
                // Runs while the cover still has its old parent, so the siblings there are
                // restored before it leaves.
                uncover();
                break;
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
                // Moves and sizes of a page not yet on screen arrive when it shows.
                scheduleFollow();
                break;
            default:
                break;
        }
        return false;
    }
    if (!m_covering) {
        return false;
    }
    if (watched == m_host && event->type() == QEvent::ChildAdded) {
        // A newcomer only gets the filter here; its own ShowToParent or a later followGeometry()
        // decides whether it is hidden.
        watchSibling(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::LayoutRequest) {
        // The page laid out anew: what lies under the cover is looked at once it is done.
        scheduleFollow();
        return false;
    }
    auto* sibling = qobject_cast<QWidget*>(watched);
    if (sibling != nullptr && sibling->parentWidget() == m_host &&
        event->type() == QEvent::ShowToParent && liesUnder(sibling)) {
        // Shown by its owner while under the cover: it stays out of reach until the cover goes.
        hideSibling(sibling);
    }
    return false;
}
