#include "ui/kit/QBTabOrder.h"

#include <QWidget>

#include <algorithm>

namespace {

bool isTabStop(const QWidget* widget) {
    // A widget that hands its focus to another is passed over; the other stands for it.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
           widget->focusProxy() == nullptr;
}

QList<QWidget*> childrenInReadingOrder(const QWidget* parent) {
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child != nullptr && !child->isWindow()) {
            children.append(child);
        }
    }
    std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ra = a->geometry();
        const QRect rb = b->geometry();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    QList<QWidget*> ordered;
    qsizetype rowStart = 0;
    for (qsizetype i = 0; i <= children.size(); ++i) {
        const bool rowEnds = [&] {
            if (i == children.size()) {
                return true;
            }
            const QRect first = children.at(rowStart)->geometry();
            const int middle = children.at(i)->geometry().center().y();
            return middle < first.top() || middle > first.bottom();
        }();
        if (!rowEnds) {
            continue;
        }
        const auto begin = children.begin() + rowStart;
        const auto end = children.begin() + i;
        std::stable_sort(begin, end, [](const QWidget* a, const QWidget* b) {
            return a->geometry().left() < b->geometry().left();
        });
        ordered.append(QList<QWidget*>(begin, end));
        rowStart = i;
    }
    return ordered;
}

void collectStops(QWidget* widget, QList<QWidget*>* stops) {
    if (isTabStop(widget)) {
        stops->append(widget);
    }
    for (QWidget* child : childrenInReadingOrder(widget)) {
        collectStops(child, stops);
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

void QBTabOrder::followReadingOrder(QWidget* root) {
    const QList<QWidget*> stops = stopsInReadingOrder(root);
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
    }
}
