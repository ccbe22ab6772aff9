#pragma once

#include "model/im/QBIMTextModel.h"

// A message of a type this client does not know: kept and shown like a text message whose
// text says the type is not supported.
class QBIMUnknownMessageModel : public QBIMTextModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMUnknownMessageModel)

public:
    QString content() const override;
};
