/*
 * Builds the chat and notice requests and turns some of the replies into models. A request method
 * starts from authParameters(), adds its fields under the short wire names, then hands the path, a
 * ResultTest and the two callbacks to request(). Callers wanting a model or extra context get
 * their callback wrapped in a lambda that reads the reply first; the others receive the raw JSON,
 * or just a call without arguments through ignoringReply. Those lambdas hold copies of what they
 * need and never this object, so no call leaves state behind here for the next one.
 */
#include "server/QBChatEndpoints.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

#include "foundation/QBJson.h"
#include "foundation/QBString.h"
#include "model/im/QBIMClientStateModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBMessageParser.h"

namespace {

const QString kEmailKey = QStringLiteral("e");
const QString kTimeStampKey = QStringLiteral("ts");
// In a request "type" is the conversation's type; in a client state reply the same word is the
// kind of client, hence the separate kClientTypeKey.
const QString kTypeKey = QStringLiteral("type");
const QString kPeerIdKey = QStringLiteral("pid");
const QString kOperationKey = QStringLiteral("op");
const QString kMaxTimeKey = QStringLiteral("msg_max_ts");
const QString kCountKey = QStringLiteral("msg_count");
const QString kOrderKey = QStringLiteral("msg_ts_order");
// "mid" names one message, while "m" below carries the message id text from which a history is
// created.
const QString kMessageIdKey = QStringLiteral("mid");
const QString kMessageIdsKey = QStringLiteral("m");
const QString kSummaryKey = QStringLiteral("s");
// Shared by two unrelated calls: the id of a chat history and the id of a public notice.
const QString kIdKey = QStringLiteral("id");
const QString kSkipKey = QStringLiteral("skip");
// Keys of a client state in the reply.
const QString kClientTypeKey = QStringLiteral("type");
// Seconds since 1970, possibly with a fraction; clientStateWithJson turns them into milliseconds.
const QString kClientTimeKey = QStringLiteral("ts");
const QString kClientIdKey = QStringLiteral("cid");

// Newest first on the server; the caller wants the oldest first.
constexpr int kNewestFirstOrder = 1;

}  // namespace

// The address is lower-cased and trimmed for the request only; the response model is built with
// the user text exactly as the caller passed it.
void QBChatEndpoints::getConversationListForUser(const QString& user, double from,
                                                 ConversationListSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(user));
    parameters.insert(kTimeStampKey, from);
    JsonSuccess onReply;
    // Wrapping an empty callback would give a non-empty handler that calls nothing valid when the
    // reply comes, so without a callback onReply stays empty. The other wrapping methods do the
    // same.
    if (success) {
        onReply = [user, success = std::move(success)](const QJsonObject& reply) {
            success(QBGetConversationResponse::responseWithJson(reply, user));
        };
    }
    request(Method::Post, kGetChatsPath, parameters, ResultTest::None, std::move(onReply),
            std::move(failure));
}

// Setting and clearing go to the same path; the flag under "op" tells them apart. The address is
// sent as given, without the lower-casing and trimming that some of the other calls apply.
void QBChatEndpoints::setTop(bool top, const QBIMConversationModel& ofConversation,
                             const QString& withUser, std::function<void()> success,
                             Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, withUser);
    parameters.insert(kTypeKey, ofConversation.type());
    parameters.insert(kPeerIdKey, ofConversation.peerId());
    parameters.insert(kOperationKey, top);
    request(Method::Post, kSetTopPath, parameters, ResultTest::None,
            ignoringReply(std::move(success)), std::move(failure));
}

// Type and peer id together name the conversation, as in setTop. This just sends the request: a
// local copy of the conversation is left to the caller.
void QBChatEndpoints::deleteConversation(const QBIMConversationModel& conversation,
                                         const QString& withUser, std::function<void()> success,
                                         Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, withUser);
    parameters.insert(kTypeKey, conversation.type());
    parameters.insert(kPeerIdKey, conversation.peerId());
    request(Method::Post, kDeleteChatPath, parameters, ResultTest::None,
            ignoringReply(std::move(success)), std::move(failure));
}

