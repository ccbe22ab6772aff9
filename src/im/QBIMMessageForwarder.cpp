/*
 * Sends chosen messages on to other conversations, either each as a message of its own or together
 * as one server-made record per target. Both ways first copy and filter the lists, then start
 * asynchronous requests whose callbacks share a counter, and the last answer triggers the outcome.
 * A merged forward has two such rounds: the record requests must all succeed before sendMerged
 * starts the sends. The first round depends on the forwarder still being alive, while the second
 * needs only its shared Report.
 */
#include "im/QBIMMessageForwarder.h"

#include <algorithm>

#include "foundation/QBLog.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBChatEndpoints.h"

namespace {

// Counts the answers of the sends one forward started and reports once the last has come.
// Held by the sends' callbacks only.
struct Report {
    // The total has to be set before the first send starts, because answer() compares against it
    // and a send may answer at once.
    qsizetype total = 0;
    qsizetype answered = 0;
    qsizetype failed = 0;
    QBIMMessageForwarder::Finished finished;

    void answer(bool succeeded) {
        ++answered;
        if (!succeeded) {
            ++failed;
        }
        // Failures count as answers too: with total 3 and one failure, the third answer calls
        // finished(3, 1).
        if (answered == total && finished) {
            finished(total, failed);
        }
    }
};

bool isNonEmptyText(const QJsonValue& value) {
    return value.isString() && !value.toString().isEmpty();
}

}  // namespace

QBIMMessageForwarder::QBIMMessageForwarder(std::shared_ptr<QBIMMessageSender> sender,
                                           std::shared_ptr<QBIMMessageManager> manager)
    : m_sender(std::move(sender)),
      m_manager(std::move(manager)),
      m_self(std::make_shared<QBIMMessageForwarder*>(this)) {}

QBIMMessageForwarder::~QBIMMessageForwarder() = default;

bool QBIMMessageForwarder::isForwardable(const QBIMMessageModel& message) {
    if (message.recall()) {
        return false;
    }
    switch (message.type()) {
        case QBIMMessageType::Text:
        case QBIMMessageType::Tips:
        case QBIMMessageType::Image:
        case QBIMMessageType::Voice:
        case QBIMMessageType::File:
        case QBIMMessageType::Merge:
            return true;
        // Any type not listed is skipped by forwardOneByOne. forwardMerged doesn't ask this method
        // and leaves out recalled messages only, so other types still go into a record.
        default:
            return false;
    }
}

QBIMMessageForwarder::Messages QBIMMessageForwarder::oldestFirst(const Messages& messages) {
    Messages sorted = messages;
    // Nulls go first because the comparison below dereferences both messages.
    sorted.removeIf([](const MessagePtr& message) { return !message; });
    std::stable_sort(sorted.begin(), sorted.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->time() < b->time();
    });
    return sorted;
}

std::optional<QVariantMap> QBIMMessageForwarder::mergeInformation(const QString& summary,
                                                                  const QJsonObject& reply) {
    const QJsonValue historyId = reply.value(QBChatEndpoints::kHistoryIdKey);
    const QJsonValue chatKey = reply.value(QBChatEndpoints::kChatKeyKey);
    if (!isNonEmptyText(historyId) || !isNonEmptyText(chatKey)) {
        return std::nullopt;
    }
    QVariantMap information;
    // No summary is the empty text.
    information.insert(QBIMMessageSender::kMergeSummaryKey,
                       summary.isNull() ? QString(QLatin1String("")) : summary);
    information.insert(QBIMMessageSender::kMergeHistoryIdKey, historyId.toString());
    information.insert(QBIMMessageSender::kMergeChatKeyKey, chatKey.toString());
    // A missing or non-numeric expiry becomes 0 and does not refuse the reply, unlike a missing id
    // or key.
    information.insert(QBIMMessageSender::kMergeExpireKey,
                       reply.value(QBChatEndpoints::kExpireKey).toVariant().toLongLong());
    return information;
}

qsizetype QBIMMessageForwarder::forwardOneByOne(const Messages& messages,
                                                const Conversations& targets, Finished finished) {
    Messages sent = oldestFirst(messages);
    // Dereferencing is fine here since oldestFirst has already dropped the nulls.
    sent.removeIf([](const MessagePtr& message) { return !isForwardable(*message); });
    Conversations to = targets;
    to.removeIf([](const ConversationPtr& target) { return !target; });
    auto report = std::make_shared<Report>();
    // One send per pair of message and target: 3 forwardable messages to 2 targets make 6.
    report->total = sent.size() * to.size();
    report->finished = std::move(finished);
    if (report->total == 0) {
        if (report->finished) {
            report->finished(0, 0);
        }
        return 0;
    }
    for (const ConversationPtr& target : to) {
        for (const MessagePtr& message : sent) {
            // Without a sender each pair is answered as failed, so finished still arrives, with
            // failed equal to total, before this method returns.
            if (!m_sender) {
                report->answer(false);
                continue;
            }
            m_sender->forwardMessage(
                message, target, [report] { report->answer(true); },
                [report](const QBError& error) {
                    QB_LOG_WARN("im", "forward: a message was not sent: {}", error.text());
                    report->answer(false);
                });
        }
    }
    return report->total;
}

