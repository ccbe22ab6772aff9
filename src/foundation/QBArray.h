#pragma once

#include <QList>

#include <algorithm>

namespace QBArray {
// A new list with the same elements in reverse order.
template <typename T>
QList<T> arrayByReversingOrder(const QList<T>& list) {
    QList<T> reversed(list);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}
}  // namespace QBArray
