/*
 * Carries a file message between its fields, the wire payload and the stored content text. The
 * payload part holds name, size, checksum and url, whereas the stored text adds the transfer
 * state, local path and upload details. Setters for state, speed and progress signal observers on
 * a change, and setReceivedContent reuses setContent before clearing what belongs to this machine.
 */
#include "model/im/QBIMFileModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/im/QBIMModelEnvironment.h"

void QBIMFileModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_name = QBJson::string(payload.value(kNameKey));
    m_size = QBJson::wholeSize(payload.value(kSizeKey), kMaxBytes);
    m_checksum = QBJson::string(payload.value(kChecksumKey));
    m_url = QBJson::string(payload.value(kUrlKey));
}

QJsonObject QBIMFileModel::toJson() const {
    QJsonObject payload;
    payload.insert(kNameKey, QBString::orEmpty(m_name));
    // QJsonValue has no quint64 constructor, so the unsigned size would be ambiguous without the
    // cast. Parsed sizes are limited by kMaxBytes, 2^40, which fits easily in qint64.
    payload.insert(kSizeKey, static_cast<qint64>(m_size));
    payload.insert(kChecksumKey, QBString::orEmpty(m_checksum));
    payload.insert(kUrlKey, QBString::orEmpty(m_url));
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMFileModel::shortDescription() const {
    return recall() ? recallDescription() : QBLocalized(QStringLiteral("File"));
}

QString QBIMFileModel::content() const {
    QJsonObject stored;
    stored.insert(kStoredNameKey, QBString::orEmpty(m_name));
    stored.insert(kStoredChecksumKey, QBString::orEmpty(m_checksum));
    stored.insert(kStoredUrlKey, QBString::orEmpty(m_url));
    stored.insert(kStoredSizeKey, static_cast<qint64>(m_size));
    stored.insert(kStoredTransferStateKey, static_cast<qint64>(m_transferState));
    stored.insert(kStoredLocalPathKey, QBString::orEmpty(m_localPath));
    stored.insert(kStoredUploadIdKey, QBString::orEmpty(m_uploadId));
    stored.insert(kStoredIsUploadKey, m_isUpload);
    return QBString::qb_jsonStringWithObject(QJsonValue(stored));
}

void QBIMFileModel::setContent(const QString& content) {
    QBIMMessageModel::setContent(content);
    if (content.isEmpty()) {
        return;
    }
    const QJsonObject stored = QBJson::object(QBString::qb_toJson(content));
    m_name = QBJson::string(stored.value(kStoredNameKey));
    m_checksum = QBJson::string(stored.value(kStoredChecksumKey));
    m_size = QBJson::wholeSize(stored.value(kStoredSizeKey), kMaxBytes);
    // Goes through the setter so that observers hear of a restored state; the other fields read
    // here have no change signal.
    setTransferState(static_cast<quint64>(QBJson::integer(stored.value(kStoredTransferStateKey))));
    m_localPath = QBJson::string(stored.value(kStoredLocalPathKey));
    m_url = QBJson::string(stored.value(kStoredUrlKey));
    m_uploadId = QBJson::string(stored.value(kStoredUploadIdKey));
    m_isUpload = QBJson::boolean(stored.value(kStoredIsUploadKey));
}

void QBIMFileModel::setReceivedContent(const QString& content) {
    setContent(content);
    // The reset must follow setContent, which may have filled these fields from the text. With
    // empty text setContent stops early, yet the reset still happens.
    m_localPath = QString();
    m_uploadId = QString();
    m_isUpload = false;
    setTransferState(QBIMFileTransferState::Idle);
}

QString QBIMFileModel::path() const {
    // Both markers are replaced in one pass, so a sequence such as "%2" inside the endpoint is
    // kept literally.
    return QStringLiteral("%1/%2").arg(QBIMModelEnvironment::objectStoreEndpoint(), m_url);
}

void QBIMFileModel::setTransferState(quint64 transferState) {
    if (m_transferState != transferState) {
        // Stored before the signal, so a slot that reads the state back sees the new one.
        m_transferState = transferState;
        Q_EMIT transferStateChanged();
    }
}

void QBIMFileModel::setSpeed(const QString& speed) {
    if (m_speed != speed) {
        m_speed = speed;
        Q_EMIT speedChanged();
    }
}

void QBIMFileModel::setProgress(double progress) {
    if (m_progress != progress) {
        m_progress = progress;
        Q_EMIT progressChanged();
    }
}

void QBIMFileModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    auto& file = static_cast<QBIMFileModel&>(target);
    file.m_name = m_name;
    file.m_checksum = m_checksum;
    file.m_url = m_url;
    file.m_size = m_size;
    // Written directly rather than through the setter, so copying emits no transferStateChanged on
    // the target.
    file.m_transferState = m_transferState;
    file.m_localPath = m_localPath;
}
