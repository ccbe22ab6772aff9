#pragma once

#include <QString>

#include <utility>

// The header row of a sectioned list. A hidden header still takes a row, drawn next to nothing
// high, so a list of one unnamed section needs no special case.
class QBSectionHeaderModel {
public:
    QBSectionHeaderModel() = default;
    QBSectionHeaderModel(QString title, bool hidden)
        : m_title(std::move(title)), m_hidden(hidden) {}

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // A height slot for lists that keep one per header; the contact lists measure their own.
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }

private:
    QString m_title;
    bool m_hidden = false;
    double m_rowHeight = 0;
};
