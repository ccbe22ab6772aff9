/*
 * Stands between callers and two sources of chat messages: the account's message table and the
 * chat server. The local methods mostly check the message id, pass the call to the table and log a
 * write that did nothing. The server methods check their input first, send the request, check the
 * shape of the reply and then report through the success or failure callback. A chat-log page goes
 * further: it is filtered, then merged into the table on a background pool, where mergePage also
 * joins it to an earlier synced run. The reply handlers hold copies of what they need, because
 * they run after the call has returned.
 */
#include "im/QBIMMessageManager.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

#include "contacts/QBContactManager.h"
#include "foundation/QBBackground.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBJson.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBMessageParser.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabaseHelper.h"

namespace {

QBError messageError(int code, const QString& text) {
    return QBError(QBIMMessageManager::kErrorDomain, code, text);
}

// Logs a write that stored nothing, so no database failure passes unseen.
bool logged(bool written, const char* what, const QString& key) {
    // The result is passed through unchanged, so a write can be wrapped in place inside an &&
    // chain.
    if (!written) {
        QB_LOG_WARN("im", "message table: {} stored nothing for {}", what, key);
    }
    return written;
}

// Marks a stored message recalled, but only for a recall that names the message's own sender.
bool applyRecall(const QBIMMessageTable& db, const QBIMMessageModel& recall) {
    // True means that no write failed, not that a recall took place: an unknown message, one
    // already recalled and a recall from someone else all give true, so they do not fail the page.
    // The message is looked up by the entry's own id, whereas addMessage takes the recalled id
    // from the content of a live recall.
    const QBIMMessageManager::MessagePtr stored = db.getMessageWithMessageId(recall.messageId());
    if (!stored || stored->recall()) {
        return true;
    }
    if (!QBString::qb_isSameAddress(stored->from(), recall.from())) {
        QB_LOG_WARN("im", "recall of {} refused: not from its sender", recall.messageId());
        return true;
    }
    return logged(db.updateRecall(true, recall.messageId()), "recall", recall.messageId());
}

// The merge of one chat-log page (off the main thread). False when a write failed.
bool mergePage(const QBIMMessageTable& db, const QBIMMessageManager::Messages& page,
               qint64 conversationId, quint64 conversationType, const QString& accountEmail,
               qint64 syncId) {
    // Stays true until a write fails. The loop carries on after a failure, so one bad row does not
    // keep the rest of the page out.
    bool ok = true;
    QBIMMessageManager::Messages kept;
    // The page lists the newest first; rows go in oldest first, so messages of one time keep
    // the order they were sent in, as received ones do.
    for (auto it = page.crbegin(); it != page.crend(); ++it) {
        const QBIMMessageManager::MessagePtr& message = *it;
        // These three values are set from the local conversation and account, replacing whatever
        // the parsed entry held. An entry whose sender is the account's own address becomes a sent
        // message.
        message->setConversationId(conversationId);
        message->setConversationType(conversationType);
        message->setIsSender(QBString::qb_isSameAddress(message->from(), accountEmail));
        const bool isRecall = message->type() == QBIMMessageType::Recall;
        // A row already stored is not overwritten; the one thing taken over from the server's
        // version is its recall mark. Entries of the recall type are not inserted at all.
        if (isRecall || db.messageExists(message->messageId())) {
            if (message->recall()) {
                // The call stands before `&& ok` so that it still runs after an earlier failure;
                // the other way round, a false `ok` would skip the recall.
                ok = applyRecall(db, *message) && ok;
            }
        } else if (!db.insertModel(*message) && !db.messageExists(message->messageId())) {
            // Stored meanwhile by the receive path is fine; anything else is a failure.
            QB_LOG_ERROR("im", "chat log: message {} could not be stored", message->messageId());
            ok = false;
        }
        if (!isRecall) {
            // Prepending while walking backwards restores the page's order. A page of m3, m2, m1
            // is walked as m1, m2, m3 and ends up as m3, m2, m1, so first() is the newest and
            // last() the oldest. Messages that were stored before are kept too, since they belong
            // to the span stamped below.
            kept.prepend(message);
        }
    }
    // A page holding nothing but recalls covers no span of time to stamp.
    if (kept.isEmpty()) {
        return ok;
    }
    // Must be read before the page is stamped. Afterwards the row would already carry the new
    // number, and the older run it belonged to could not be recognised.
    const QBIMMessageManager::MessagePtr first =
        db.getMessageWithMessageId(kept.first()->messageId());
    // A number of 1 or more marks a row from an earlier synced run that this page now touches. If
    // the page is stamped 7 and its newest row holds 5, run 5 is renumbered to 7, so both become
    // one run. A value below 1 counts as no run.
    if (first && first->syncId() >= 1 && first->syncId() != syncId) {
        ok = logged(
                 db.updateMessageSyncIdWithConversationId(conversationId, first->syncId(), syncId),
                 "run renumbering", kept.first()->messageId()) &&
             ok;
    }
    // The stamp covers a span of time, from the newest to the oldest kept message, and does not
    // list ids. It runs even if the renumbering failed; `ok` remembers that failure.
    ok = logged(db.updateMessageSyncIdWithConversationId(conversationId, syncId,
                                                         kept.first()->time(), kept.last()->time()),
                "page stamp", kept.first()->messageId()) &&
         ok;
    return ok;
}

}  // namespace