// The typed form of getChatLogJsonWithConversation: same request, but the reply passes through
// chatLogWithJson, so the caller gets models with the oldest first.
void QBChatEndpoints::getChatLogWithConversation(const QBIMConversationModel& conversation,
                                                 const QString& user, double maxTimestamp,
                                                 qint64 maxCount, ChatLogSuccess success,
                                                 Failure failure) {
    JsonSuccess onReply;
    if (success) {
        // The address that decides which messages count as sent by the account itself. The
        // conversation's own account wins and user is the fallback, though the request still
        // carries user. It is worked out now, as a copy, so the handler does not depend on the
        // conversation living until the reply.
        const QString account =
            conversation.accountEmail().isEmpty() ? user : conversation.accountEmail();
        onReply = [account, success = std::move(success)](const QJsonObject& reply) {
            success(chatLogWithJson(reply, account));
        };
    }
    getChatLogJsonWithConversation(conversation, user, maxTimestamp, maxCount, std::move(onReply),
                                   std::move(failure));
}

// Passes the reply on untouched, so its entries are still in server order and malformed ones are
// still among them. Time and count are sent without a range check.
void QBChatEndpoints::getChatLogJsonWithConversation(const QBIMConversationModel& conversation,
                                                     const QString& user, double maxTimestamp,
                                                     qint64 maxCount, JsonSuccess success,
                                                     Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, user);
    parameters.insert(kTypeKey, conversation.type());
    parameters.insert(kPeerIdKey, conversation.peerId());
    parameters.insert(kMaxTimeKey, maxTimestamp);
    parameters.insert(kCountKey, maxCount);
    // chatLogWithJson walks the array backwards because of this order; asking for another one here
    // would turn the caller's list round.
    parameters.insert(kOrderKey, kNewestFirstOrder);
    request(Method::Post, kFetchChatLogPath, parameters, ResultTest::True, std::move(success),
            std::move(failure));
}

void QBChatEndpoints::resetUnreadCountWithConversation(const QBIMConversationModel* conversation,
                                                       const QString& user,
                                                       std::function<void()> success,
                                                       Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, user);
    // Null is allowed: type and peer id are then left out together and the request names the user
    // alone. The pointer is read only here, before sending, so it need not outlive the call.
    if (conversation) {
        parameters.insert(kTypeKey, conversation->type());
        parameters.insert(kPeerIdKey, conversation->peerId());
    }
    request(Method::Post, kChatResetPath, parameters, ResultTest::None,
            ignoringReply(std::move(success)), std::move(failure));
}

// Always sends the message's own id, even when it quotes another message; compare getChatMessage.
void QBChatEndpoints::recallMessage(const QBIMMessageModel& message, const QString& forUser,
                                    std::function<void()> success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, forUser);
    parameters.insert(kTypeKey, message.conversationType());
    parameters.insert(kPeerIdKey, message.peerId());
    parameters.insert(kMessageIdKey, message.messageId());
    request(Method::Post, kChatRecallPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// Success does not mean a state was found: the callback receives null when the reply describes
// none, so callers must check the pointer.
void QBChatEndpoints::getClientStateWithEmail(const QString& email, ClientStateSuccess success,
                                              Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(email));
    JsonSuccess onReply;
    if (success) {
        onReply = [success = std::move(success)](const QJsonObject& reply) {
            success(clientStateWithJson(reply));
        };
    }
    request(Method::Post, kGetMailStatePath, parameters, ResultTest::True, std::move(onReply),
            std::move(failure));
}

void QBChatEndpoints::getChatMessage(const QBIMMessageModel& message, const QString& Email,
                                     JsonSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(Email));
    parameters.insert(kTypeKey, message.conversationType());
    parameters.insert(kPeerIdKey, message.peerId());
    // A quoted message takes precedence: with message id "m2" and quote id "m1" the request asks
    // for "m1", and with an empty quote id for "m2". Type and peer id come from the given message
    // in both cases.
    parameters.insert(kMessageIdKey,
                      message.quoteId().isEmpty() ? message.messageId() : message.quoteId());
    request(Method::Post, kGetMessagePath, parameters, ResultTest::True, std::move(success),
            std::move(failure));
}

void QBChatEndpoints::getChatCreateHistory(const QString& summary, const QString& Mid,
                                           const QString& Email, const QString& PeerId,
                                           CreateHistorySuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(Email));
    parameters.insert(kPeerIdKey, PeerId);
    parameters.insert(kMessageIdsKey, Mid);
    parameters.insert(kSummaryKey, summary);
    JsonSuccess onReply;
    if (success) {
        // The summary is handed back next to the reply, so the caller need not keep it while
        // waiting.
        onReply = [summary, success = std::move(success)](const QJsonObject& reply) {
            success(summary, reply);
        };
    }
    request(Method::Post, kCreateHistoryPath, parameters, ResultTest::True, std::move(onReply),
            std::move(failure));
}

