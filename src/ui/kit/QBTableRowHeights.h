#pragma once

#include <QtGlobal>

#include <vector>

// Row heights of a table with O(log n) point update, top-of-row and row-at-offset, kept in a
// Fenwick tree. Rows are stored last row first, so inserting or removing rows at the top (older
// messages loaded above a chat, a conversation moving to the top of a list) is an append or a
// truncation of the tree; changes elsewhere rebuild it in O(n). Each row also carries whether
// its height is only an estimate still to be measured. The tree is the only copy of the heights
// (a row's own height is read back from it in O(log n)): at a million rows the first touch of
// every page of a second array cost more than all the reads it saves.
class QBTableRowHeights {
public:
    int count() const { return static_cast<int>(size()); }
    qint64 total() const { return m_total; }

    // Replaces all rows; heightOf(row) is called once per row unless estimate > 0, in which case
    // every row starts at estimate and is marked as estimated.
    template <typename HeightOf>
    void reset(int rows, int estimate, HeightOf heightOf) {
        const auto n = static_cast<size_t>(qMax(0, rows));
        reserveFor(n);
        m_tree.assign(n + 1, qMax(0, estimate));
        m_tree[0] = 0;
        m_estimated.assign(n, estimate > 0);
        if (estimate <= 0) {
            for (size_t row = 0; row < n; ++row) {
                m_tree[n - row] = qMax(0, heightOf(static_cast<int>(row)));
            }
        }
        buildInPlace();
    }
    void clear();

    int height(int row) const;
    bool isEstimated(int row) const { return m_estimated[index(row)]; }
    // Sets a measured height; returns the change of the total.
    int setHeight(int row, int height);
    void markEstimated(int row) { m_estimated[index(row)] = true; }

    // Inserts rows before row `at` (at == count() appends) with the given heights, in row order;
    // estimated marks them as still to be measured.
    void insert(int at, const std::vector<int>& heights, bool estimated);
    void remove(int at, int rows);

    // Offset of the row's top edge from the top of the first row.
    qint64 top(int row) const;
    // The row covering the offset, -1 when the offset lies above the first row or below the last.
    int rowAt(qint64 offset) const;

private:
    size_t size() const { return m_tree.empty() ? 0 : m_tree.size() - 1; }
    size_t index(int row) const { return size() - 1 - static_cast<size_t>(row); }
    // Sum of the first n stored values (the n last rows).
    qint64 sumFirst(size_t n) const;
    // The stored value k, read back from the tree.
    qint64 valueAt(size_t k) const;
    // Room for rows put in at the top later, so the first of them do not copy (and fault in)
    // the whole cache again; reserved before filling for the same reason.
    void reserveFor(size_t rows);
    // m_tree[1..n] holds plain values; turns them into the tree and sets the total.
    void buildInPlace();
    // The reverse: turns the tree back into plain values, for a change in the middle.
    void flatten();
    void append(int height);

    std::vector<qint64> m_tree;     // one-based Fenwick tree over the heights, last row first
    std::vector<bool> m_estimated;  // last row first
    qint64 m_total = 0;
};
