/*
 * Ends a new-mail push with one debug line; null models and other service types pass through
 * without a trace.
 */
#include "im/QBIMNotificationHandle.h"

#include "foundation/QBLog.h"
#include "model/im/QBIMDataModel.h"

void QBIMNotificationHandle::processData(const std::shared_ptr<QBIMDataModel>& model) {
    if (model && model->serviceType() == static_cast<quint64>(QBIMServiceType::NewMail)) {
        QB_LOG_DEBUG("im", "new-mail push dropped");
    }
}