// Requests one record per target and waits for every answer, failed ones included, before
// deciding. The outcome is either refused, with nothing sent, or the sends followed by started.
void QBIMMessageForwarder::forwardMerged(const QString& peerId, const Messages& messages,
                                         const Conversations& targets, MergedHandlers handlers) {
    Conversations to = targets;
    to.removeIf([](const ConversationPtr& target) { return !target; });
    Messages recorded = oldestFirst(messages);
    // What was recalled stays out of the record too.
    recorded.removeIf([](const MessagePtr& message) { return message->recall(); });
    if (!m_manager || !m_sender || to.isEmpty() || recorded.isEmpty()) {
        if (handlers.refused) {
            handlers.refused(
                QBError(QBIMMessageManager::kErrorDomain, kNoRecordCode, kNoRecordText));
        }
        return;
    }
    // Every target's record is made first; only when all are made is anything sent, so a
    // failure leaves nothing half done and the user may try again.
    struct Pending {
        Conversations targets;
        QList<QVariantMap> records;
        qsizetype answered = 0;
        std::optional<QBError> error;
        MergedHandlers handlers;
    };
    auto pending = std::make_shared<Pending>();
    pending->targets = to;
    // Replies may come in any order, so each writes its record at its target's index; the list
    // needs its full size beforehand.
    pending->records.resize(to.size());
    pending->handlers = std::move(handlers);
    // Counts forwards, not requests: a forward to 3 targets adds 1 here, and the last answer takes
    // it off again.
    m_pendingRecords += 1;
    // The destructor releases m_self, after which lock() gives null and late answers stop without
    // touching the forwarder or calling a handler.
    const std::weak_ptr<QBIMMessageForwarder*> weakSelf = m_self;
    const auto answerOne = [weakSelf, pending] {
        // Errors don't end the wait: with 3 targets, the first two answers return here whatever
        // they brought, and the third goes on.
        if (++pending->answered != pending->targets.size()) {
            return;
        }
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        QBIMMessageForwarder& forwarder = **self;
        // Lowered before any handler runs, so isMakingRecords() no longer counts this forward when
        // a handler asks.
        forwarder.m_pendingRecords -= 1;
        Conversations targets = pending->targets;
        // Skipped when a record failed, so no conversations are made for a forward that will be
        // refused.
        if (!pending->error && pending->handlers.conversationsForRecords) {
            targets = pending->handlers.conversationsForRecords(pending->targets);
            // Records and conversations are paired by index, so a list of another length can't be
            // matched up and is refused like one holding a null.
            if (targets.size() != pending->targets.size() || targets.contains(nullptr)) {
                QB_LOG_WARN("im", "merged record: a conversation to send it to was not made");
                pending->error = QBError(QBIMMessageManager::kErrorDomain, kNoConversationCode,
                                         kNoConversationText);
            }
        }
        if (pending->error) {
            if (pending->handlers.refused) {
                pending->handlers.refused(*pending->error);
            }
            return;
        }
        forwarder.sendMerged(targets, pending->records, pending->handlers.finished);
        // Called after the sends were handed over, so if they all answer at once, finished comes
        // before started.
        if (pending->handlers.started) {
            pending->handlers.started();
        }
    };
    // The manager is held by the requests it started, whatever becomes of this forwarder.
    const std::shared_ptr<QBIMMessageManager> manager = m_manager;
    for (qsizetype i = 0; i < to.size(); ++i) {
        manager->getChatCreateHistoryPeerId(
            peerId, *to.at(i), recorded,
            [pending, i, answerOne, manager](const QString& summary, const QJsonObject& reply) {
                if (std::optional<QVariantMap> information = mergeInformation(summary, reply)) {
                    pending->records[i] = *information;
                } else {
                    QB_LOG_WARN("im", "merged record: the reply names no record");
                    pending->error =
                        QBError(QBIMMessageManager::kErrorDomain, kNoRecordCode, kNoRecordText);
                }
                answerOne();
            },
            [pending, answerOne, manager](const QBError& error) {
                QB_LOG_WARN("im", "merged record not made: {}", error.text());
                // When several requests fail, the error of the last failure to arrive is the one
                // reported.
                pending->error = error;
                answerOne();
            });
    }
}

// Needs a non-null sender, which forwardMerged has checked, and a record for each target at the
// same index. The callbacks hold only the report, so finished is still called if the forwarder
// goes away meanwhile.
void QBIMMessageForwarder::sendMerged(const Conversations& targets,
                                      const QList<QVariantMap>& records,
                                      const Finished& finished) const {
    auto report = std::make_shared<Report>();
    report->total = targets.size();
    report->finished = finished;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        m_sender->sendMergeMessage(
            records.at(i), targets.at(i), [report] { report->answer(true); },
            [report](const QBError& error) {
                QB_LOG_WARN("im", "forward: a merged record was not sent: {}", error.text());
                report->answer(false);
            });
    }
}
