#pragma once

#include "im/QBIMHandleProtocol.h"

// The handler of new-mail pushes (service type 3): the client reads no mail, so they are
// dropped.
class QBIMNotificationHandle : public QBIMHandleProtocol {
public:
    void processData(const std::shared_ptr<QBIMDataModel>& model) override;
};
