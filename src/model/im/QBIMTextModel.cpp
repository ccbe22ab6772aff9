/*
 * Reads and writes a text message's content and mentions, and writes its quote. Mentions are
 * optional: without an object under their key nothing is set, while an empty object gives an empty
 * map, which toJson writes back as {}.
 */
#include "model/im/QBIMTextModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

void QBIMTextModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    setContent(QBJson::string(payload.value(kContentKey)));
    const QJsonValue mentions = payload.value(kMentionsKey);
    if (mentions.isObject()) {
        Mentions map;
        const QJsonObject object = mentions.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Entries that are not text are skipped one by one: {"a":"x","b":1} gives a map
            // holding just "a".
            if (it.value().isString()) {
                map.insert(it.key(), it.value().toString());
            }
        }
        setMentionMembersDict(map);
    }
}

QJsonObject QBIMTextModel::toJson() const {
    QJsonObject payload;
    payload.insert(kContentKey, QBString::orEmpty(content()));
    if (const auto& mentions = mentionMembersDict()) {
        QJsonObject at;
        for (auto it = mentions->begin(); it != mentions->end(); ++it) {
            at.insert(it.key(), it.value());
        }
        payload.insert(kMentionsKey, at);
    }
    // An empty, non-null quote id is still written.
    if (!quoteId().isNull()) {
        payload.insert(kQuoteKey, quoteId());
    }
    return envelopeWithPayload(bodyJson(), payload);
}
