/*
 * Turns JSON bytes into model objects. The path runs from bytes to a JSON object, then by service
 * type to a creator for chat messages, commands, system payloads or new mail; chat and system
 * payloads are split again by the type in their body. Input that cannot be used comes back as a
 * null pointer, so callers must check the result. An unknown chat type is the exception, as it
 * yields a placeholder model. Chat messages can also be made from a type number alone, without
 * JSON.
 */
#include "model/im/QBMessageParser.h"

#include <QJsonDocument>

#include "foundation/QBJson.h"
#include "model/im/QBClearGroupNoticeUnReadModel.h"
#include "model/im/QBIMBulletinModel.h"
#include "model/im/QBIMClientStateModel.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMFileACKModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMJitterModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMNewMailModel.h"
#include "model/im/QBIMOAMessageModel.h"
#include "model/im/QBIMRecallModel.h"
#include "model/im/QBIMSystemModel.h"
#include "model/im/QBIMSystemPublicNoticeModel.h"
#include "model/im/QBIMTipsModel.h"
#include "model/im/QBIMUnknownMessageModel.h"
#include "model/im/QBIMUnreadModel.h"
#include "model/im/QBIMVoiceModel.h"

namespace {

using MessageMaker = std::shared_ptr<QBIMMessageModel> (*)();

// Gives the makers of different classes one signature, so makerForType can return a plain function
// pointer. The new object has read no JSON and has not been through initNew.
template <typename Model>
std::shared_ptr<QBIMMessageModel> makeBlank() {
    return std::make_shared<Model>();
}

// The class of each message type; unknown types read as text that says so.
MessageMaker makerForType(quint64 messageType) {
    switch (messageType) {
        case QBIMMessageType::Text:
            return &makeBlank<QBIMTextModel>;
        case QBIMMessageType::Image:
            return &makeBlank<QBIMImageModel>;
        case QBIMMessageType::Voice:
            return &makeBlank<QBIMVoiceModel>;
        case QBIMMessageType::File:
            return &makeBlank<QBIMFileModel>;
        case QBIMMessageType::Tips:
            return &makeBlank<QBIMTipsModel>;
        case QBIMMessageType::Jitter:
            return &makeBlank<QBIMJitterModel>;
        case QBIMMessageType::Recall:
            return &makeBlank<QBIMRecallModel>;
        case QBIMMessageType::OAMessage:
            return &makeBlank<QBIMOAMessageModel>;
        case QBIMMessageType::Bulletin:
            return &makeBlank<QBIMBulletinModel>;
        case QBIMMessageType::FileACK:
            return &makeBlank<QBIMFileACKModel>;
        case QBIMMessageType::Merge:
            return &makeBlank<QBIMMergeModel>;
        default:
            // Negative types end here too, since the cast to quint64 makes them huge: -1 becomes
            // 18446744073709551615.
            return &makeBlank<QBIMUnknownMessageModel>;
    }
}

// Also used for system payloads, so the type key of QBIMMessageModel must stay equal to that of
// QBIMSystemModel.
qint64 bodyType(const QJsonObject& json) {
    return QBJson::integer(
        QBJson::object(json.value(QBIMDataModel::kBodyKey)).value(QBIMMessageModel::kTypeKey));
}

// An empty object counts as a body; a missing key, null, text or an array does not.
bool hasBody(const QJsonObject& json) {
    return json.value(QBIMDataModel::kBodyKey).isObject();
}

}  // namespace

// The topic plays no part in the choice, which rests on the JSON alone. Well-formed JSON with an
// array at the top is turned down like malformed text, because the next step needs an object.
std::shared_ptr<QBIMDataModel> QBMessageParser::parseMesssageWithTopic(const QString& /*topic*/,
                                                                       const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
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
        default:
            return nullptr;
    }
    // The creators answer null for a payload they turn down, so the result is checked before use.
    // Setting the number here also covers the new-mail model, which is built without reading the
    // JSON.
    if (model) {
        model->setServiceType(static_cast<quint64>(serviceType));
    }
    return model;
}

std::shared_ptr<QBIMMessageModel> QBMessageParser::createMessageWithJson(const QJsonObject& json) {
    if (!hasBody(json)) {
        return nullptr;
    }
    const qint64 type = bodyType(json);
    // Checked before a maker is picked, because makerForType has no case for hellos and would
    // answer with the unknown-message class.
    if (type == static_cast<qint64>(QBIMMessageType::Hello)) {
        return nullptr;  // hellos are for the service, never shown
    }
    std::shared_ptr<QBIMMessageModel> model = makerForType(static_cast<quint64>(type))();
    // The message classes declare readJson protected, and access is checked against the static
    // type, so the call goes through a QBIMDataModel reference. Being virtual, it still runs the
    // version of the class just made.
    static_cast<QBIMDataModel&>(*model).readJson(json);
    return model;
}

// Adds the initNew step to a blank message. Callers that want the object without it use
// blankMessageWithType.
std::shared_ptr<QBIMMessageModel> QBMessageParser::newMessageWithType(quint64 messageType) {
    std::shared_ptr<QBIMMessageModel> model = blankMessageWithType(messageType);
    static_cast<QBIMDataModel&>(*model).initNew();
    return model;
}

std::shared_ptr<QBIMMessageModel> QBMessageParser::blankMessageWithType(quint64 messageType) {
    return makerForType(messageType)();
}

std::shared_ptr<QBIMCommandModel> QBMessageParser::newCommandWithJson(const QJsonObject& json) {
    if (!hasBody(json)) {
        return nullptr;
    }
    // Commands are not split by type here: one class reads them all.
    return QBIMDataModel::createWithJson<QBIMCommandModel>(json);
}

std::shared_ptr<QBIMSystemModel> QBMessageParser::newSysModelWithJson(const QJsonObject& json) {
    if (!hasBody(json)) {
        return nullptr;
    }
    switch (static_cast<quint64>(bodyType(json))) {
        case QBIMSystemType::ClientState:
            return QBIMDataModel::createWithJson<QBIMClientStateModel>(json);
        case QBIMSystemType::Unread:
            return QBIMDataModel::createWithJson<QBIMUnreadModel>(json);
        case QBIMSystemType::ClearGroupNoticeUnread:
            return QBIMDataModel::createWithJson<QBClearGroupNoticeUnReadModel>(json);
        case QBIMSystemType::PublicNotice:
            return QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json);
        default:
            // Unlike a chat message, a system payload of an unknown type gets no placeholder, and
            // parseMesssageWithJson passes the null on to its caller.
            return nullptr;
    }
}

// Has no body check, unlike the other creators, so a push without a body still gives a model.
std::shared_ptr<QBIMNewMailModel> QBMessageParser::createNewMailModelWithJson(
    const QJsonObject& /*json*/) {
    // New-mail pushes are acknowledged but not read: a fresh model stands for them.
    return QBIMDataModel::create<QBIMNewMailModel>();
}
