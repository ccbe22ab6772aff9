#pragma once

#include <QString>

#include <memory>

#include "im/QBIMHandleProtocol.h"

class QBAccount;
class QBIMAccountDataPool;
class QBIMMessageModel;
class QBIMReceiveBatch;

// The handler of chat messages (service type 0): stores each message for every added account
// it concerns, updates the conversation and announces it with QBIMNotifications::kReceiveMessage.
//
// A message must agree with its topic: a one-to-one message arrives on the chat topic of its
// own sender and peer, a group message on its group's chat topic. Its id must be a generated id
// (32 hex digits), since it keys the row and names files. Ids already stored for an account are
// dropped, which also drops the broker's echo of this client's own sends. A recall is applied
// to a stored message, or to the conversation's last message when that was never stored here
// (it came with a server sync), and only when it comes from that message's sender (where the
// sender is known; addresses compared in normal form).
//
// Runs on the processor queue; writes and notifications go through the processor's batch.
class QBIMMessageHandle : public QBIMHandleProtocol {
public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;

    // Both must outlive the handler.
    QBIMMessageHandle(QBIMAccountDataPool& pool, QBIMReceiveBatch& batch);

    bool acceptsTopic(const QBIMDataModel& model, const QString& topic) const override;
    void processData(const std::shared_ptr<QBIMDataModel>& model) override;

    // Stores one message for one account: false when it was dropped (a duplicate, no
    // conversation, a recall that does not apply) or its row could not be written. The
    // announcement carries `announced` when given (a public notice stored as a message), else
    // the message.
    bool addMessage(const MessagePtr& message, const AccountPtr& account,
                    const std::shared_ptr<QBIMDataModel>& announced = {});

    QBIMAccountDataPool& accountDataPool() const { return m_pool; }

private:
    void addGroupMessage(const MessagePtr& message);
    void addSingleMessage(const MessagePtr& message);

    QBIMAccountDataPool& m_pool;
    QBIMReceiveBatch& m_batch;
};
