#pragma once

#include "model/im/QBIMMessageModel.h"

// A shake (type 14): no fields of its own; the body carries no "p".
class QBIMJitterModel : public QBIMMessageModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMJitterModel)

public:
    quint64 type() const override { return QBIMMessageType::Jitter; }
    QString shortDescription() const override;
};
