#pragma once

#include <QString>

#include <memory>

class QBIMDataModel;

// A handler of received payloads. The processor offers every parsed payload to each handler in
// a fixed order; each handler acts on its own service types only and never stops the others.
class QBIMHandleProtocol {
public:
    virtual ~QBIMHandleProtocol() = default;

    // Whether the payload's own addresses agree with the topic it arrived on. A handler
    // answers for its own payloads only (true for the others); a payload that any handler
    // refuses is dropped before any handler acts on it, so nobody can speak for an address by
    // putting it into a payload sent elsewhere.
    virtual bool acceptsTopic(const QBIMDataModel& model, const QString& topic) const {
        Q_UNUSED(model)
        Q_UNUSED(topic)
        return true;
    }

    virtual void processData(const std::shared_ptr<QBIMDataModel>& model) = 0;
};
