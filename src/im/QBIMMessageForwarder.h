#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/QBError.h"

class QBIMConversationModel;
class QBIMMessageManager;
class QBIMMessageModel;
class QBIMMessageSender;

// Forwards chosen messages into other conversations, the one way every window does it:
//  - one by one: every message of a kind the sender forwards goes out again as a new message
//    of each target, oldest first (others are skipped); or
//  - merged: the app server records the messages as one chat history per target, and only when
//    every record is made, each target gets one merged-record message pointing at its record.
//    A record that cannot be made, or whose reply lacks a "history_id" or a "chat_key" (both
//    non-empty text), stops the forward before anything is sent.
// A recalled message is never forwarded, neither alone nor inside a record.
// It shows nothing: its owner hears the outcome. The sends' outcome arrives once every send
// has answered, also after the forwarder (and its window) is gone; records still being made
// when the forwarder goes are dropped unsent.
//
// Main thread only; the callbacks run on the main thread.
class QBIMMessageForwarder {
public:
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<MessagePtr>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using Conversations = QList<ConversationPtr>;
    // How the sends went, once all have answered: how many were started and how many failed.
    using Finished = std::function<void(qsizetype total, qsizetype failed)>;

    static constexpr int kNoRecordCode = 9;
    static inline const QString kNoRecordText =
        QStringLiteral("The server did not make the merged record");
    static constexpr int kNoConversationCode = 10;
    static inline const QString kNoConversationText =
        QStringLiteral("The conversation for the merged record could not be made");

    struct MergedHandlers {
        // Every record was made: the conversations the records go to, one for each target in
        // its order (none: the targets themselves). A window whose targets are people makes
        // their conversations here, so that a refused forward leaves no empty ones behind;
        // a null among them refuses the forward.
        std::function<Conversations(const Conversations& targets)> conversationsForRecords;
        // Every record was made and the sends have started.
        std::function<void()> started;
        // No record (or a reply without one): nothing was sent.
        std::function<void(const QBError& error)> refused;
        Finished finished;
    };

    // A null sender or manager fails every forward.
    QBIMMessageForwarder(std::shared_ptr<QBIMMessageSender> sender,
                         std::shared_ptr<QBIMMessageManager> manager);
    ~QBIMMessageForwarder();

    QBIMMessageForwarder(const QBIMMessageForwarder&) = delete;
    QBIMMessageForwarder& operator=(const QBIMMessageForwarder&) = delete;

    // The kinds the sender forwards (and answers for): text, tips, image, voice, file, merged
    // record; never a recalled message.
    static bool isForwardable(const QBIMMessageModel& message);
    // The messages oldest first, nulls dropped; equal times keep their order.
    static Messages oldestFirst(const Messages& messages);
    // The merge information the sender takes ("s", "hid", "cid", "ex") from a create-history
    // reply; none when the reply lacks a non-empty "history_id" or "chat_key".
    static std::optional<QVariantMap> mergeInformation(const QString& summary,
                                                       const QJsonObject& reply);

    // Starts every send at once and returns how many were started (finished is called once,
    // at once when none was).
    qsizetype forwardOneByOne(const Messages& messages, const Conversations& targets,
                              Finished finished);
    // peerId: the chat the messages come from.
    void forwardMerged(const QString& peerId, const Messages& messages,
                       const Conversations& targets, MergedHandlers handlers);
    // Records are being made.
    bool isMakingRecords() const { return m_pendingRecords > 0; }

private:
    void sendMerged(const Conversations& targets, const QList<QVariantMap>& records,
                    const Finished& finished) const;

    std::shared_ptr<QBIMMessageSender> m_sender;
    std::shared_ptr<QBIMMessageManager> m_manager;
    // Pending record requests hold it weakly: they act only while the forwarder lives.
    std::shared_ptr<QBIMMessageForwarder*> m_self;
    int m_pendingRecords = 0;
};