void QBChatEndpoints::getChatHistory(const QString& historyId, const QString& Email,
                                     const QString& PeerId, JsonSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(Email));
    parameters.insert(kPeerIdKey, PeerId);
    parameters.insert(kIdKey, historyId);
    request(Method::Post, kGetHistoryPath, parameters, ResultTest::True, std::move(success),
            std::move(failure));
}

QVariantMap QBChatEndpoints::noticeParameters(const QString& email) const {
    QVariantMap parameters = authParameters();
    // authParameters() supplies what the chat calls send; the notice calls go out without the
    // locale. Removing a key that is absent does nothing.
    parameters.remove(kLocaleKey);
    parameters.insert(kEmailKey, email);
    return parameters;
}

void QBChatEndpoints::getPublicNoticeServicesWithSkip(qint64 skip, const QString& Email,
                                                      JsonSuccess success, Failure failure) {
    QVariantMap parameters = noticeParameters(Email);
    parameters.insert(kSkipKey, skip);
    request(Method::Get, kGetNoticePath, parameters, ResultTest::True, std::move(success),
            std::move(failure));
}

void QBChatEndpoints::readPublicNoticeServicesWithID(const QString& noticeId, const QString& Email,
                                                     JsonSuccess success, Failure failure) {
    QVariantMap parameters = noticeParameters(Email);
    // Without an id the key is omitted rather than sent empty, so the request names no particular
    // notice.
    if (!noticeId.isEmpty()) {
        parameters.insert(kIdKey, noticeId);
    }
    request(Method::Get, kReadNoticePath, parameters, ResultTest::True, std::move(success),
            std::move(failure));
}

// Reverses the server's order and drops entries that give no model, so the result can be shorter
// than the data: [m3, malformed, m1] becomes [m1, m3].
QList<std::shared_ptr<QBIMMessageModel>> QBChatEndpoints::chatLogWithJson(
    const QJsonObject& reply, const QString& accountEmail) {
    QList<std::shared_ptr<QBIMMessageModel>> messages;
    const QJsonArray data = QBJson::array(reply.value(kReplyDataKey));
    messages.reserve(data.size());
    // The index must stay signed: for an empty array it starts at -1 and the loop is skipped, and
    // the loop ends by stepping below 0.
    for (qsizetype i = data.size() - 1; i >= 0; --i) {
        std::shared_ptr<QBIMMessageModel> message =
            QBMessageParser::createMessageWithJson(QBJson::object(data.at(i)));
        // A hello or a malformed entry gives no model; it is not a message to show.
        if (!message) {
            continue;
        }
        // An exact comparison, so accountEmail has to be spelled as the sender address is,
        // including case.
        message->setIsSender(message->from() == accountEmail);
        messages.append(std::move(message));
    }
    return messages;
}

// Reads the first entry only and ignores later ones. A negative client type is raised to 0 before
// the cast, since -1 as quint64 would become 18446744073709551615.
std::shared_ptr<QBIMClientStateModel> QBChatEndpoints::clientStateWithJson(
    const QJsonObject& reply) {
    const QJsonArray data = QBJson::array(reply.value(kReplyDataKey));
    // Only a state the server actually describes counts; anything else means none is known.
    if (data.isEmpty() || !data.first().isObject()) {
        return nullptr;
    }
    const QJsonObject first = data.first().toObject();
    auto state = QBIMDataModel::create<QBIMClientStateModel>();
    // The server's "type" is the kind of client (the MQTT body's "ct").
    state->setClientType(
        static_cast<quint64>(qMax<qint64>(0, QBJson::integer(first.value(kClientTypeKey)))));
    const double seconds = QBJson::number(first.value(kClientTimeKey));
    // Rounding keeps the milliseconds: 1700000000.25 seconds become 1700000000250. Truncating
    // could lose one when the product falls just below a whole number.
    state->setOnlineDate(QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC));
    state->setClientId(QBJson::string(first.value(kClientIdKey)));
    // The status is not read from the reply; being described there at all counts as online.
    state->setStatus(QBIMClientStatus::Online);
    return state;
}