// Without an account the manager gets a null queue and an empty contact context. The queue and the
// contacts are built from the account first, because the return statement moves it away.
QBIMMessageManager QBIMMessageManager::initWithAccount(std::shared_ptr<QBAccount> account) {
    std::shared_ptr<QBDatabaseQueue> queue = account ? QBDatabaseHelper::shared().queueWithAccount(
                                                           account->email(), account->dataFolder())
                                                     : nullptr;
    QBContactContext contacts =
        account ? QBContactContext::forAccount(*account) : QBContactContext{};
    return QBIMMessageManager(std::move(account), std::move(queue), QBServerAPI::shared(),
                              std::move(contacts));
}

// Takes the queue, endpoints and contacts ready-made, where initWithAccount derives them from the
// account.
QBIMMessageManager::QBIMMessageManager(std::shared_ptr<QBAccount> account,
                                       std::shared_ptr<QBDatabaseQueue> queue, QBChatEndpoints& api,
                                       QBContactContext contacts)
    : m_account(std::move(account)),
      m_db(std::move(queue)),
      m_api(api),
      m_contacts(std::move(contacts)) {}

// Changes the account used for the address and for names. The table and the contact context remain
// those given at construction.
void QBIMMessageManager::setAccount(std::shared_ptr<QBAccount> account) {
    m_account = std::move(account);
}

// Empty when there is no account, so callers need no null check of their own.
QString QBIMMessageManager::accountEmail() const {
    return m_account ? m_account->email() : QString();
}

// `where` names the calling step in the log. The rejected id itself is left out and just its
// length is written.
bool QBIMMessageManager::checkMessageId(const QString& messageId, const char* where) {
    if (QBUDID::isUUID(messageId)) {
        return true;
    }
    QB_LOG_WARN("im", "{}: dropped a message with an invalid id ({} characters)", where,
                messageId.size());
    return false;
}

// ---- local ----

bool QBIMMessageManager::insertMessage(QBIMMessageModel& message) const {
    // The && stops a malformed id before it reaches the table. False therefore means either a
    // refused id or a write that stored nothing; the log tells which.
    return checkMessageId(message.messageId(), "insertMessage") &&
           logged(m_db.insertModel(message), "insert", message.messageId());
}

bool QBIMMessageManager::deleteMessage(const QBIMMessageModel& message) const {
    return checkMessageId(message.messageId(), "deleteMessage") &&
           logged(m_db.deleteMessage(message), "delete", message.messageId());
}

bool QBIMMessageManager::updateMessage(const QBIMMessageModel& message) const {
    return logged(m_db.updateModel(message), "update", message.messageId());
}

bool QBIMMessageManager::updateMessageState(const QBIMMessageModel& message) const {
    return logged(m_db.updateMessageState(message), "state update", message.messageId());
}

QBIMMessageManager::Messages QBIMMessageManager::getConversationMessages(qint64 conversationId,
                                                                         double time,
                                                                         int number) const {
    return m_db.getMessagesWithConversationId(conversationId, time, number);
}

// Narrows the query with the run number that mergePage stamps on synced rows, in addition to time
// and count.
QBIMMessageManager::Messages QBIMMessageManager::getConversationMessages(qint64 conversationId,
                                                                         qint64 syncId, double time,
                                                                         int number) const {
    return m_db.getMessagesWithConversationId(conversationId, syncId, time, number);
}

