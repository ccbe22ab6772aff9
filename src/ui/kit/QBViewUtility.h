#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Views described once under a name and made on request, as a page asks for "the view named
// X" without knowing how it is built. A description makes its top-level objects; the first of
// them that is a widget is the view. Main thread only.
class QBViewUtility {
public:
    // Makes parentless objects; the caller of loadViewWithNibName takes the view, the others
    // are deleted.
    using Description = std::function<QList<QObject*>()>;

    QBViewUtility() = delete;

    // Replaces any description of that name; an empty one removes it.
    static void registerNib(const QString& name, Description description);
    static bool hasNib(const QString& name);

    // The first widget among the named description's objects, owned by the caller; null when
    // no description has that name or it makes no widget.
    static QWidget* loadViewWithNibName(const QString& name);
};
