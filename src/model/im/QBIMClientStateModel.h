#pragma once

#include <QDateTime>

#include "model/im/QBIMSystemModel.h"

// Client states of a user's client ("cs").
namespace QBIMClientStatus {
constexpr quint64 Online = 0;
constexpr quint64 Offline = 1;
}  // namespace QBIMClientStatus

// A client of the user went online or offline (system type 1). Every client of the user
// publishes these on the account's own system topic, so each one also hears its own.
class QBIMClientStateModel : public QBIMSystemModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMClientStateModel)

public:
    static inline const QString kEmailKey = QStringLiteral("m");
    static inline const QString kClientIdKey = QStringLiteral("mid");
    static inline const QString kClientTypeKey = QStringLiteral("ct");
    static inline const QString kDeviceIdKey = QStringLiteral("cid");
    static inline const QString kDeviceNameKey = QStringLiteral("cn");
    // The address is read from "ip" but written as "cip": the other clients and the server
    // expect exactly that asymmetry, so neither side may be "fixed" alone.
    static inline const QString kIpReadKey = QStringLiteral("ip");
    static inline const QString kIpWriteKey = QStringLiteral("cip");
    static inline const QString kStatusKey = QStringLiteral("cs");

    // The kind of client this desktop client announces itself as.
    static constexpr quint64 kDesktopClientType = 3;

    QBIMClientStateModel();

    quint64 type() const override { return QBIMSystemType::ClientState; }
    // All seven body keys are always written; a missing text is written as "".
    QJsonObject toJson() const override;

    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    const QString& clientId() const { return m_clientId; }
    void setClientId(const QString& clientId) { m_clientId = clientId; }
    const QString& deviceId() const { return m_deviceId; }
    void setDeviceId(const QString& deviceId) { m_deviceId = deviceId; }
    const QString& deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& deviceName) { m_deviceName = deviceName; }
    quint64 clientType() const { return m_clientType; }
    void setClientType(quint64 clientType) { m_clientType = clientType; }
    const QString& ip() const { return m_ip; }
    void setIp(const QString& ip) { m_ip = ip; }
    // QBIMClientStatus.
    quint64 status() const { return m_status; }
    void setStatus(quint64 status) { m_status = status; }

    // Not part of the payload: the application version of the sender, and the time the app
    // server last saw the client (filled from its client-state reply; invalid when unknown).
    const QString& version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    const QDateTime& onlineDate() const { return m_onlineDate; }
    void setOnlineDate(const QDateTime& onlineDate) { m_onlineDate = onlineDate; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_email;
    QString m_clientId;
    QString m_deviceId;
    QString m_deviceName;
    quint64 m_clientType = 0;
    QString m_ip;
    quint64 m_status = QBIMClientStatus::Online;
    QString m_version;
    QDateTime m_onlineDate;
};
