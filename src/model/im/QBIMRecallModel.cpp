/*
 * Keeps the recalled message's id in the ordinary content field, so no member of its own is
 * needed, and words the summary by who recalled.
 */
#include "model/im/QBIMRecallModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/im/QBIMModelEnvironment.h"

void QBIMRecallModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    setContent(QBJson::string(payloadOf(json).value(kRecalledIdKey)));
}

QJsonObject QBIMRecallModel::toJson() const {
    QJsonObject payload;
    payload.insert(kRecalledIdKey, QBString::orEmpty(content()));
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMRecallModel::shortDescription() const {
    const QString me = QBIMModelEnvironment::currentAccountEmail();
    // With no account address set, an equally empty sender would otherwise pass for the user.
    if (!me.isEmpty() && from() == me) {
        return QBLocalized(QStringLiteral("YouRecalledAMessage"));
    }
    return QBLocalized(QStringLiteral("RecalledAMessage")).arg(senderDisplayName());
}
