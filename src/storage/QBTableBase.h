#pragma once

#include <QList>

#include <memory>
#include <optional>
#include <type_traits>

#include "foundation/QBLog.h"
#include "storage/QBDatabaseQueue.h"

// Base of the accessors of one table. An accessor whose database could not be opened has no
// queue: its reads return nothing and its writes report failure.
class QBTableBase {
public:
    explicit QBTableBase(std::shared_ptr<QBDatabaseQueue> queue) : m_queue(std::move(queue)) {}
    virtual ~QBTableBase() = default;

    const std::shared_ptr<QBDatabaseQueue>& dbQueue() const { return m_queue; }

protected:
    // What the table holds, as log lines name it.
    virtual const char* logName() const { return "table"; }
    // Logs that operation found the database closed.
    void logClosed(const char* operation) const {
        QB_LOG_ERROR("db", "{} {}: the database is not open", logName(), operation);
    }
    // True when the database is open; else logged for operation.
    bool isOpen(const char* operation) const {
        if (!m_queue) {
            logClosed(operation);
        }
        return m_queue != nullptr;
    }

    // Runs the block when the database is open; false when it is not.
    bool withDatabase(const std::function<void(QBDatabase&)>& block) const {
        if (!m_queue) {
            return false;
        }
        m_queue->inDatabase(block);
        return true;
    }

    // Every row of the query, each made by read (called with the result set on a row); empty
    // when the database is not open or the query fails.
    template <typename Read>
    auto readRows(const QString& sql, const QVariantList& values, Read read) const {
        QList<std::invoke_result_t<Read&, const QBResultSet&>> result;
        withDatabase([&](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(sql, values);
            while (rows.next()) {
                result.append(read(rows));
            }
        });
        return result;
    }

    // The last row of the query, made by read; nothing when there is none (or the database is
    // not open or the query fails). Rows before it are read but not kept.
    template <typename Read>
    auto readLastRow(const QString& sql, const QVariantList& values, Read read) const {
        std::optional<std::invoke_result_t<Read&, const QBResultSet&>> last;
        withDatabase([&](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(sql, values);
            while (rows.next()) {
                last = read(rows);
            }
        });
        return last;
    }

    // One statement; true when it ran and changed at least one row.
    bool writeRows(const QString& sql, const QVariantList& values) const {
        bool changed = false;
        withDatabase(
            [&](QBDatabase& db) { changed = db.executeUpdate(sql, values) && db.changes() > 0; });
        return changed;
    }

    // One exclusive transaction; the block returns false to roll everything back.
    bool inTransaction(const std::function<bool(QBDatabase&)>& block) const {
        if (!m_queue) {
            return false;
        }
        return m_queue->inTransaction(
            [&](QBDatabase& db, bool& rollback) { rollback = !block(db); });
    }

private:
    std::shared_ptr<QBDatabaseQueue> m_queue;
};
