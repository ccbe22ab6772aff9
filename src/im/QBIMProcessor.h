#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

#include "im/QBIMReceiveBatch.h"

class QBIMAccountDataPool;
class QBIMHandleProtocol;
class QBNotificationCenter;

// Parses each received payload once and offers the model to every handler in order: message,
// group command (inserted at kGroupCommandPosition when there is one), notification, system.
// A payload that does not parse, or whose addresses a handler refuses for its topic, reaches
// no handler.
//
// Payloads are processed in runs: the writes of a run to each account database are one
// transaction, and its app notifications are posted after the commit, in order.
//
// Used on the processor queue only (one thread at a time).
class QBIMProcessor {
public:
    using HandlerPtr = std::shared_ptr<QBIMHandleProtocol>;
    using Payload = std::pair<QByteArray, QString>;  // bytes, topic

    static constexpr qsizetype kGroupCommandPosition = 1;

    // Both must outlive the processor; center null: the shared center.
    explicit QBIMProcessor(QBIMAccountDataPool& pool, QBNotificationCenter* center = nullptr);
    ~QBIMProcessor();
    QBIMProcessor(const QBIMProcessor&) = delete;
    QBIMProcessor& operator=(const QBIMProcessor&) = delete;

    // One payload, written and announced before it returns.
    void processData(const QByteArray& data, const QString& topic);
    // A run of payloads in arrival order, written and announced together.
    void processPayloads(const QList<Payload>& payloads);

    const QList<HandlerPtr>& handlers() const { return m_handlers; }
    // Adds a handler at position (clamped to the list).
    void insertHandler(qsizetype position, HandlerPtr handler);
    // The run the handlers write and announce through (handed to handlers made later).
    QBIMReceiveBatch& batch() { return m_batch; }
    QBIMAccountDataPool& accountDataPool() const { return m_pool; }

private:
    void processOne(const QByteArray& data, const QString& topic);

    QBIMAccountDataPool& m_pool;
    QBIMReceiveBatch m_batch;
    QList<HandlerPtr> m_handlers;
};
