/*
 * Turns received JSON into typed models by dispatching twice: the service type chooses between
 * message, command, system payload and new mail, then the body's "t" chooses the class of a
 * message or system payload. Raw bytes are parsed first and then take the same path as ready JSON,
 * which stamps the service type on the finished model. Null means there is nothing to handle, so
 * callers must check for it. Messages can also be created empty by type, through a second switch
 * that has to be kept in step with the first.
 */
#include "im/QBMessageParser.h"

#include <QJsonDocument>

#include "foundation/QBJson.h"
#include "im/QBIMBulletinModel.h"
#include "im/QBIMCommandModel.h"
#include "im/QBIMFileACKModel.h"
#include "im/QBIMFileModel.h"
#include "im/QBIMImageModel.h"
#include "im/QBIMJitterModel.h"
#include "im/QBIMMergeModel.h"
#include "im/QBIMNewMailModel.h"
#include "im/QBIMOAMessageModel.h"
#include "im/QBIMRecallModel.h"
#include "im/QBIMSystemModel.h"
#include "im/QBIMClientStateModel.h"
#include "im/QBIMUnreadModel.h"
#include "im/QBClearGroupNoticeUnReadModel.h"
#include "im/QBIMSystemPublicNoticeModel.h"
#include "im/QBIMTipsModel.h"
#include "im/QBIMUnknownMessageModel.h"
#include "im/QBIMVoiceModel.h"

namespace {

// System types ("b"."t" of a system payload).
constexpr qint64 kSystemClientState = 1;
// The same number that QBIMUnreadModel documents as its system type, so a report written by one
// client is read back as that class by another.
constexpr qint64 kSystemUnreadCleared = 2;
constexpr qint64 kSystemGroupNoticeUnreadCleared = 3;
constexpr qint64 kSystemPublicNotice = 10;

// Converts the pointer to the message base class, so that all branches of a switch return one
// type. Model must derive from QBIMMessageModel.
template <typename Model>
std::shared_ptr<QBIMMessageModel> readMessage(const QJsonObject& json) {
    return QBIMDataModel::createWithJson<Model>(json);
}

template <typename Model>
std::shared_ptr<QBIMMessageModel> newMessage() {
    return QBIMDataModel::create<Model>();
}

// Messages and system payloads share this key but not its numbering: 2 means unread-cleared only
// under the system service type, so the service type has to be settled first.
qint64 bodyType(const QJsonObject& json) {
    return QBJson::integer(QBJson::object(json.value(QBIMDataModel::kBodyKey)).value(QStringLiteral("t")));
}

// False for a missing, null or non-object body. Checking this first keeps a message without a
// body, which is dropped, apart from one with an unknown body type, which still becomes a model.
bool hasBody(const QJsonObject& json) { return json.value(QBIMDataModel::kBodyKey).isObject(); }

}  // namespace

// The topic plays no part: the payload alone decides the class.
std::shared_ptr<QBIMDataModel> QBMessageParser::parseMesssageWithTopic(const QString& /*topic*/,
                                                                       const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Valid JSON may still have an array at the top, such as [1], and that is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return nullptr;
    }
    return parseMesssageWithJson(document.object());
}

std::shared_ptr<QBIMDataModel> QBMessageParser::parseMesssageWithJson(const QJsonObject& json) {
    const qint64 serviceType = QBJson::integer(json.value(QBIMDataModel::kServiceTypeKey));
    std::shared_ptr<QBIMDataModel> model;
    switch (serviceType) {
        case static_cast<qint64>(QBIMServiceType::Message):
            model = createMessageWithJson(json);
            break;
        case static_cast<qint64>(QBIMServiceType::Command):
            model = newCommandWithJson(json);
            break;
        case static_cast<qint64>(QBIMServiceType::System):
            model = newSysModelWithJson(json);
            break;
        case static_cast<qint64>(QBIMServiceType::NewMail):
            model = createNewMailModelWithJson(json);
            break;
        // A service type not listed above is dropped before any model is made.
        default:
            return nullptr;
    }
    // The creators may return null, for a hello or a missing body for instance. The type is set
    // here for all kinds alike, which matters most for new mail, whose model never reads the JSON.
    if (model) {
        model->setServiceType(static_cast<quint64>(serviceType));
    }
    return model;
}

