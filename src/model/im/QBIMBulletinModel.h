#pragma once

#include "model/im/QBIMTextModel.h"

// A group bulletin (type 17), written like a text message.
class QBIMBulletinModel : public QBIMTextModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMBulletinModel)

public:
    quint64 type() const override { return QBIMMessageType::Bulletin; }
};