bool QBIMMessageManager::updateQuoteMessage(const QString& quoteMessage,
                                            const QString& withMessageId) const {
    return checkMessageId(withMessageId, "updateQuoteMessage") &&
           logged(m_db.updateQuoteMessage(quoteMessage, withMessageId), "quote", withMessageId);
}

QBIMMessageManager::MessagePtr QBIMMessageManager::getMessageWithMessageId(
    const QString& messageId) const {
    // A malformed id gives null, the same as a message that is not stored.
    if (!checkMessageId(messageId, "getMessageWithMessageId")) {
        return nullptr;
    }
    return m_db.getMessageWithMessageId(messageId);
}

// The five values correspond to the five parts getChatHistory requires in a reply, with users and
// messages passed as JSON text. They go to the table in one call.
bool QBIMMessageManager::updateMergeChat_key(const QString& chatKey, const QString& historyId,
                                             qint64 expire, const QString& usersJosn,
                                             const QString& messagesJson,
                                             const QString& withMessageId) const {
    return checkMessageId(withMessageId, "updateMergeChat_key") &&
           logged(m_db.updateMergeChat_key(chatKey, historyId, expire, usersJosn, messagesJson,
                                           withMessageId),
                  "merged record", withMessageId);
}

bool QBIMMessageManager::updateMergeChat_keySummary(const QString& summary,
                                                    const QString& withMessageId) const {
    return checkMessageId(withMessageId, "updateMergeChat_keySummary") &&
           logged(m_db.updateMergeChat_keySummary(summary, withMessageId), "summary",
                  withMessageId);
}

QBIMMessageManager::Messages QBIMMessageManager::getLatestMessagesWithConversationId(
    qint64 conversationId, int number) const {
    return m_db.getLatestMessagesWithConversationId(conversationId, number);
}

QBIMMessageManager::MessagePtr QBIMMessageManager::getLastMessageModelWithConversationId(
    qint64 conversationId) const {
    // Asks for a single row, so last() is that row; an empty conversation gives null.
    const Messages latest = m_db.getLatestMessagesWithConversationId(conversationId, 1);
    return latest.isEmpty() ? nullptr : latest.last();
}

// False also covers a malformed id, so it does not by itself mean that the message may be
// inserted; insertMessage checks the id again.
bool QBIMMessageManager::messageExists(const QString& messageId) const {
    return checkMessageId(messageId, "messageExists") && m_db.messageExists(messageId);
}

bool QBIMMessageManager::updateRecall(bool recall, const QString& withMessageId) const {
    return checkMessageId(withMessageId, "updateRecall") &&
           logged(m_db.updateRecall(recall, withMessageId), "recall", withMessageId);
}

// The row is found by its MQTT message id, not by the generated id, so checkMessageId does not
// apply. A false result is returned without a log line.
bool QBIMMessageManager::updateState(quint64 state, qint64 withMqttMsgId) const {
    return m_db.updateState(state, withMqttMsgId);
}

bool QBIMMessageManager::failSendingMessages() const {
    return m_db.failSendingMessages();
}

bool QBIMMessageManager::clearMessagesWithConversationId(qint64 conversationId) const {
    // There is no message id to log here, so the conversation's number serves as the key.
    return logged(m_db.deleteMessagesWithConversationId(conversationId), "clear",
                  QString::number(conversationId));
}

QBIMMessageManager::Messages QBIMMessageManager::getVoiceNameWithConversationId(
    qint64 conversationId) const {
    return m_db.getVoiceNameWithConversationId(conversationId);
}

bool QBIMMessageManager::updateFileMessageWithFileId(const QString& fileId) const {
    return m_db.updateFileMessageWithFileId(fileId);
}

// ---- server ----

