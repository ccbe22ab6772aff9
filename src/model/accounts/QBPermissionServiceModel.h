#pragma once

#include <QJsonObject>
#include <QString>

// The seven permission flags of an account, as the app server grants them.
class QBPermissionServiceModel {
public:
    static inline const QString kExternalKey = QStringLiteral("external");
    static inline const QString kFileKey = QStringLiteral("file");
    static inline const QString kGroupKey = QStringLiteral("group");
    static inline const QString kImageKey = QStringLiteral("image");
    static inline const QString kLoginKey = QStringLiteral("login");
    static inline const QString kNoticeKey = QStringLiteral("notice");
    static inline const QString kSendKey = QStringLiteral("send");

    QBPermissionServiceModel() = default;
    // Each flag is the boolean value of its key; a missing key gives false.
    static QBPermissionServiceModel fromJson(const QJsonObject& json);
    // The seven keys with boolean values.
    QJsonObject toJson() const;

    // May contact people outside the company.
    bool external() const { return m_external; }
    void setExternal(bool external) { m_external = external; }
    // May send files.
    bool file() const { return m_file; }
    void setFile(bool file) { m_file = file; }
    // May create group chats.
    bool group() const { return m_group; }
    void setGroup(bool group) { m_group = group; }
    // May send images.
    bool image() const { return m_image; }
    void setImage(bool image) { m_image = image; }
    // May log in on this client.
    bool login() const { return m_login; }
    void setLogin(bool login) { m_login = login; }
    bool notice() const { return m_notice; }
    void setNotice(bool notice) { m_notice = notice; }
    // May send messages.
    bool send() const { return m_send; }
    void setSend(bool send) { m_send = send; }

    bool operator==(const QBPermissionServiceModel& other) const = default;

private:
    bool m_external = false;
    bool m_file = false;
    bool m_group = false;
    bool m_image = false;
    bool m_login = false;
    bool m_notice = false;
    bool m_send = false;
};
