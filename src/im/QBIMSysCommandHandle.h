#pragma once

#include <QString>

#include <memory>

#include "im/QBIMHandleProtocol.h"

class QBClearGroupNoticeUnReadModel;
class QBIMAccountDataPool;
class QBIMClientStateModel;
class QBIMMessageHandle;
class QBIMReceiveBatch;
class QBIMSystemPublicNoticeModel;
class QBIMUnreadModel;

// The handler of system payloads (service type 2): client states, unread counts cleared on
// another client, group notices read, and public notices. Each is announced with its app
// notification; unread clears and public notices also change the account's conversations.
//
// Client states and unread clears concern one account and must arrive on that account's own
// system topic; others are dropped.
class QBIMSysCommandHandle : public QBIMHandleProtocol {
public:
    // All must outlive the handler; public notices are stored through messages.
    QBIMSysCommandHandle(QBIMAccountDataPool& pool, QBIMReceiveBatch& batch,
                         std::shared_ptr<QBIMMessageHandle> messages);

    bool acceptsTopic(const QBIMDataModel& model, const QString& topic) const override;
    void processData(const std::shared_ptr<QBIMDataModel>& model) override;

    void processPublicNotice(const std::shared_ptr<QBIMSystemPublicNoticeModel>& notice);
    void processUnreadCommand(const std::shared_ptr<QBIMUnreadModel>& unread);
    void processClientState(const std::shared_ptr<QBIMClientStateModel>& state);
    void processClearGroupNoticeUnreadCommand(
        const std::shared_ptr<QBClearGroupNoticeUnReadModel>& command);

private:
    QBIMAccountDataPool& m_pool;
    QBIMReceiveBatch& m_batch;
    std::shared_ptr<QBIMMessageHandle> m_messages;
};
