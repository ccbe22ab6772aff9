/*
 * Holds a title and its detail as two plain strings, with no cleaning or translation, so callers
 * pass texts ready to show.
 */
#pragma once

#include <QString>

#include <utility>

// One title/detail row of a contact's details ("Telephone": the number).
class QBContactDetailItem {
public:
    QBContactDetailItem() = default;
    QBContactDetailItem(QString title, QString detail)
        : m_title(std::move(title)), m_detail(std::move(detail)) {}

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const QString& detail() const { return m_detail; }
    void setDetail(const QString& detail) { m_detail = detail; }

    // Memberwise: two items are equal when both title and detail match.
    bool operator==(const QBContactDetailItem& other) const = default;

private:
    QString m_title;
    QString m_detail;
};
