/*
 * Maps the part shared by chat messages between JSON and members, and gives typed subclasses the
 * steps they build on. Reading fills the envelope's fields first and then the body's; writing
 * starts from bodyJson(), to which subclasses add a payload. The peer, the sender's name and a
 * merged record's messages are derived on each call.
 */
#include "model/im/QBIMMessageModel.h"

#include <QJsonArray>

#include <algorithm>

#include "foundation/QBBoundedName.h"
#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBMessageParser.h"

QBIMMessageModel::QBIMMessageModel() = default;

void QBIMMessageModel::initNew() {
    QBIMDataModel::initNew();
    // readJson() does not set this flag, so a message that is only parsed keeps the default,
    // false.
    m_isSender = true;
}

void QBIMMessageModel::readJson(const QJsonObject& json) {
    QBIMDataModel::readJson(json);
    const QJsonObject body = QBJson::object(json.value(kBodyKey));
    m_type = static_cast<quint64>(QBJson::integer(body.value(kTypeKey)));
    m_from = QBJson::string(body.value(kFromKey));
    m_conversationType = static_cast<quint64>(QBJson::integer(body.value(kConversationTypeKey)));
    m_to = QBJson::string(body.value(kToKey));
}

QJsonObject QBIMMessageModel::bodyJson() const {
    QJsonObject body;
    // Calls the virtual getter, not m_type, so a subclass with a fixed type writes it: an image
    // writes 2 even while m_type is 0.
    body.insert(kTypeKey, static_cast<qint64>(type()));
    body.insert(kFromKey, m_from);
    body.insert(kConversationTypeKey, static_cast<qint64>(conversationType()));
    body.insert(kToKey, m_to);
    return body;
}

QJsonObject QBIMMessageModel::toJson() const {
    return envelopeWithBody(bodyJson());
}

void QBIMMessageModel::copyInto(QBIMDataModel& target) const {
    QBIMDataModel::copyInto(target);
    // Contact, tag, selection and merged-record fields are not copied here; a subclass that needs
    // them copies them itself.
    auto& message = static_cast<QBIMMessageModel&>(target);
    message.m_uid = m_uid;
    message.m_conversationId = m_conversationId;
    message.m_conversationType = m_conversationType;
    message.m_type = m_type;
    message.m_from = m_from;
    message.m_to = m_to;
    message.m_content = m_content;
    message.m_state = m_state;
    message.m_isSender = m_isSender;
    message.m_isRead = m_isRead;
    message.m_sendMsgId = m_sendMsgId;
    message.m_syncId = m_syncId;
    message.m_mentions = m_mentions;
}

QString QBIMMessageModel::peerId() const {
    if (conversationType() == QBIMConversationType::Group) {
        return m_to;
    }
    // For a message from A to B, the sender's side gets B and the receiver's side gets A.
    return m_isSender ? m_to : m_from;
}

void QBIMMessageModel::setState(quint64 state) {
    // Signals only on a real change, so a listener that writes the same state back does not start
    // a loop.
    if (m_state != state) {
        m_state = state;
        Q_EMIT stateChanged();
    }
}

QString QBIMMessageModel::senderDisplayName() const {
    if (m_contactModel) {
        return m_contactModel->peerName();
    }
    return QBBoundedName::shown(m_from);
}

QString QBIMMessageModel::recallDescription() const {
    return QBLocalized(QStringLiteral("%@ has recall a message")).arg(senderDisplayName());
}

QString QBIMMessageModel::shortDescription() const {
    return recall() ? recallDescription() : content();
}

QJsonArray QBIMMessageModel::users() const {
    return QBJson::array(QBString::jsonToData(m_usersJson));
}

QList<std::shared_ptr<QBIMMessageModel>> QBIMMessageModel::messages() const {
    QList<std::shared_ptr<QBIMMessageModel>> models;
    for (const QJsonValue& element : QBJson::array(QBString::jsonToData(m_messagesJson))) {
        // Elements that yield no message are skipped, so the list can be shorter than the array.
        if (auto model = QBMessageParser::createMessageWithJson(QBJson::object(element))) {
            models.append(model);
        }
    }
    // A stable sort keeps messages with the same millisecond in the array's order.
    std::stable_sort(models.begin(), models.end(), [](const auto& a, const auto& b) {
        return a->timeInMilliseconds() < b->timeInMilliseconds();
    });
    return models;
}
