#pragma once

#include "model/im/QBIMTextModel.h"

// A tip line shown in the middle of the chat (type 10), written like a text message.
class QBIMTipsModel : public QBIMTextModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMTipsModel)

public:
    quint64 type() const override { return QBIMMessageType::Tips; }
};
