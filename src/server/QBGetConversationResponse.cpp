/*
 * Turns the JSON reply of the conversation sync into models. responseWithJson() reads the two
 * clocks and walks the "data" array, and conversationWithJson() builds one conversation together
 * with its last message. The account's address is passed down because it marks each conversation
 * and decides whether the last message is one's own.
 */
#include "server/QBGetConversationResponse.h"

#include <QJsonArray>

#include "foundation/QBJson.h"
#include "foundation/QBString.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBMessageParser.h"

namespace {

// Types are small non-negative numbers; a negative one from a broken reply reads as 0.
quint64 unsignedValue(const QJsonValue& value) {
    // The clamp comes before the cast: -3 becomes 0, while casting it directly would wrap to
    // 18446744073709551613.
    return static_cast<quint64>(qMax<qint64>(0, QBJson::integer(value)));
}

}  // namespace

QBGetConversationResponse::QBGetConversationResponse() = default;

QBGetConversationResponse QBGetConversationResponse::responseWithJson(const QJsonObject& reply,
                                                                      const QString& accountEmail) {
    QBGetConversationResponse response;
    response.setMaxTime(QBJson::number(reply.value(kMaxTimeKey)));
    response.setServerTime(QBJson::number(reply.value(kServerTimeKey)));
    QList<std::shared_ptr<QBIMConversationModel>> list;
    const QJsonArray data = QBJson::array(reply.value(kDataKey));
    list.reserve(data.size());
    for (const QJsonValue& element : data) {
        // Something that is not a conversation must not become one without a peer.
        if (element.isObject()) {
            list.append(conversationWithJson(element.toObject(), accountEmail));
        }
    }
    response.setConversationList(std::move(list));
    return response;
}

std::shared_ptr<QBIMConversationModel> QBGetConversationResponse::conversationWithJson(
    const QJsonObject& json, const QString& accountEmail) {
    auto conversation = std::make_shared<QBIMConversationModel>();
    conversation->setAccountEmail(accountEmail);
    conversation->setType(unsignedValue(json.value(kChatTypeKey)));

    // The message is created from its type first, and the fields are then filled in on that
    // object.
    std::shared_ptr<QBIMMessageModel> last =
        QBMessageParser::newMessageWithType(unsignedValue(json.value(kLastTypeKey)));
    last->setMessageId(QBJson::string(json.value(kLastMidKey)));
    last->setReceivedContent(QBJson::string(json.value(kLastMessageKey)));
    last->setFrom(QBJson::string(json.value(kLastSenderKey)));
    // A new model counts as one's own; the summary ("You sent a shake") depends on it.
    last->setIsSender(QBString::qb_isSameAddress(last->from(), accountEmail));
    // Milliseconds since 1970 on the wire, kept exactly.
    last->setTimeInMilliseconds(QBJson::number(json.value(kLastTimeKey)));
    // The pointer is moved away here, so every setter on the message has to come before this line.
    conversation->setLastMessage(std::move(last));

    conversation->setPeerId(QBJson::string(json.value(kPeerIdKey)));
    // Either flag alone is enough to mark the conversation as removed.
    const bool removed =
        QBJson::boolean(json.value(kDeletedKey)) || QBJson::boolean(json.value(kRemoveKey));
    conversation->setState(removed ? QBIMConversationState::Removed : QBIMConversationState::Shown);
    if (json.contains(kUnreadNoticeKey) && QBJson::integer(json.value(kUnreadNoticeKey)) > 0) {
        conversation->setHasUnreadNotice(true);
    }
    conversation->setUnreadCount(QBJson::integer(json.value(kUnreadKey)));
    // The stamp counts only while the top flag is set: top false with top_ts 5 gives 0.0.
    conversation->setOnTopTime(
        QBJson::boolean(json.value(kTopKey)) ? QBJson::number(json.value(kTopTimeKey)) : 0.0);
    return conversation;
}
