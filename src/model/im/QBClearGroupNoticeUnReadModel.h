#pragma once

#include "model/im/QBIMReadStateModel.h"

// The unread group notices were cleared on one of the user's clients (system type 3). Only
// received: the app server sends these, this client never does.
class QBClearGroupNoticeUnReadModel : public QBIMReadStateModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBClearGroupNoticeUnReadModel)

public:
    quint64 type() const override { return QBIMSystemType::ClearGroupNoticeUnread; }

protected:
    // A missing address is left out rather than written as "".
    bool writesMissingEmail() const override { return false; }
};
