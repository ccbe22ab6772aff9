#pragma once

#include <QStringList>

#include "foundation/QBBoundedName.h"
#include "model/im/QBIMDataModel.h"

// Group commands ("b"."t" of a command payload).
namespace QBIMCommandType {
constexpr quint64 Invite = 0;
constexpr quint64 Leave = 1;
constexpr quint64 Remove = 2;
constexpr quint64 Rename = 3;
constexpr quint64 Dismiss = 4;
constexpr quint64 Notice = 5;
constexpr quint64 Transfer = 6;
constexpr quint64 Ban = 7;
constexpr quint64 Settings = 8;
}  // namespace QBIMCommandType

// A change of a group told to its members (service type 1). The group is changed at the app
// server first; the command only lets the other clients catch up.
class QBIMCommandModel : public QBIMDataModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMCommandModel)

public:
    static inline const QString kCommandKey = QStringLiteral("t");
    static inline const QString kFromKey = QStringLiteral("f");
    static inline const QString kGroupIdKey = QStringLiteral("gid");
    static inline const QString kToKey = QStringLiteral("to");
    static inline const QString kGroupNameKey = QStringLiteral("n");
    static inline const QString kGroupOwnKey = QStringLiteral("e");
    static inline const QString kBanKey = QStringLiteral("ban");
    static inline const QString kUnbanKey = QStringLiteral("unban");
    // Written as a decimal text, read from a number or a text.
    static inline const QString kBanStatusKey = QStringLiteral("b");
    // Written as "ua" but read from "updateadmin": the other clients expect that asymmetry.
    static inline const QString kUpdateAdminWriteKey = QStringLiteral("ua");
    static inline const QString kUpdateAdminReadKey = QStringLiteral("updateadmin");

    QBIMCommandModel();

    quint64 serviceType() const override { return static_cast<quint64>(QBIMServiceType::Command); }
    // Texts are written only when set (not null), the ban lists only when not empty, the ban
    // status only for a ban command and the admin setting only for a settings command. The
    // notice text of a notice command is never written.
    QJsonObject toJson() const override;

    // QBIMCommandType.
    quint64 cmd() const { return m_cmd; }
    void setCmd(quint64 cmd) { m_cmd = cmd; }
    const QString& from() const { return m_from; }
    void setFrom(const QString& from) { m_from = from; }
    const QString& groupId() const { return m_groupId; }
    void setGroupId(const QString& groupId) { m_groupId = groupId; }
    const QString& to() const { return m_to; }
    void setTo(const QString& to) { m_to = to; }
    const QString& groupName() const { return m_groupName; }
    // Bounded as every name is.
    void setGroupName(const QString& groupName) { m_groupName = QBBoundedName::shown(groupName); }
    // Kept in the model only.
    const QString& groupNotice() const { return m_groupNotice; }
    void setGroupNotice(const QString& groupNotice) { m_groupNotice = groupNotice; }
    // The new owner's address.
    const QString& groupOwn() const { return m_groupOwn; }
    void setGroupOwn(const QString& groupOwn) { m_groupOwn = groupOwn; }
    const QString& updateAdmin() const { return m_updateAdmin; }
    void setUpdateAdmin(const QString& updateAdmin) { m_updateAdmin = updateAdmin; }
    // 0 nobody banned as a whole, 1 only admins may speak, -1 the members in ban/unban.
    qint64 banStatus() const { return m_banStatus; }
    void setBanStatus(qint64 banStatus) { m_banStatus = banStatus; }
    const QStringList& ban() const { return m_ban; }
    void setBan(const QStringList& ban) { m_ban = ban; }
    const QStringList& unban() const { return m_unban; }
    void setUnban(const QStringList& unban) { m_unban = unban; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    quint64 m_cmd = QBIMCommandType::Invite;
    QString m_from;
    QString m_groupId;
    QString m_to;
    QString m_groupName;
    QString m_groupNotice;
    QString m_groupOwn;
    QString m_updateAdmin;
    qint64 m_banStatus = 0;
    QStringList m_ban;
    QStringList m_unban;
};
