#pragma once

#include <QtGlobal>

#include <vector>

// Row heights of a table with O(log n) point update, top-of-row and row-at-offset, kept in a
// Fenwick tree. Rows are stored last row first, so inserting or removing rows at the top (older
// messages loaded above a chat, a conversation moving to the top of a list) is an append or a
// truncation of the tree; changes elsewhere rebuild it in O(n). Each row also carries whether
// its height is only an estimate still to be measured.
class QBTableRowHeights {
public:
    int count() const { return static_cast<int>(m_heights.size()); }
    qint64 total() const { return m_total; }

    // Replaces all rows; heightOf(row) is called once per row unless estimate > 0, in which case
    // every row starts at estimate and is marked as estimated.
    template <typename HeightOf>
    void reset(int rows, int estimate, HeightOf heightOf) {
        reserveFor(static_cast<size_t>(rows));
        m_heights.assign(static_cast<size_t>(rows), estimate);
        m_estimated.assign(static_cast<size_t>(rows), estimate > 0);
        if (estimate <= 0) {
            for (int row = 0; row < rows; ++row) {
                m_heights[index(row)] = qMax(0, heightOf(row));
            }
        }
        rebuild();
    }
    void clear();

    int height(int row) const { return m_heights[index(row)]; }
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
    size_t index(int row) const { return m_heights.size() - 1 - static_cast<size_t>(row); }
    // Sum of the first n stored values (the n last rows).
    qint64 sumFirst(size_t n) const;
    // Room for rows put in at the top later, so the first of them do not copy (and fault in)
    // the whole cache again; reserved before filling for the same reason.
    void reserveFor(size_t rows);
    void rebuild();
    void append(int height);

    std::vector<qint32> m_heights;  // last row first
    std::vector<bool> m_estimated;  // same order
    std::vector<qint64> m_tree;     // one-based Fenwick tree over m_heights
    qint64 m_total = 0;
};
