#include "ui/kit/QBTableRowHeights.h"

#include <algorithm>

namespace {

size_t lowBit(size_t i) {
    return i & (~i + 1);
}

}  // namespace

void QBTableRowHeights::clear() {
    m_heights.clear();
    m_estimated.clear();
    m_tree.assign(1, 0);
    m_total = 0;
}

void QBTableRowHeights::reserveFor(size_t rows) {
    const size_t capacity = rows + rows / 16 + 64;
    if (m_heights.capacity() < rows) {
        m_heights.reserve(capacity);
    }
    if (m_tree.capacity() < rows + 1) {
        m_tree.reserve(capacity + 1);
    }
}

void QBTableRowHeights::rebuild() {
    const size_t n = m_heights.size();
    reserveFor(n);
    m_tree.assign(n + 1, 0);
    m_total = 0;
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        m_total += m_heights[i - 1];
        const size_t parent = i + lowBit(i);
        if (parent <= n) {
            m_tree[parent] += m_tree[i];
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

void QBTableRowHeights::append(int height) {
    m_heights.push_back(height);
    const size_t i = m_heights.size();
    // The new node covers (i - lowBit(i), i]: its own value plus the stored ones before it.
    m_tree.push_back(height + sumFirst(i - 1) - sumFirst(i - lowBit(i)));
    m_total += height;
}

int QBTableRowHeights::setHeight(int row, int height) {
    height = qMax(0, height);
    const size_t k = index(row);
    m_estimated[k] = false;
    const int delta = height - m_heights[k];
    if (delta == 0) {
        return 0;
    }
    m_heights[k] = height;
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
    if (m_tree.empty()) {
        m_tree.assign(1, 0);
    }
    if (at == 0) {
        // The new first row is stored last: append from the last inserted row up.
        for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
            append(qMax(0, *it));
            m_estimated.push_back(estimated);
        }
        return;
    }
    const auto position = static_cast<std::ptrdiff_t>(m_heights.size() - static_cast<size_t>(at));
    std::vector<qint32> stored;
    stored.reserve(heights.size());
    for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
        stored.push_back(qMax(0, *it));
    }
    m_heights.insert(m_heights.begin() + position, stored.begin(), stored.end());
    m_estimated.insert(m_estimated.begin() + position, heights.size(), estimated);
    rebuild();
}

void QBTableRowHeights::remove(int at, int rows) {
    if (rows <= 0) {
        return;
    }
    const size_t n = m_heights.size();
    const size_t first = n - static_cast<size_t>(at) - static_cast<size_t>(rows);
    if (at == 0) {
        // The first rows are the last stored values: the nodes before them do not cover them.
        for (size_t k = first; k < n; ++k) {
            m_total -= m_heights[k];
        }
        m_heights.resize(first);
        m_estimated.resize(first);
        m_tree.resize(first + 1);
        return;
    }
    m_heights.erase(
        m_heights.begin() + static_cast<std::ptrdiff_t>(first),
        m_heights.begin() + static_cast<std::ptrdiff_t>(first + static_cast<size_t>(rows)));
    m_estimated.erase(
        m_estimated.begin() + static_cast<std::ptrdiff_t>(first),
        m_estimated.begin() + static_cast<std::ptrdiff_t>(first + static_cast<size_t>(rows)));
    rebuild();
}

qint64 QBTableRowHeights::top(int row) const {
    if (row >= count()) {
        return m_total;
    }
    // Rows row..last are the first stored values.
    return m_total - sumFirst(index(row) + 1);
}

int QBTableRowHeights::rowAt(qint64 offset) const {
    const size_t n = m_heights.size();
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