void QBIMMessageManager::syncMessagesFromServerWithConversation(
    const QBIMConversationModel& conversation, qint64 syncId, double maxDate, qint64 count,
    Success success, Failure failure) const {
    // The conversation is a reference that may be gone when the reply arrives, so its values are
    // copied here. The table is copied as well, which keeps `this` out of the handler.
    const qint64 conversationId = conversation.uid();
    const quint64 conversationType = conversation.type();
    const QString email = accountEmail();
    const QBIMMessageTable db = m_db;
    auto onReply = [db, conversationId, conversationType, email, syncId, success,
                    failure](const QJsonObject& reply) {
        // A missing list is a malformed reply and a failure, while a list that is present but
        // empty counts as success further down.
        if (!reply.value(QBChatEndpoints::kReplyDataKey).isArray()) {
            QB_LOG_WARN("im", "chat log: the reply carries no message list");
            QBCallbackUtils::reportErrorOnMainThread(
                failure, messageError(kMalformedReplyCode, kMalformedReplyText));
            return;
        }
        Messages page;
        // The first entry with a given id wins: ids a, b, a leave a page of a, b. An entry with a
        // malformed id is dropped alone and the rest of the page goes on.
        QSet<QString> seen;
        for (const MessagePtr& message : QBChatEndpoints::chatLogWithJson(reply, email)) {
            if (checkMessageId(message->messageId(), "chat log") &&
                !seen.contains(message->messageId())) {
                seen.insert(message->messageId());
                page.append(message);
            }
        }
        // Also reached when all entries were dropped. There is nothing to merge, so success is
        // reported without touching the database.
        if (page.isEmpty()) {
            QBCallbackUtils::reportSuccessOnMainThread(success);
            return;
        }
        QBBackground::startOnPool(
            [db, page, conversationId, conversationType, email, syncId, success, failure] {
                // On a failure the rows that did go in stay stored. Trying the same page again
                // finds them by id and does not insert them twice.
                if (mergePage(db, page, conversationId, conversationType, email, syncId)) {
                    QBCallbackUtils::reportSuccessOnMainThread(success);
                } else {
                    QBCallbackUtils::reportErrorOnMainThread(
                        failure, messageError(kDatabaseErrorCode, kDatabaseErrorText));
                }
            });
    };
    // The endpoint is given the date times 1000, so 12.5 goes out as 12500, while the times used
    // on the table are not scaled. `failure` can be moved here because onReply already holds its
    // own copy.
    m_api.getChatLogJsonWithConversation(conversation, email, maxDate * 1000.0, count,
                                         std::move(onReply), std::move(failure));
}

void QBIMMessageManager::recallMessage(const QBIMMessageModel& message, Success success,
                                       Failure failure) const {
    // Refused before anything is sent. The method just asks the server; it does not mark the local
    // row as recalled.
    if (!checkMessageId(message.messageId(), "recallMessage")) {
        QBCallbackUtils::reportErrorOnMainThread(
            failure, messageError(kInvalidMessageIdCode, kInvalidMessageIdText));
        return;
    }
    // The same rule that addMessage and applyRecall hold incoming recalls to: a message is
    // withdrawn by its own sender.
    if (!QBString::qb_isSameAddress(message.from(), accountEmail())) {
        QB_LOG_WARN("im", "recall of {} refused: not the account's own message",
                    message.messageId());
        QBCallbackUtils::reportErrorOnMainThread(failure,
                                                 messageError(kNotSenderCode, kNotSenderText));
        return;
    }
    m_api.recallMessage(message, accountEmail(), std::move(success), std::move(failure));
}

void QBIMMessageManager::getChatMessage(const QBIMMessageModel& message, MessageSuccess success,
                                        Failure failure) const {
    // For a message with a quote, the quoted id is the one that gets checked; otherwise it is the
    // message's own. A message M quoting Q has Q checked.
    const QString wanted = message.quoteId().isEmpty() ? message.messageId() : message.quoteId();
    if (!checkMessageId(wanted, "getChatMessage")) {
        QBCallbackUtils::reportErrorOnMainThread(
            failure, messageError(kInvalidMessageIdCode, kInvalidMessageIdText));
        return;
    }
    auto onReply = [success, failure](const QJsonObject& reply) {
        const QJsonValue data = reply.value(QBChatEndpoints::kReplyDataKey);
        if (!data.isObject()) {
            QB_LOG_WARN("im", "get message: the reply carries no message");
            QBServerTransport::fail(failure,
                                    messageError(kMalformedReplyCode, kMalformedReplyText));
            return;
        }
        MessagePtr parsed = QBMessageParser::createMessageWithJson(data.toObject());
        // Content the parser cannot turn into a message gives null, which passes this test and
        // reaches the success callback as null. Callers have to expect that.
        if (parsed && !checkMessageId(parsed->messageId(), "get message")) {
            QBServerTransport::fail(failure,
                                    messageError(kMalformedReplyCode, kMalformedReplyText));
            return;
        }
        if (success) {
            success(parsed);
        }
    };
    m_api.getChatMessage(message, accountEmail(), std::move(onReply), std::move(failure));
}

