#pragma once

#include <QList>

#include <algorithm>
#include <utility>

#include "ui/kit/QBSectionHeaderModel.h"

// A sectioned list kept as headers plus one list of rows per header, read by a table as one
// flat sequence of items: header 0, the rows of section 0, header 1, the rows of section 1, ...
// Position look-ups walk the sections, not the rows, so they stay cheap for long sections.
template <typename Row>
class QBSectionTableViewModel {
public:
    // One item of the flat sequence: a header or a row, never both.
    struct Item {
        const QBSectionHeaderModel* header = nullptr;
        const Row* row = nullptr;
        int section = -1;
        int indexInSection = -1;  // -1 for a header
        bool isHeader() const { return header != nullptr; }
    };

    QBSectionTableViewModel() = default;
    // Entry k of datas belongs to header k; the shorter list decides how many sections there are.
    QBSectionTableViewModel(QList<QList<Row>> datas, QList<QBSectionHeaderModel> headers)
        : m_headers(std::move(headers)), m_datas(std::move(datas)) {
        const auto sections = std::min(m_headers.size(), m_datas.size());
        m_headers.resize(sections);
        m_datas.resize(sections);
    }

    const QList<QBSectionHeaderModel>& headers() const { return m_headers; }
    const QList<QList<Row>>& datas() const { return m_datas; }
    int sectionCount() const { return static_cast<int>(m_headers.size()); }

    // Sections plus every row.
    int countOfItems() const {
        int count = sectionCount();
        for (const QList<Row>& rows : m_datas) {
            count += static_cast<int>(rows.size());
        }
        return count;
    }

    // The section holding the flat position and the row's index in it; the index is -1 when the
    // position is the section's header. (-1, -1) outside the sequence.
    std::pair<int, int> arrayAtIndex(int position) const {
        if (position < 0 || sectionCount() == 0) {
            return {-1, -1};
        }
        int rest = position;
        for (int section = 0; section < sectionCount(); ++section) {
            if (rest == 0) {
                return {section, -1};
            }
            const int size = static_cast<int>(m_datas[section].size());
            if (rest - 1 < size) {
                return {section, rest - 1};
            }
            rest -= size + 1;
        }
        return {-1, -1};
    }

    Item objectInItemsAtIndex(int position) const {
        const auto [section, index] = arrayAtIndex(position);
        Item item;
        if (section < 0) {
            return item;
        }
        item.section = section;
        item.indexInSection = index;
        if (index < 0) {
            item.header = &m_headers[section];
        } else {
            item.row = &m_datas[section][index];
        }
        return item;
    }

    // At a row's position the row goes in before it; at the position of header k (k >= 1) it is
    // appended to section k - 1, the section that ends there; one past the end appends to the
    // last section. Position 0 has no section before it and is refused. True when inserted.
    bool insertObject(Row row, int position) {
        if (position == countOfItems() && sectionCount() > 0) {
            m_datas.last().append(std::move(row));
            return true;
        }
        const auto [section, index] = arrayAtIndex(position);
        if (section < 0) {
            return false;
        }
        if (index >= 0) {
            m_datas[section].insert(index, std::move(row));
            return true;
        }
        if (section == 0) {
            return false;
        }
        m_datas[section - 1].append(std::move(row));
        return true;
    }

    // Removes the row at the position; a header is never removed. True when a row went.
    bool removeObjectFromItemsAtIndex(int position) {
        const auto [section, index] = arrayAtIndex(position);
        if (section < 0 || index < 0) {
            return false;
        }
        m_datas[section].removeAt(index);
        return true;
    }

    // The flat position of row `index` of the section; -1 for a section that does not exist.
    int compositeIndexForIndex(int index, int section) const {
        if (section < 0 || section >= sectionCount()) {
            return -1;
        }
        int position = 0;
        for (int earlier = 0; earlier < section; ++earlier) {
            position += static_cast<int>(m_datas[earlier].size()) + 1;
        }
        return position + index + 1;
    }

private:
    QList<QBSectionHeaderModel> m_headers;
    QList<QList<Row>> m_datas;
};
