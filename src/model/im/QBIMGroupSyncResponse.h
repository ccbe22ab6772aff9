#pragma once

#include <QList>

#include <memory>

class QBIMGroupModel;

// The outcome of one group sync: the server's sync time and the groups that changed.
class QBIMGroupSyncResponse {
public:
    QBIMGroupSyncResponse();

    double syncTime() const { return m_syncTime; }
    void setSyncTime(double syncTime) { m_syncTime = syncTime; }
    const QList<std::shared_ptr<QBIMGroupModel>>& changeGroups() const { return m_changeGroups; }
    void setChangeGroups(QList<std::shared_ptr<QBIMGroupModel>> groups) {
        m_changeGroups = std::move(groups);
    }

private:
    double m_syncTime = 0;
    QList<std::shared_ptr<QBIMGroupModel>> m_changeGroups;
};
