#pragma once

#include <memory>

#include "storage/QBDatabaseQueue.h"

// Base of the accessors of one table. An accessor whose database could not be opened has no
// queue: its reads return nothing and its writes report failure.
class QBTableBase {
public:
    explicit QBTableBase(std::shared_ptr<QBDatabaseQueue> queue) : m_queue(std::move(queue)) {}
    virtual ~QBTableBase() = default;

    const std::shared_ptr<QBDatabaseQueue>& dbQueue() const { return m_queue; }

protected:
    // Runs the block when the database is open; false when it is not.
    bool withDatabase(const std::function<void(QBDatabase&)>& block) const {
        if (!m_queue) {
            return false;
        }
        m_queue->inDatabase(block);
        return true;
    }

    // One exclusive transaction; the block returns false to roll everything back.
    bool inTransaction(const std::function<bool(QBDatabase&)>& block) const {
        if (!m_queue) {
            return false;
        }
        return m_queue->inTransaction([&](QBDatabase& db, bool& rollback) { rollback = !block(db); });
    }

private:
    std::shared_ptr<QBDatabaseQueue> m_queue;
};
