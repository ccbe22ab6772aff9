/*
 * Feeds Qt's accessibility events into the one live recorder. Qt's update handler is a plain
 * function pointer with no context argument, so the constructor publishes the instance in a
 * file-wide pointer and the static handler forwards through it. Each event is stored with the name
 * held at that moment, and the queries search that list.
 */
#include "support/QBAccessibleEventRecorder.h"

#include <dlfcn.h>

namespace QBTest {

namespace {

QBAccessibleEventRecorder* g_recorder = nullptr;

// The platform's accessibility switch has no public way in: Qt's own tests reach it through
// private headers. The offscreen platform keeps Qt's default one, whose accessors are exported.
void setPlatformAccessibilityActive(bool active) {
    using AccessibilityOf = void* (*)(const void* integration);
    using SetActive = void (*)(void* accessibility, bool active);
    // These are mangled member functions, which take their object as a hidden first argument, so a
    // plain function type with a leading pointer can call them.
    const auto accessibilityOf = reinterpret_cast<AccessibilityOf>(
        dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv"));
    const auto setActive =
        reinterpret_cast<SetActive>(dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb"));
    if (accessibilityOf == nullptr || setActive == nullptr) {
        return;
    }
    // The default accessor keeps one object for the process and does not look at its integration.
    alignas(void*) static const char unusedIntegration[sizeof(void*)] = {};
    if (void* accessibility = accessibilityOf(unusedIntegration)) {
        setActive(accessibility, active);
    }
}

QString nameOf(QObject* object) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
    return node != nullptr ? node->text(QAccessible::Name) : QString();
}

}  // namespace

QBAccessibleEventRecorder::QBAccessibleEventRecorder() {
    // Pointer and handler come before the switch, so an event sent while accessibility turns on is
    // already recorded.
    g_recorder = this;
    m_previousHandler = QAccessible::installUpdateHandler(&QBAccessibleEventRecorder::handle);
    setPlatformAccessibilityActive(true);
}

QBAccessibleEventRecorder::~QBAccessibleEventRecorder() {
    setPlatformAccessibilityActive(false);
    QAccessible::installUpdateHandler(m_previousHandler);
    g_recorder = nullptr;
}

void QBAccessibleEventRecorder::handle(QAccessibleEvent* event) {
    if (g_recorder != nullptr) {
        g_recorder->record(event);
    }
}

void QBAccessibleEventRecorder::record(QAccessibleEvent* event) {
    QObject* object = event->object();
    QAccessibleInterface* node = event->accessibleInterface();
    if (object == nullptr && node != nullptr) {
        object = node->object();
    }
    if (object == nullptr) {
        return;
    }
    // An object renamed from "A" to "B" without a NameChanged event is still recorded as "A"; with
    // one, that event itself already carries "B".
    if (event->type() == QAccessible::NameChanged || !m_names.contains(object)) {
        learn(object);
    }
    Event recorded;
    recorded.type = event->type();
    recorded.object = object;
    recorded.name = m_names.value(object);
    if (node != nullptr && node->parent() != nullptr) {
        recorded.indexInParent = node->parent()->indexOfChild(node);
    }
    if (event->type() == QAccessible::StateChanged) {
        recorded.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    }
    m_events.push_back(recorded);
}

const QBAccessibleEventRecorder::Event* QBAccessibleEventRecorder::last(
    QAccessible::Event type, const QObject* object) const {
    // Searches backwards, so the first match is the newest. The result points into the vector:
    // another event or clear() can invalidate it.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->type == type && (object == nullptr || it->object == object)) {
            return &*it;
        }
    }
    return nullptr;
}

int QBAccessibleEventRecorder::count(QAccessible::Event type, const QObject* object) const {
    int found = 0;
    for (const Event& event : m_events) {
        // Unlike in last(), a null object is no wildcard here: it matches only events whose object
        // has since been destroyed.
        found += event.type == type && event.object == object ? 1 : 0;
    }
    return found;
}

void QBAccessibleEventRecorder::learn(QObject* object) {
    // An object without an interface is stored with an empty name, which still counts as known.
    m_names.insert(object, nameOf(object));
}

}  // namespace QBTest
