#pragma once

#include "model/im/QBIMDataModel.h"

// New mail arrived for one of the user's mailboxes (service type 3). Only its arrival matters:
// the body is never read, and the model carries no fields of its own.
class QBIMNewMailModel : public QBIMDataModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMNewMailModel)

public:
    QBIMNewMailModel();

    quint64 serviceType() const override { return static_cast<quint64>(QBIMServiceType::NewMail); }
};