void QBIMMessageManager::searchQuoteHistoryMessage(const QBIMMessageModel& message,
                                                   MessageSuccess success, Failure failure) const {
    // Without a valid quoted id there is nothing to look for. It also makes sure that
    // getChatMessage, called at the end, picks the quoted id and not the message's own.
    if (!checkMessageId(message.quoteId(), "searchQuoteHistoryMessage")) {
        QBCallbackUtils::reportErrorOnMainThread(
            failure, messageError(kInvalidMessageIdCode, kInvalidMessageIdText));
        return;
    }
    // Holds `message` by reference, so it may be called just while this method runs. The later
    // server reply uses `quoting` instead.
    const auto notFound = [failure, &message] {
        QB_LOG_WARN("im", "the quote of {} names a message of another conversation",
                    message.messageId());
        QBCallbackUtils::reportErrorOnMainThread(
            failure, messageError(kQuoteNotFoundCode, kQuoteNotFoundText));
    };
    // The table is tried first, and the server is asked when it has no such row. A stored message
    // from another conversation ends the search as not found, without a request.
    if (MessagePtr stored = m_db.getMessageWithMessageId(message.quoteId())) {
        if (!isSameConversation(*stored, message)) {
            notFound();
            return;
        }
        QBCallbackUtils::reportSuccessOnMainThread<const MessagePtr&>(std::move(success),
                                                                      std::move(stored));
        return;
    }
    // What the server holds is checked the same way.
    const std::shared_ptr<QBIMMessageModel> quoting = std::make_shared<QBIMMessageModel>();
    // Copies the fields that isSameConversation and the log line read, since the caller's message
    // may no longer exist when the reply comes.
    quoting->setMessageId(message.messageId());
    quoting->setConversationType(message.conversationType());
    quoting->setFrom(message.from());
    quoting->setTo(message.to());
    auto checked = [quoting, success, failure](const MessagePtr& found) {
        // A null result skips the comparison and is handed on as null, so success does not
        // guarantee a message.
        if (found && !isSameConversation(*found, *quoting)) {
            QB_LOG_WARN("im", "the server's quote of {} is of another conversation",
                        quoting->messageId());
            QBServerTransport::fail(failure, messageError(kQuoteNotFoundCode, kQuoteNotFoundText));
            return;
        }
        if (success) {
            success(found);
        }
    };
    getChatMessage(message, std::move(checked), std::move(failure));
}

// Groups are compared by their address alone, whoever wrote the messages. One-to-one messages
// match in either direction: Ann to Bob and Bob to Ann are one conversation, Ann to Bob and Ann to
// Carl are two.
bool QBIMMessageManager::isSameConversation(const QBIMMessageModel& a, const QBIMMessageModel& b) {
    if (a.conversationType() != b.conversationType()) {
        return false;
    }
    if (a.conversationType() == QBIMConversationType::Group) {
        return QBString::qb_isSameAddress(a.to(), b.to());
    }
    const auto same = QBString::qb_isSameAddress;
    return (same(a.from(), b.from()) && same(a.to(), b.to())) ||
           (same(a.from(), b.to()) && same(a.to(), b.from()));
}

std::pair<QString, QString> QBIMMessageManager::mergedRecordIdsAndSummary(
    const Messages& messages) const {
    // Sorts a copy, so the caller's list keeps its order. The sort is stable: messages with times
    // 5, 3, 5 come out as the 3, then the first 5, then the second 5.
    Messages sorted = messages;
    std::stable_sort(sorted.begin(), sorted.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->time() < b->time();
    });
    QStringList ids;
    QStringList lines;
    for (const MessagePtr& message : sorted) {
        ids.append(message->messageId());
        // Goes on instead of leaving the loop, because the id list must name all messages even
        // when the summary is full.
        if (lines.size() >= kSummaryLines) {
            continue;
        }
        QString text;
        // Text is cut to the length limit; other types show a short label for their kind in place
        // of their content.
        if (message->type() == QBIMMessageType::Text) {
            text = message->content().left(kSummaryTextLength);
        } else {
            text =
                QBString::getMessageTypeTip(static_cast<int>(message->type()), message->content());
        }
        lines.append(getUserName(*message) + QStringLiteral("：") + text);
    }
    // The ids are joined by commas and the summary lines by line breaks. An empty list gives two
    // empty strings.
    return {ids.join(QLatin1Char(',')), lines.join(QLatin1Char('\n'))};
}

