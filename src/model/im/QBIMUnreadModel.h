#pragma once

#include "model/im/QBIMReadStateModel.h"

// The unread count of a conversation was cleared on one of the user's clients (system type 2).
// Published on the account's own system topic so the server and the other clients clear theirs.
class QBIMUnreadModel : public QBIMReadStateModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMUnreadModel)

public:
    quint64 type() const override { return QBIMSystemType::Unread; }
};
