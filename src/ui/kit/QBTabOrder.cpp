#include "ui/kit/QBTabOrder.h"

#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/kit/QBTabOrderKeeper.h"

namespace {

bool isTabStop(const QWidget* widget) {
    // A widget that hands its focus to another is passed over; the other stands for it.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
           widget->focusProxy() == nullptr;
}

// A child kept outside its parent (a pooled row parked off to the side) cannot be seen there.
bool isParked(const QWidget* child, const QWidget* parent) {
    const QRect place = child->geometry();
    const QRect room = parent->rect();
    return !place.isEmpty() && !room.isEmpty() && !room.intersects(place);
}

bool overlap(int aStart, int aLength, int bStart, int bLength) {
    return aStart < bStart + bLength && bStart < aStart + aLength;
}

// Whether a is read before b: side by side (their heights overlap, their widths do not) the
// left one; otherwise the higher one, or, at one height, the left one.
bool readBefore(const QRect& a, const QRect& b) {
    const bool sideBySide = overlap(a.top(), a.height(), b.top(), b.height()) &&
                            !overlap(a.left(), a.width(), b.left(), b.width());
    if (sideBySide) {
        return a.left() < b.left();
    }
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
}

struct Part {
    QRect place;
    QList<QWidget*> stops;
};

// The parts in reading order: each time the first, from the top and left, that no part left
// is read before (the first from the top when the parts' places make a cycle).
void sortIntoReadingOrder(std::vector<Part>* parts) {
    const size_t count = parts->size();
    if (count < 2) {
        return;
    }
    std::stable_sort(parts->begin(), parts->end(), [](const Part& a, const Part& b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top()
                                              : a.place.left() < b.place.left();
    });
    std::vector<int> before(count, 0);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
            if (i != j && readBefore(parts->at(j).place, parts->at(i).place)) {
                ++before[i];
            }
        }
    }
    std::vector<bool> taken(count, false);
    std::vector<Part> ordered;
    ordered.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        size_t next = count;
        for (size_t i = 0; i < count && next == count; ++i) {
            if (!taken[i] && before[i] == 0) {
                next = i;
            }
        }
        // None free: the places make a cycle, and the highest left is taken.
        for (size_t i = 0; i < count && next == count; ++i) {
            if (!taken[i]) {
                next = i;
            }
        }
        taken[next] = true;
        for (size_t i = 0; i < count; ++i) {
            if (!taken[i] && readBefore(parts->at(next).place, parts->at(i).place)) {
                --before[i];
            }
        }
        ordered.push_back(std::move(parts->at(next)));
    }
    *parts = std::move(ordered);
}

void collectStops(QWidget* widget, QList<QWidget*>* stops) {
    if (isTabStop(widget)) {
        stops->append(widget);
    }
    // Only children that hold a stop are placed: most hold none.
    std::vector<Part> parts;
    for (QObject* object : widget->children()) {
        if (!object->isWidgetType()) {
            continue;
        }
        auto* child = static_cast<QWidget*>(object);
        if (child->isWindow() || child->isHidden() || isParked(child, widget)) {
            continue;
        }
        Part part{child->geometry(), {}};
        collectStops(child, &part.stops);
        if (!part.stops.isEmpty()) {
            parts.push_back(std::move(part));
        }
    }
    sortIntoReadingOrder(&parts);
    for (const Part& part : parts) {
        stops->append(part.stops);
    }
}

}  // namespace

QList<QWidget*> QBTabOrder::stopsInReadingOrder(QWidget* root) {
    QList<QWidget*> stops;
    if (root != nullptr) {
        collectStops(root, &stops);
    }
    return stops;
}

QWidget* QBTabOrder::firstStop(QWidget* root) {
    for (QWidget* stop : stopsInReadingOrder(root)) {
        if (stop->isEnabled()) {
            return stop;
        }
    }
    return root != nullptr && isTabStop(root) && root->isEnabled() ? root : nullptr;
}

void QBTabOrder::followReadingOrder(QWidget* root) {
    const QList<QWidget*> stops = stopsInReadingOrder(root);
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
    }
}

void QBTabOrder::keepInReadingOrder(QWidget* root) {
    if (root != nullptr && QBTabOrderKeeper::of(root) == nullptr) {
        new QBTabOrderKeeper(root);
    }
}
