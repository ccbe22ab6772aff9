#pragma once

#include <QAccessible>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace QBTest {

// Records the accessibility events the process sends, as a screen reader's bridge would get
// them, for as long as it lives (one at a time). The offscreen platform has no bridge and drops
// every event while accessibility is off; the recorder switches it on, and back off when done.
//
// It also keeps what a screen reader keeps: its own copy of each object's name, read the first
// time it hears of the object (or is shown it with learn()) and read again only when the object
// reports its name changed. A client reads that copy when told an object has the focus.
class QBAccessibleEventRecorder {
public:
    struct Event {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
        // The object's name, as the client holds it when the event comes.
        QString name;
        // Its place among its parent's children when the event came; -1 without a parent.
        int indexInParent = -1;
        // For a StateChanged event: which states changed.
        QAccessible::State changed;
    };

    QBAccessibleEventRecorder();
    ~QBAccessibleEventRecorder();
    QBAccessibleEventRecorder(const QBAccessibleEventRecorder&) = delete;
    QBAccessibleEventRecorder& operator=(const QBAccessibleEventRecorder&) = delete;

    const std::vector<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }
    // The last event of the type (of the object, when one is given); nullptr when none came.
    const Event* last(QAccessible::Event type, const QObject* object = nullptr) const;
    // How many events of the type came for the object.
    int count(QAccessible::Event type, const QObject* object) const;

    // The client reads the object's name now (as it does browsing a list).
    void learn(QObject* object);
    // The name the client holds for the object; empty when it never heard of it.
    QString clientName(const QObject* object) const { return m_names.value(object); }

private:
    static void handle(QAccessibleEvent* event);
    void record(QAccessibleEvent* event);

    QAccessible::UpdateHandler m_previousHandler = nullptr;
    std::vector<Event> m_events;
    QHash<const QObject*, QString> m_names;
};

}  // namespace QBTest
