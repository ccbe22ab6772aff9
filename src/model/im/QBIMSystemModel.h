#pragma once

#include "model/im/QBIMDataModel.h"

// System types ("b"."t" of a system payload).
namespace QBIMSystemType {
constexpr quint64 ClientState = 1;
constexpr quint64 Unread = 2;
constexpr quint64 ClearGroupNoticeUnread = 3;
constexpr quint64 PublicNotice = 10;
}  // namespace QBIMSystemType

// The base of the system payloads (service type 2): client states, unread clears and public
// notices. The body "b" carries the system type "t"; subclasses add their fields under "p".
class QBIMSystemModel : public QBIMDataModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMSystemModel)

public:
    static inline const QString kTypeKey = QStringLiteral("t");

    QBIMSystemModel();

    quint64 serviceType() const override { return static_cast<quint64>(QBIMServiceType::System); }
    QJsonObject toJson() const override;

    // Subclasses answer their fixed number whatever was read.
    virtual quint64 type() const { return m_type; }
    void setType(quint64 type) { m_type = type; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;
    // The body "b" with "t" only; subclasses add their keys.
    QJsonObject bodyJson() const;

private:
    quint64 m_type = 0;
};