// Picks the model class by body type and lets that class read the whole envelope, not just the
// body.
std::shared_ptr<QBIMMessageModel> QBMessageParser::createMessageWithJson(const QJsonObject& json) {
    if (!hasBody(json)) {
        return nullptr;
    }
    switch (bodyType(json)) {
        case QBIMMessageType::Text:
            return readMessage<QBIMTextModel>(json);
        case QBIMMessageType::Image:
            return readMessage<QBIMImageModel>(json);
        case QBIMMessageType::Voice:
            return readMessage<QBIMVoiceModel>(json);
        case QBIMMessageType::File:
            return readMessage<QBIMFileModel>(json);
        case QBIMMessageType::Tips:
            return readMessage<QBIMTipsModel>(json);
        // Needs its own case: under default a hello would become an unknown-message model and be
        // passed on.
        case QBIMMessageType::Hello:
            return nullptr;  // hellos are for the service, never shown
        case QBIMMessageType::Jitter:
            return readMessage<QBIMJitterModel>(json);
        case QBIMMessageType::Recall:
            return readMessage<QBIMRecallModel>(json);
        case QBIMMessageType::OAMessage:
            return readMessage<QBIMOAMessageModel>(json);
        case QBIMMessageType::Bulletin:
            return readMessage<QBIMBulletinModel>(json);
        case QBIMMessageType::FileACK:
            return readMessage<QBIMFileACKModel>(json);
        case QBIMMessageType::Merge:
            return readMessage<QBIMMergeModel>(json);
        // A type this client does not know is kept as a placeholder model, not dropped, so the
        // message is not lost to the caller.
        default:
            return readMessage<QBIMUnknownMessageModel>(json);
    }
}

// Makes a model with no JSON behind it. Hello has no case here and falls to default, whereas the
// JSON path returns null for it. A new message type needs a case in both switches, or it turns
// into the unknown model on one of the two paths.
std::shared_ptr<QBIMMessageModel> QBMessageParser::newMessageWithType(quint64 messageType) {
    switch (messageType) {
        case QBIMMessageType::Text:
            return newMessage<QBIMTextModel>();
        case QBIMMessageType::Image:
            return newMessage<QBIMImageModel>();
        case QBIMMessageType::Voice:
            return newMessage<QBIMVoiceModel>();
        case QBIMMessageType::File:
            return newMessage<QBIMFileModel>();
        case QBIMMessageType::Tips:
            return newMessage<QBIMTipsModel>();
        case QBIMMessageType::Jitter:
            return newMessage<QBIMJitterModel>();
        case QBIMMessageType::Recall:
            return newMessage<QBIMRecallModel>();
        case QBIMMessageType::OAMessage:
            return newMessage<QBIMOAMessageModel>();
        case QBIMMessageType::Bulletin:
            return newMessage<QBIMBulletinModel>();
        case QBIMMessageType::FileACK:
            return newMessage<QBIMFileACKModel>();
        case QBIMMessageType::Merge:
            return newMessage<QBIMMergeModel>();
        default:
            return newMessage<QBIMUnknownMessageModel>();
    }
}

// All commands share one class, so the body type is not looked at here.
std::shared_ptr<QBIMCommandModel> QBMessageParser::newCommandWithJson(const QJsonObject& json) {
    if (!hasBody(json)) {
        return nullptr;
    }
    return QBIMDataModel::createWithJson<QBIMCommandModel>(json);
}

// Unlike messages, system payloads of an unknown type are dropped: under the system service type a
// body with "t" 2 gives a QBIMUnreadModel, and one with 4 gives null.
std::shared_ptr<QBIMSystemModel> QBMessageParser::newSysModelWithJson(const QJsonObject& json) {
    if (!hasBody(json)) {
        return nullptr;
    }
    switch (bodyType(json)) {
        case kSystemClientState:
            return QBIMDataModel::createWithJson<QBIMClientStateModel>(json);
        case kSystemUnreadCleared:
            return QBIMDataModel::createWithJson<QBIMUnreadModel>(json);
        case kSystemGroupNoticeUnreadCleared:
            return QBIMDataModel::createWithJson<QBClearGroupNoticeUnReadModel>(json);
        case kSystemPublicNotice:
            return QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json);
        default:
            return nullptr;
    }
}

// There is no body check, so a push without a body gives a model too.
std::shared_ptr<QBIMNewMailModel> QBMessageParser::createNewMailModelWithJson(const QJsonObject& /*json*/) {
    // New-mail pushes are acknowledged but not read: a fresh model stands for them.
    return QBIMDataModel::create<QBIMNewMailModel>();
}
