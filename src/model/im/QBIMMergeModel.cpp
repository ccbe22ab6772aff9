/*
 * Carries the reference to a merged chat record between JSON and the model. The class has no
 * members of its own, so reading, writing and copying go through the base's accessors.
 */
#include "model/im/QBIMMergeModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"

void QBIMMergeModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    setSummary(QBJson::string(payload.value(kSummaryKey)));
    setHistory_id(QBJson::string(payload.value(kHistoryIdKey)));
    setChat_key(QBJson::string(payload.value(kChatKeyKey)));
    setExpire(QBJson::integer(payload.value(kExpireKey)));
}

QJsonObject QBIMMergeModel::toJson() const {
    QJsonObject payload;
    payload.insert(kSummaryKey, QBString::orEmpty(summary()));
    payload.insert(kHistoryIdKey, QBString::orEmpty(history_id()));
    payload.insert(kChatKeyKey, QBString::orEmpty(chat_key()));
    payload.insert(kExpireKey, expire());
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMMergeModel::shortDescription() const {
    return recall() ? recallDescription() : QBLocalized(QStringLiteral("PM_Msg_Type_ChatRecord"));
}

void QBIMMergeModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    auto& merge = static_cast<QBIMMergeModel&>(target);
    // The base's copyInto() leaves these four out, so a copy would lose its record without these
    // lines. The fetched users and messages texts are not copied in either place.
    merge.setSummary(summary());
    merge.setHistory_id(history_id());
    merge.setChat_key(chat_key());
    merge.setExpire(expire());
}
