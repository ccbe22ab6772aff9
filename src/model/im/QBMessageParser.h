#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class QBIMDataModel;
class QBIMMessageModel;
class QBIMCommandModel;
class QBIMSystemModel;
class QBIMNewMailModel;

// Turns payloads into typed models. Never throws and never trusts the payload: anything that
// is not a JSON object with the keys it needs gives no model (or the unknown-type message).
class QBMessageParser {
public:
    // Received MQTT bytes; the topic is not consulted.
    static std::shared_ptr<QBIMDataModel> parseMesssageWithTopic(const QString& topic,
                                                                 const QByteArray& data);
    // Dispatch on the envelope's service type "t".
    static std::shared_ptr<QBIMDataModel> parseMesssageWithJson(const QJsonObject& json);
    // A chat message by its message type "b"."t"; also for messages the app server returns.
    static std::shared_ptr<QBIMMessageModel> createMessageWithJson(const QJsonObject& json);
    // An empty new message of the class of that type (a fresh id and the current time).
    static std::shared_ptr<QBIMMessageModel> newMessageWithType(quint64 messageType);
    // The same without drawing an id or reading the clock, for rows whose every field is
    // about to be filled from storage.
    static std::shared_ptr<QBIMMessageModel> blankMessageWithType(quint64 messageType);
    static std::shared_ptr<QBIMCommandModel> newCommandWithJson(const QJsonObject& json);
    static std::shared_ptr<QBIMSystemModel> newSysModelWithJson(const QJsonObject& json);
    static std::shared_ptr<QBIMNewMailModel> createNewMailModelWithJson(const QJsonObject& json);
};
