/*
 * Parses a payload into a model, asks the handlers whether its topic is acceptable, then hands
 * them the model in list order. The built-in handlers that write share one batch, so a run takes
 * effect when finish() closes it.
 */
#include "im/QBIMProcessor.h"

#include "foundation/QBLog.h"
#include "im/QBIMHandleProtocol.h"
#include "im/QBIMMessageHandle.h"
#include "im/QBIMNotificationHandle.h"
#include "im/QBIMSysCommandHandle.h"
#include "model/im/QBIMDataModel.h"
#include "model/im/QBMessageParser.h"

QBIMProcessor::QBIMProcessor(QBIMAccountDataPool& pool, QBNotificationCenter* center)
    : m_pool(pool), m_batch(center) {
    // The system handler gets this same instance, not a second message handler.
    auto messages = std::make_shared<QBIMMessageHandle>(pool, m_batch);
    m_handlers = {messages, std::make_shared<QBIMNotificationHandle>(),
                  std::make_shared<QBIMSysCommandHandle>(pool, m_batch, messages)};
}

QBIMProcessor::~QBIMProcessor() = default;

void QBIMProcessor::insertHandler(qsizetype position, HandlerPtr handler) {
    if (handler) {
        // With the three built-in handlers, position 1 lands before the notification handler and 9
        // becomes 3, the end.
        m_handlers.insert(std::clamp<qsizetype>(position, 0, m_handlers.size()),
                          std::move(handler));
    }
}

void QBIMProcessor::processData(const QByteArray& data, const QString& topic) {
    processOne(data, topic);
    m_batch.finish();
}

void QBIMProcessor::processPayloads(const QList<Payload>& payloads) {
    for (const Payload& payload : payloads) {
        processOne(payload.first, payload.second);
    }
    m_batch.finish();
}

void QBIMProcessor::processOne(const QByteArray& data, const QString& topic) {
    const std::shared_ptr<QBIMDataModel> model =
        QBMessageParser::parseMesssageWithTopic(topic, data);
    if (!model) {
        return;
    }
    // Asked in a pass of its own, so a refusal by the last handler comes before the first has
    // processed anything.
    for (const HandlerPtr& handler : m_handlers) {
        if (!handler->acceptsTopic(*model, topic)) {
            return;
        }
    }
    for (const HandlerPtr& handler : m_handlers) {
        handler->processData(model);
    }
}
