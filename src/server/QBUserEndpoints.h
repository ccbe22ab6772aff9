#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "model/accounts/QBUserInfo.h"
#include "foundation/QBDate.h"
#include "model/mail/QBMailConfig.h"
#include "server/QBMail72Info.h"
#include "server/QBServerTransport.h"

class QBAccount;
class QBAccountService;

// App-server calls for device user, accounts, mail settings and the application. Addresses go
// out either in normal form (lower-cased, trimmed) or exactly as the caller gave them, as the
// server expects per call. Every callback is optional and runs on the main thread; a failure
// callback always receives an error.
class QBUserEndpoints : public virtual QBServerTransport {
public:
    // Paths.
    static inline const QString kResendAuthPath = QStringLiteral("user/resend_auth");
    static inline const QString kReportPath = QStringLiteral("app/report");
    static inline const QString kPcLoginPath = QStringLiteral("user/pc_login");
    static inline const QString kMailStatusPath = QStringLiteral("user/get_mail_status");
    static inline const QString kAuthPath = QStringLiteral("user/auth");
    static inline const QString kEmailsPath = QStringLiteral("user/emails");
    static inline const QString kAdminAllPath = QStringLiteral("admin/all");
    static inline const QString kMailSettingPath = QStringLiteral("mail/mailsetting");
    static inline const QString kUpdateSettingPath = QStringLiteral("mail/update_setting");
    static inline const QString kCheck72Path = QStringLiteral("mail/check72");
    static inline const QString kVerifyEisPath = QStringLiteral("open/verify_eis");
    static inline const QString kUserEmailPath = QStringLiteral("user/email");
    static inline const QString kAddMailPath = QStringLiteral("user/add_mail");
    static inline const QString kDeleteMailPath = QStringLiteral("user/del_mail");
    static inline const QString kSetProfilePath = QStringLiteral("user/set_profile");
    static inline const QString kSetAvatarPath = QStringLiteral("/user/set_avatar");
    static inline const QString kUserImPath = QStringLiteral("chat/userim");
    static inline const QString kPermissionPath = QStringLiteral("/user/permission");
    static inline const QString kSysTimePath = QStringLiteral("/app/sys_time");
    static inline const QString kAppVersionPath = QStringLiteral("app/mac");

    // Fixed request values: the client type the server knows this client by, and the push kind.
    static inline const QString kClientType = QStringLiteral("mac");
    static inline const QString kPushKind = QStringLiteral("apns");

    // Reply keys.
    static inline const QString kUserReplyKey = QStringLiteral("user");
    static inline const QString kServerIdReplyKey = QStringLiteral("_id");
    static inline const QString kDeviceIdReplyKey = QStringLiteral("device_id");
    static inline const QString kUserNameReplyKey = QStringLiteral("user_name");
    static inline const QString kRegisterDateReplyKey = QStringLiteral("reg_date");
    static inline const QString kCreateDateReplyKey = QStringLiteral("create_date");
    static inline const QString kEmailsReplyKey = QStringLiteral("emails");
    static inline const QString kEmailReplyKey = QStringLiteral("email");
    static inline const QString kPasswordReplyKey = QStringLiteral("passwd");
    static inline const QString kNameReplyKey = QStringLiteral("name");
    static inline const QString kStatusReplyKey = QStringLiteral("status");
    static inline const QString kChecksumReplyKey = QStringLiteral("checksum");
    static inline const QString kDataReplyKey = QStringLiteral("data");
    static inline const QString kServicesReplyKey = QStringLiteral("services");
    static inline const QString kTimestampReplyKey = QStringLiteral("ts");
    static inline const QString kPermissionReplyKey = QStringLiteral("permission");
    static inline const QString kTimeReplyKey = QStringLiteral("time");

    // Errors of this family, in kErrorDomain.
    static constexpr int kMailSettingNotFoundCode = 1;
    static inline const QString kMailSettingNotFoundText = QStringLiteral("Mail setting not found");
    // A reply whose keys have the wrong type, or that lacks what the call needs.
    static constexpr int kUnexpectedReplyCode = -3;
    static inline const QString kUnexpectedReplyText =
        QStringLiteral("The server's reply is not in the expected form");
    static inline const QString kAccountsFailedText =
        QStringLiteral("The mailboxes could not be listed");

    using Done = std::function<void()>;
    using UserSuccess = std::function<void(const QBUserInfo&)>;
    using AccountList = QList<std::shared_ptr<QBAccount>>;
    using AccountsSuccess = std::function<void(const AccountList&)>;
    using AccountSuccess = std::function<void(const std::shared_ptr<QBAccount>&)>;
    using StatusSuccess = std::function<void(qint64 status)>;
    using MailConfigSuccess = std::function<void(const QBMailConfig&)>;
    using Mail72Success = std::function<void(const QBMail72Info&)>;
    using ServiceSuccess = std::function<void(const std::shared_ptr<QBAccountService>&)>;
    using TextSuccess = std::function<void(const QString&)>;
    using FlagSuccess = std::function<void(bool)>;

