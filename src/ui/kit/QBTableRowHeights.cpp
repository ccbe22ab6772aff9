#include "ui/kit/QBTableRowHeights.h"

#include <algorithm>

namespace {

size_t lowBit(size_t i) {
    return i & (~i + 1);
}

}  // namespace

void QBTableRowHeights::clear() {
    m_estimated.clear();
    m_tree.assign(1, 0);
    m_total = 0;
}

void QBTableRowHeights::reserveFor(size_t rows) {
    if (m_tree.capacity() < rows + 1) {
        m_tree.reserve(rows + rows / 16 + 65);
    }
}

void QBTableRowHeights::buildInPlace() {
    // Each node starts as its own value and is complete (its children pushed into it) by the
    // time it pushes itself into its parent.
    const size_t n = size();
    m_total = 0;
    for (size_t i = 1; i <= n; ++i) {
        const size_t parent = i + lowBit(i);
        if (parent <= n) {
            m_tree[parent] += m_tree[i];
        }
    }
    for (size_t i = n; i > 0; i -= lowBit(i)) {
        m_total += m_tree[i];
    }
}

void QBTableRowHeights::flatten() {
    const size_t n = size();
    for (size_t i = n; i > 0; --i) {
        const size_t parent = i + lowBit(i);
        if (parent <= n) {
            m_tree[parent] -= m_tree[i];
        }
    }
}

qint64 QBTableRowHeights::sumFirst(size_t n) const {
    qint64 sum = 0;
    for (size_t i = n; i > 0; i -= lowBit(i)) {
        sum += m_tree[i];
    }
    return sum;
}

qint64 QBTableRowHeights::valueAt(size_t k) const {
    // Node k + 1 covers its own value and the values of its children, which are the nodes
    // reached from k by stripping low bits down to (k + 1) - lowBit(k + 1).
    const size_t i = k + 1;
    qint64 value = m_tree[i];
    const size_t stop = i - lowBit(i);
    for (size_t j = i - 1; j > stop; j -= lowBit(j)) {
        value -= m_tree[j];
    }
    return value;
}

int QBTableRowHeights::height(int row) const {
    return static_cast<int>(valueAt(index(row)));
}

void QBTableRowHeights::append(int height) {
    if (m_tree.empty()) {
        m_tree.assign(1, 0);
    }
    const size_t i = m_tree.size();
    // The new node covers (i - lowBit(i), i]: its own value plus the stored ones before it.
    m_tree.push_back(height + sumFirst(i - 1) - sumFirst(i - lowBit(i)));
    m_total += height;
}

int QBTableRowHeights::setHeight(int row, int height) {
    height = qMax(0, height);
    const size_t k = index(row);
    m_estimated[k] = false;
    const auto delta = static_cast<int>(height - valueAt(k));
    if (delta == 0) {
        return 0;
    }
    for (size_t i = k + 1; i < m_tree.size(); i += lowBit(i)) {
        m_tree[i] += delta;
    }
    m_total += delta;
    return delta;
}

void QBTableRowHeights::insert(int at, const std::vector<int>& heights, bool estimated) {
    if (heights.empty()) {
        return;
    }
    if (at == 0) {
        // The new first row is stored last: append from the last inserted row up.
        reserveFor(size() + heights.size());
        for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
            append(qMax(0, *it));
            m_estimated.push_back(estimated);
        }
        return;
    }
    if (m_tree.empty()) {
        m_tree.assign(1, 0);
    }
    const size_t position = size() - static_cast<size_t>(at);
    std::vector<qint64> stored;
    stored.reserve(heights.size());
    for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
        stored.push_back(qMax(0, *it));
    }
    flatten();
    m_tree.insert(m_tree.begin() + static_cast<std::ptrdiff_t>(position + 1), stored.begin(),
                  stored.end());
    m_estimated.insert(m_estimated.begin() + static_cast<std::ptrdiff_t>(position),
                       heights.size(), estimated);
    buildInPlace();
}

void QBTableRowHeights::remove(int at, int rows) {
    if (rows <= 0) {
        return;
    }
    const size_t n = size();
    const size_t first = n - static_cast<size_t>(at) - static_cast<size_t>(rows);
    if (at == 0) {
        // The first rows are the last stored values: the nodes before them do not cover them.
        m_tree.resize(first + 1);
        m_estimated.resize(first);
        m_total = sumFirst(first);
        return;
    }
    flatten();
    m_tree.erase(m_tree.begin() + static_cast<std::ptrdiff_t>(first + 1),
                 m_tree.begin() + static_cast<std::ptrdiff_t>(first + 1 + static_cast<size_t>(rows)));
    m_estimated.erase(
        m_estimated.begin() + static_cast<std::ptrdiff_t>(first),
        m_estimated.begin() + static_cast<std::ptrdiff_t>(first + static_cast<size_t>(rows)));
    buildInPlace();
}

qint64 QBTableRowHeights::top(int row) const {
    if (row >= count()) {
        return m_total;
    }
    // Rows row..last are the first stored values.
    return m_total - sumFirst(index(row) + 1);
}

int QBTableRowHeights::rowAt(qint64 offset) const {
    const size_t n = size();
    if (n == 0 || offset < 0 || offset >= m_total) {
        return -1;
    }
    // Measured from the bottom, the offset lies in the stored value k with
    // sumFirst(k) < fromBottom <= sumFirst(k + 1).
    qint64 remaining = m_total - offset;
    size_t position = 0;
    size_t step = 1;
    while (step * 2 <= n) {
        step *= 2;
    }
    for (; step > 0; step /= 2) {
        if (position + step <= n && m_tree[position + step] < remaining) {
            position += step;
            remaining -= m_tree[position];
        }
    }
    return static_cast<int>(n - 1 - position);
}