void QBIMMessageManager::getChatCreateHistoryPeerId(const QString& peerId,
                                                    const QBIMConversationModel& conversation,
                                                    const Messages& messages,
                                                    CreateHistorySuccess success,
                                                    Failure failure) const {
    Q_UNUSED(conversation);
    // One malformed id refuses the whole request, so a merged record is not created with a chosen
    // message missing.
    for (const MessagePtr& message : messages) {
        if (!checkMessageId(message->messageId(), "getChatCreateHistory")) {
            QBCallbackUtils::reportErrorOnMainThread(
                failure, messageError(kInvalidMessageIdCode, kInvalidMessageIdText));
            return;
        }
    }
    const auto [ids, summary] = mergedRecordIdsAndSummary(messages);
    // The summary goes before the ids here, the reverse of the pair's order. Both are strings, so
    // the compiler would not notice a swap.
    m_api.getChatCreateHistory(summary, ids, accountEmail(), peerId, std::move(success),
                               std::move(failure));
}

void QBIMMessageManager::getChatHistory(const QString& historyId, const QString& peerId,
                                        JsonSuccess success, Failure failure) const {
    auto onReply = [success, failure](const QJsonObject& reply) {
        // A missing key reads as an undefined value and fails its type test, so all five parts
        // must be present. Numbers in Qt JSON are doubles, hence the test for the expiry. What the
        // two arrays contain is not checked.
        const bool wellFormed = reply.value(QBChatEndpoints::kChatKeyKey).isString() &&
                                reply.value(QBChatEndpoints::kHistoryIdKey).isString() &&
                                reply.value(QBChatEndpoints::kExpireKey).isDouble() &&
                                reply.value(QBChatEndpoints::kUsersKey).isArray() &&
                                reply.value(QBChatEndpoints::kMessagesKey).isArray();
        if (!wellFormed) {
            QB_LOG_WARN("im", "merged record: the reply lacks one of its parts");
            QBServerTransport::fail(failure,
                                    messageError(kMalformedReplyCode, kMalformedReplyText));
            return;
        }
        if (success) {
            success(reply);
        }
    };
    m_api.getChatHistory(historyId, accountEmail(), peerId, std::move(onReply), std::move(failure));
}

QString QBIMMessageManager::getUserName(const QBIMMessageModel& message) const {
    const QBContactManager contacts(m_account, m_contacts);
    const auto nickNameOfSender = [&]() -> QString {
        // Looks the contact up without creating one, so building a summary adds no contacts. An
        // unknown sender gives an empty name.
        const QBContactManager::Contact contact = contacts.getContactWithEmail(message.from());
        return contact ? contact->quillaNickName() : QString();
    };
    if (message.type() != QBIMMessageType::Merge) {
        return nickNameOfSender();
    }
    QString name;
    if (message.conversationType() == QBIMConversationType::Single) {
        // The name for a merged record in a one-to-one chat starts as the peer's mail name and may
        // be replaced from the record's own user list.
        name = QBString::mailName(message.peerId());
        const QString& chatKey = message.chat_key();
        if (chatKey.contains(message.from()) && chatKey.contains(QLatin1Char(':'))) {
            // The key is the part before the first colon. For sender ann, chat key "ann:bob" gives
            // "ann", and a user list starting with {"ann": ["Ann Lee"]} gives the name "Ann Lee".
            const QString key = chatKey.section(QLatin1Char(':'), 0, 0);
            const QJsonArray users = message.users();
            // first() must not be called on an empty array, hence the test. A first element that
            // is not an object reads as an empty one, which leads to an empty name below.
            const QJsonObject first = users.isEmpty() ? QJsonObject() : users.first().toObject();
            const QJsonArray entry = first.value(key).toArray();
            name = entry.isEmpty() ? QString() : entry.first().toString();
        }
    }
    // In a group the sender's nickname is used, as for ordinary messages. A merged record of
    // neither conversation type keeps the empty name.
    if (message.conversationType() == QBIMConversationType::Group) {
        name = nickNameOfSender();
    }
    return name;
}