    ~QBUserEndpoints() override;

    // Asks the server to send the mailbox's verification mail again. Reply as it came.
    void resendMailAuthWithMail(const QString& email, JsonSuccess success, Failure failure);
    // Reports a login attempt; a failed one carries the error's code and text.
    void reportLoginStatus(bool ok, const QString& email, const std::optional<QBError>& error,
                           Done success, Failure failure);
    // Tells the server that this desktop client signed the account in.
    void pcLoginStatus(const QBAccount& account, Done success, Failure failure);
    void getMailStatusWithMail(const QString& email, JsonSuccess success, Failure failure);
    // Signs the device user in (creating it on the server when new). Succeeds only with a
    // device user that has a server id and a user id; its password is the one passed in.
    void authenticateUser(const QString& userId, const QString& password, const QString& clientId,
                          const QString& deviceName, const QString& apnsToken,
                          const QString& clientVer, UserSuccess success, Failure failure);
    // The mailboxes bound to the device user.
    void getAllEmailAccountsSuccess(AccountsSuccess success, Failure failure);
    void getUserInfoUser(const QString& userId, const QString& deviceId, JsonSuccess success,
                         Failure failure);
    // The mailbox's verification status on the server.
    void getAuthenticationStatusWithEmail(const QString& email, StatusSuccess success,
                                          Failure failure);
    // The server's IMAP and SMTP settings for the address; kMailSettingNotFoundCode when it
    // knows none.
    void getMailConfigWithEmail(const QString& email, bool forceUpdate, MailConfigSuccess success,
                                Failure failure);
    // Uploads the servers of the settings as "host|port|ssl".
    void updateMailConfig(const QBMailConfig& config, const QString& email, JsonSuccess success,
                          Failure failure);
    // Whether the operator hosts the mailbox.
    void checkIs72Mail(const QString& email, Mail72Success success, Failure failure);
    // The operator's services for the mailbox, proved with its password.
    void checkAccountServices(const QString& email, const QString& password, ServiceSuccess success,
                              Failure failure);
    void getUserInfoWithEmail(const QString& email, AccountSuccess success, Failure failure);
    // Binds the mailbox to the device user; the login chain treats code 2001 (already bound)
    // as success. An empty auth code is not sent.
    void addMailToUser(const QString& email, const QString& password, const QString& authCode,
                       bool shouldValidate, bool isFake, StatusSuccess success, Failure failure);
    void deleteMail(const QString& email, Done success, Failure failure);
    // Changes the profile fields that are given (not null).
    void updateAccount(const QString& email, const QString& nickName, const QString& company,
                       const QString& department, const QString& title, Done success,
                       Failure failure);
    // Sets the avatar's object key; success gets the key back.
    void updateAccount(const QString& email, const QString& avatar, TextSuccess success,
                       Failure failure);
    // Whether the other address uses the product.
    void checkIsUsingQuillboxWithEmail(const QString& email, const QString& toUser,
                                       FlagSuccess success, Failure failure);
    void getPermissionServicesWithAccount(const QString& email, JsonSuccess complete,
                                          Failure failure);
    // The server clock under "time" (seconds since 1970).
    void getServerTimeSuccess(JsonSuccess success, Failure failure);
    // The caller's keys only ("c" channel, "v" version).
    void getAppNewVersionWithParams(const QVariantMap& params, JsonSuccess success,
                                    Failure failure);

    // The server-clock source for QBDate, on getServerTimeSuccess.
    QBDate::ServerTimeFetcher serverTimeFetcher();
    // Measures the server clock and sets QBDate's offset.
    void syncServerTime(std::function<void()> success, Failure failure);

    // Where "cid" of pcLoginStatus comes from; the installation's settings unless set.
    void setClientIdProvider(std::function<QString()> provider);

    // Reply mapping.
    // The device user of a reply; empty unless "user" is an object with a server id and a
    // device id.
    static std::optional<QBUserInfo> userWithResponse(const QJsonObject& reply);
    // A number from JSON as a double (no single-precision step); absent or null gives 0.
    static double floatValueWithJsonValue(const QJsonValue& value);
    // The accounts of "emails" (none when absent); empty when it is not an array of objects.
    static std::optional<AccountList> accountArrayWithResponseObj(const QJsonObject& reply);
    static std::shared_ptr<QBAccount> accountWithObj(const QJsonObject& object);
    // The services record of an account-services reply, for the address as given; empty when
    // "data"/"services" or "permission" have the wrong type.
    static std::shared_ptr<QBAccountService> accountServiceWithResponse(const QString& email,
                                                                        const QJsonObject& reply);
    // The application's short version, as sent in "ver".
    static QString shortVersion();

private:
    QString installationClientId() const;

    std::function<QString()> m_clientIdProvider;
};
