/*
 * Turns calls about the device user, mailboxes, profiles, mail settings and server time into
 * requests, and their JSON replies into model objects. An endpoint method collects its parameters,
 * picks a result test and gives request() a callback that runs later, when the reply is there.
 * Some methods hand the JSON on as it came and leave the judgement to the caller; others map it
 * first and report an unusable reply through failure. Calls made for the device user start from
 * authParameters() and add their own keys. The only state kept here is the client id provider,
 * which has to be set before the calls that should use it.
 */
#include "server/QBUserEndpoints.h"

#include <QCoreApplication>

#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "model/accounts/QBPermissionService.h"
#include "model/accounts/QBPermissionServiceModel.h"
#include "foundation/QBClock.h"
#include "foundation/QBJson.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "server/QBAppSetting.h"

namespace {

using QBString::qb_lowercaseStringAndTrim;
using QBString::qb_trim;
using Method = QBServerTransport::Method;
using ResultTest = QBServerTransport::ResultTest;

// Request keys.
const QString kAddressKey = QStringLiteral("e");
const QString kUserEmailKey = QStringLiteral("email");
const QString kTimestampKey = QStringLiteral("ts");
const QString kTypeKey = QStringLiteral("type");
const QString kUserNameKey = QStringLiteral("name");
const QString kClientIdKey = QStringLiteral("cid");
// The meaning depends on the call: the push token in authenticateUser, the service's access token
// in pcLoginStatus, and the other user's address in checkIsUsingQuillboxWithEmail.
const QString kTokenKey = QStringLiteral("to");
const QString kPushKey = QStringLiteral("push");
const QString kVersionKey = QStringLiteral("ver");
const QString kClientKey = QStringLiteral("client");
const QString kOkKey = QStringLiteral("ok");
const QString kReportCodeKey = QStringLiteral("code");
const QString kInfoKey = QStringLiteral("info");
const QString kUserIdKey = QStringLiteral("user_id");
const QString kDeviceIdKey = QStringLiteral("device_id");
const QString kForceKey = QStringLiteral("force");
// This key and the next serve both directions: updateMailConfig sends them, and
// getMailConfigWithEmail looks for them in the reply.
const QString kImapKey = QStringLiteral("imap");
const QString kSmtpKey = QStringLiteral("smtp");
const QString kAccountAddressKey = QStringLiteral("a");
const QString kAddMailAddressKey = QStringLiteral("ae");
const QString kAddMailPasswordKey = QStringLiteral("ap");
const QString kValidateKey = QStringLiteral("ev");
const QString kFakeKey = QStringLiteral("fk");
const QString kAuthCodeKey = QStringLiteral("auth_code");
const QString kDeleteAddressKey = QStringLiteral("de");
const QString kNickNameKey = QStringLiteral("na");
const QString kCompanyKey = QStringLiteral("co");
// The same text as kDeleteAddressKey. The two cannot collide, because one is sent only by
// deleteMail and the other only by updateAccount; a request that needed both would lose one value
// in the map.
const QString kDepartmentKey = QStringLiteral("de");
const QString kTitleKey = QStringLiteral("ti");
const QString kAvatarKey = QStringLiteral("av");
const QString kOperationKey = QStringLiteral("op");
constexpr int kUsesProductOperation = 1;

// Names only the path and the key at fault: reply values may be personal.
QBError unexpectedReply(const QString& path, const QString& key) {
    // Leading slashes are removed because the log text puts one back: "a/b", "/a/b" and "//a/b"
    // are all logged as "/a/b".
    QString relative = path;
    while (relative.startsWith(u'/')) {
        relative.remove(0, 1);
    }
    QB_LOG_WARN("net", "/{}: the reply's \"{}\" is missing or of the wrong type", relative, key);
    // The caller gets a fixed code and text whatever was wrong; the path and the key go only to
    // the log.
    return QBError(QBServerTransport::kErrorDomain, QBUserEndpoints::kUnexpectedReplyCode,
                   QBUserEndpoints::kUnexpectedReplyText);
}

// An integer that the server wrote as a number or as decimal text; empty for anything else.
std::optional<qint64> integerField(const QJsonValue& value) {
    if (value.isDouble()) {
        return QBJson::integer(value);
    }
    if (value.isString()) {
        bool ok = false;
        // The whole text must be an integer: " 12 " gives 12, while "12.5", "12a", an empty text
        // and a value beyond 64 bits give nothing.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return number;
        }
    }
    return std::nullopt;
}

// Null counts as absent, so only a value of another type, such as a text or an array, is refused.
bool isObjectOrAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull() || value.isObject();
}

// "host|port|ssl" of one server.
QString serverText(const QBMailConfigItem& item) {
    return QStringLiteral("%1|%2|%3").arg(item.hostName()).arg(item.port()).arg(item.ssl());
}

// Success with a status read from "status", which must be an integer.
QBServerTransport::JsonSuccess statusReply(const QString& path,
                                           QBUserEndpoints::StatusSuccess success,
                                           QBServerTransport::Failure failure) {
    // The callback runs after this function has returned, so it owns copies of the path and of
    // both callbacks.
    return [path, success = std::move(success), failure](const QJsonObject& reply) {
        const std::optional<qint64> status =
            integerField(reply.value(QBUserEndpoints::kStatusReplyKey));
        // Only a missing or unreadable status is a failure. Any integer, 0 included, goes to
        // success, and the caller decides what it means.
        if (!status) {
            QBServerTransport::fail(failure,
                                    unexpectedReply(path, QBUserEndpoints::kStatusReplyKey));
        } else if (success) {
            success(*status);
        }
    };
}

}  // namespace

QBUserEndpoints::~QBUserEndpoints() = default;

QString QBUserEndpoints::shortVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return QBString::orEmpty(version);
}

void QBUserEndpoints::setClientIdProvider(std::function<QString()> provider) {
    m_clientIdProvider = std::move(provider);
}

// Falls back to the process-wide settings when no provider is set. A client built on other
// settings needs a provider, or it would report the id of the shared ones.
QString QBUserEndpoints::installationClientId() const {
    return m_clientIdProvider ? m_clientIdProvider() : QBAppSetting::shared().clientId();
}

// ---------------------------------------------------------------------- reply mapping

double QBUserEndpoints::floatValueWithJsonValue(const QJsonValue& value) {
    return QBJson::number(value);
}

// Gives a user only when the reply holds a user object with both ids filled in. The name and the
// dates are not checked, and the password is left for authenticateUser to add.
std::optional<QBUserInfo> QBUserEndpoints::userWithResponse(const QJsonObject& reply) {
    const QJsonValue userValue = reply.value(kUserReplyKey);
    if (!userValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject json = userValue.toObject();
    QBUserInfo user;
    user.setServerId(QBJson::string(json.value(kServerIdReplyKey)));
    user.setUserId(QBJson::string(json.value(kDeviceIdReplyKey)));
    user.setUserName(QBJson::string(json.value(kUserNameReplyKey)));
    user.setRegisterDate(floatValueWithJsonValue(json.value(kRegisterDateReplyKey)));
    user.setCreateDate(floatValueWithJsonValue(json.value(kCreateDateReplyKey)));
    // Both ids are required: a user object that lacks either one is treated like a reply without a
    // user.
    if (user.serverId().isEmpty() || user.userId().isEmpty()) {
        return std::nullopt;
    }
    return user;
}

// Rejects nothing, whatever fields are missing. Callers check first what they depend on, as
// getUserInfoWithEmail does with the address.
std::shared_ptr<QBAccount> QBUserEndpoints::accountWithObj(const QJsonObject& object) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(QBJson::string(object.value(kEmailReplyKey)));
    account->setPassword(QBJson::string(object.value(kPasswordReplyKey)));
    account->setDisplayName(QBJson::string(object.value(kNameReplyKey)));
    // Reduces the status to two values: 1 stays 1, and any other number, such as 2 or -1, becomes
    // 0.
    account->setStatus(QBJson::integer(object.value(kStatusReplyKey)) == 1 ? 1 : 0);
    account->setAvatar(QBJson::string(object.value(kChecksumReplyKey)));
    return account;
}

// Tells "no accounts" from "not readable": a missing or null list gives an empty list, while a
// value of another type gives an empty optional, which the caller reports as a failure.
std::optional<QBUserEndpoints::AccountList> QBUserEndpoints::accountArrayWithResponseObj(
    const QJsonObject& reply) {
    const QJsonValue emails = reply.value(kEmailsReplyKey);
    AccountList accounts;
    if (emails.isUndefined() || emails.isNull()) {
        return accounts;
    }
    if (!emails.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& element : emails.toArray()) {
        if (!element.isObject()) {
            // One bad element refuses the whole list. Skipping it would return a shorter list that
            // the caller could not tell from a complete one.
            return std::nullopt;
        }
        accounts.append(accountWithObj(element.toObject()));
    }
    return accounts;
}

// Returns null when the data, its services or the permission has the wrong type, so a record that
// is returned was built from a real services object.
std::shared_ptr<QBAccountService> QBUserEndpoints::accountServiceWithResponse(
    const QString& email, const QJsonObject& reply) {
    const QJsonValue data = reply.value(kDataReplyKey);
    // Looking inside data before its type is checked does no harm: toObject() of a non-object is
    // an empty object, and the test below then refuses the reply.
    const QJsonValue services = data.toObject().value(kServicesReplyKey);
    const QJsonValue permission = reply.value(kPermissionReplyKey);
    if (!data.isObject() || !services.isObject() || !isObjectOrAbsent(permission)) {
        return nullptr;
    }
    auto record = std::make_shared<QBAccountService>(QBAccountService::fromServices(
        email, services.toObject(), floatValueWithJsonValue(reply.value(kTimestampReplyKey))));
    // Tests for the key, not for an object. A missing key sets no permission service on the
    // record, while a null one sets a service built from empty flags.
    if (reply.contains(kPermissionReplyKey)) {
        const QJsonObject flags = permission.toObject();
        // Copies just the known flags. Other keys from the server are dropped, and a flag the
        // server left out is still entered, with the value QBJson::boolean gives for an undefined
        // one.
        QJsonObject seven;
        for (const QString& key :
             {QBPermissionServiceModel::kExternalKey, QBPermissionServiceModel::kFileKey,
              QBPermissionServiceModel::kGroupKey, QBPermissionServiceModel::kImageKey,
              QBPermissionServiceModel::kLoginKey, QBPermissionServiceModel::kNoticeKey,
              QBPermissionServiceModel::kSendKey}) {
            seven.insert(key, QBJson::boolean(flags.value(key)));
        }
        record->setPermissionService(std::make_shared<QBPermissionService>(seven));
    }
    return record;
}

// --------------------------------------------------------------------------- device user

void QBUserEndpoints::authenticateUser(const QString& userId, const QString& password,
                                       const QString& clientId, const QString& deviceName,
                                       const QString& apnsToken, const QString& clientVer,
                                       UserSuccess success, Failure failure) {
    const double now = QBClock::nowSeconds();
    // The credentials come from the arguments and not from authParameters(), so this call can
    // present a user other than the one the client currently works for.
    const QVariantMap parameters{
        {kDeviceKey, userId},
        {kPasswordKey, password},
        {kTimestampKey, now},
        {kTypeKey, kClientType},
        {kUserNameKey, deviceName},
        {kClientIdKey, clientId},
        {kTokenKey, QBString::orEmpty(apnsToken)},
        {kPushKey, kPushKind},
        {kVersionKey, clientVer},
    };
    // With ResultTest::None a refusal reaches this handler as well. Success is decided by whether
    // a user can be read from the reply, not by its "result".
    request(
        Method::Post, kAuthPath, parameters, ResultTest::None,
        [password, success = std::move(success), failure](const QJsonObject& reply) {
            std::optional<QBUserInfo> user = userWithResponse(reply);
            if (!user) {
                // A refusal says why; anything else is a reply without a usable device user.
                fail(failure, reply.contains(kErrorKey) || reply.contains(kCodeKey)
                                  ? errorWithResponse(reply)
                                  : unexpectedReply(kAuthPath, kUserReplyKey));
                return;
            }
            // The mapping sets no password, so the one that was sent is added here. Without it the
            // caller would receive a user that lacks half of its credentials.
            user->setPassword(password);
            if (success) {
                success(*user);
            }
        },
        failure);
}

void QBUserEndpoints::getUserInfoUser(const QString& userId, const QString& deviceId,
                                      JsonSuccess success, Failure failure) {
    // No result test is made, so a refusal written as JSON also arrives in success. The caller has
    // to inspect the reply, and the same holds for the other calls that pass their JSON callback
    // straight on.
    request(Method::Post, kAdminAllPath, {{kUserIdKey, userId}, {kDeviceIdKey, deviceId}},
            ResultTest::None, std::move(success), std::move(failure));
}

// ---------------------------------------------------------------- mailbox registration

void QBUserEndpoints::resendMailAuthWithMail(const QString& email, JsonSuccess success,
                                             Failure failure) {
    QVariantMap parameters = authParameters();
    // The address is normalised before it is sent, so differences in letter case or surrounding
    // spaces do not make it another mailbox.
    parameters.insert(kAddressKey, qb_lowercaseStringAndTrim(email));
    request(Method::Post, kResendAuthPath, parameters, ResultTest::None, std::move(success),
            std::move(failure));
}

void QBUserEndpoints::reportLoginStatus(bool ok, const QString& email,
                                        const std::optional<QBError>& error, Done success,
                                        Failure failure) {
    // Built without authParameters(), so the report carries no device credentials. The address is
    // sent exactly as given.
    QVariantMap parameters{{kUserEmailKey, email},
                           {kClientKey, kClientType},
                           {kOkKey, ok},
                           {kVersionKey, shortVersion()}};
    if (!ok) {
        // A failed login without an error object is reported with code 0 and no info. A successful
        // login sends neither key, even if an error was passed in.
        parameters.insert(kReportCodeKey, error ? error->code() : 0);
        if (error) {
            // The error's own text is preferred; the description stands in only when that text is
            // empty, so the info is not left blank while a description exists.
            parameters.insert(kInfoKey,
                              error->text().isEmpty() ? error->description() : error->text());
        }
    }
    // With no result test and the reply ignored, success means that a JSON reply came back, not
    // that the server accepted the report.
    request(Method::Post, kReportPath, parameters, ResultTest::None,
            ignoringReply(std::move(success)), std::move(failure));
}

void QBUserEndpoints::pcLoginStatus(const QBAccount& account, Done success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kUserEmailKey, qb_lowercaseStringAndTrim(account.email()));
    parameters.insert(kTypeKey, kClientType);
    parameters.insert(kClientIdKey, installationClientId());
    parameters.insert(kVersionKey, shortVersion());
    const std::shared_ptr<QBAccountService> service = account.service();
    // An account may have no service record, or one without a token. The key is then left out
    // instead of being sent empty.
    if (service && !service->accessToken().isEmpty()) {
        parameters.insert(kTokenKey, service->accessToken());
    }
    request(Method::Post, kPcLoginPath, parameters, ResultTest::None,
            ignoringReply(std::move(success)), std::move(failure));
}

void QBUserEndpoints::getMailStatusWithMail(const QString& email, JsonSuccess success,
                                            Failure failure) {
    // Sends the same request as getAuthenticationStatusWithEmail but returns the whole reply
    // untested. That method requires a true result and extracts the status.
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, qb_lowercaseStringAndTrim(email));
    request(Method::Post, kMailStatusPath, parameters, ResultTest::None, std::move(success),
            std::move(failure));
}

void QBUserEndpoints::getAllEmailAccountsSuccess(AccountsSuccess success, Failure failure) {
    request(
        Method::Post, kEmailsPath, authParameters(), ResultTest::None,
        [success = std::move(success), failure](const QJsonObject& reply) {
            // The test is made here because ResultTest::True in request() would send a refusal to
            // failure with the server's error, text included, before this handler could replace
            // it.
            if (!passes(ResultTest::True, reply)) {
                // Only the code: this call never carried the server's text.
                fail(failure,
                     QBError(kErrorDomain, static_cast<int>(QBJson::integer(reply.value(kCodeKey))),
                             kAccountsFailedText));
                return;
            }
            // A reply without a list still succeeds, with zero accounts. Only a list of the wrong
            // shape ends in failure.
            const std::optional<AccountList> accounts = accountArrayWithResponseObj(reply);
            if (!accounts) {
                fail(failure, unexpectedReply(kEmailsPath, kEmailsReplyKey));
            } else if (success) {
                success(*accounts);
            }
        },
        failure);
}

void QBUserEndpoints::getAuthenticationStatusWithEmail(const QString& email, StatusSuccess success,
                                                       Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, qb_lowercaseStringAndTrim(email));
    // Both the reply handler and request() need failure, so it is copied into each. Moving it in
    // one argument could leave the other empty, as the order in which arguments are evaluated is
    // not fixed.
    request(Method::Post, kMailStatusPath, parameters, ResultTest::True,
            statusReply(kMailStatusPath, std::move(success), failure), failure);
}

void QBUserEndpoints::checkIs72Mail(const QString& email, Mail72Success success, Failure failure) {
    request(
        Method::Post, kCheck72Path, {{kUserEmailKey, email}}, ResultTest::NonZero,
        [success = std::move(success), failure](const QJsonObject& reply) {
            const QJsonValue version = reply.value(QBMail72Info::kVersionKey);
            // The version is optional: absent or null is accepted, and only a value that is
            // present but not a text is refused. This has to run before the reply is handed to
            // QBMail72Info.
            if (!version.isUndefined() && !version.isNull() && !version.isString()) {
                fail(failure, unexpectedReply(kCheck72Path, QBMail72Info::kVersionKey));
            } else if (success) {
                success(QBMail72Info(reply));
            }
        },
        failure);
}

void QBUserEndpoints::checkAccountServices(const QString& email, const QString& password,
                                           ServiceSuccess success, Failure failure) {
    // Carries the mailbox's own address and password and no device user. The "p" key, which holds
    // the device password in authenticated calls, holds the mailbox password here.
    const QVariantMap parameters{{kAccountAddressKey, qb_lowercaseStringAndTrim(email)},
                                 {kPasswordKey, qb_trim(password)}};
    request(
        Method::Post, kVerifyEisPath, parameters, ResultTest::True,
        [email, success = std::move(success), failure](const QJsonObject& reply) {
            // The record gets the address as the caller wrote it, while the server was sent the
            // normalised form. Compare the two only after normalising.
            std::shared_ptr<QBAccountService> record = accountServiceWithResponse(email, reply);
            if (!record) {
                // The mapping returns null for bad data, services or permission alike, so the
                // logged key marks the reply as a whole and not necessarily the field at fault.
                fail(failure, unexpectedReply(kVerifyEisPath, kServicesReplyKey));
            } else if (success) {
                success(record);
            }
        },
        failure);
}

void QBUserEndpoints::getUserInfoWithEmail(const QString& email, AccountSuccess success,
                                           Failure failure) {
    QVariantMap parameters = authParameters();
    // The address goes out unchanged here, without the lowercasing and trimming that many of the
    // other calls apply.
    parameters.insert(kAddressKey, email);
    request(
        Method::Post, kUserEmailPath, parameters, ResultTest::NonZero,
        [success = std::move(success), failure](const QJsonObject& reply) {
            // accountWithObj accepts an object without any fields, so the address is checked
            // first. Otherwise an unrelated reply would become an account without an address. The
            // account's fields lie at the top level of this reply.
            if (!reply.value(kEmailReplyKey).isString()) {
                fail(failure, unexpectedReply(kUserEmailPath, kEmailReplyKey));
            } else if (success) {
                success(accountWithObj(reply));
            }
        },
        failure);
}

void QBUserEndpoints::addMailToUser(const QString& email, const QString& password,
                                    const QString& authCode, bool shouldValidate, bool isFake,
                                    StatusSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    // The new mailbox has its own pair of keys, because "d" and "p" are already taken by the
    // device user from authParameters().
    parameters.insert(kAddMailAddressKey, qb_lowercaseStringAndTrim(email));
    parameters.insert(kAddMailPasswordKey, QBString::orEmpty(password));
    parameters.insert(kValidateKey, shouldValidate);
    parameters.insert(kFakeKey, isFake);
    // The key is present only when there is a code, so the server can tell a login by code from
    // one by password alone.
    if (!authCode.isEmpty()) {
        parameters.insert(kAuthCodeKey, authCode);
    }
    request(Method::Post, kAddMailPath, parameters, ResultTest::True,
            statusReply(kAddMailPath, std::move(success), failure), failure);
}

void QBUserEndpoints::deleteMail(const QString& email, Done success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kDeleteAddressKey, qb_lowercaseStringAndTrim(email));
    // A refusal goes to failure through the result test, so success means that the server
    // confirmed the deletion.
    request(Method::Post, kDeleteMailPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// ------------------------------------------------------------------------ profile

void QBUserEndpoints::updateAccount(const QString& email, const QString& nickName,
                                    const QString& company, const QString& department,
                                    const QString& title, Done success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, qb_lowercaseStringAndTrim(email));
    // The pairs hold references, not copies. They stay valid because the keys are constants of
    // this file and the values are parameters of this method.
    const std::pair<const QString&, const QString&> fields[] = {{kNickNameKey, nickName},
                                                                {kCompanyKey, company},
                                                                {kDepartmentKey, department},
                                                                {kTitleKey, title}};
    for (const auto& [key, value] : fields) {
        // Null means "leave this field alone" and empty is a value of its own: QString() sends no
        // key, while QString("") sends the key with an empty text. Testing isEmpty() instead would
        // make it impossible to send a blank field.
        if (!value.isNull()) {
            parameters.insert(key, value);
        }
    }
    request(Method::Post, kSetProfilePath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

void QBUserEndpoints::updateAccount(const QString& email, const QString& avatar,
                                    TextSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, email);
    parameters.insert(kAvatarKey, avatar);
    request(
        Method::Post, kSetAvatarPath, parameters, ResultTest::None,
        [avatar, success = std::move(success)](const QJsonObject&) {
            // The reply is not read: the caller gets back the avatar text it passed in. As no
            // result test is made either, this does not prove that the server stored it.
            if (success) {
                success(avatar);
            }
        },
        std::move(failure));
}

void QBUserEndpoints::checkIsUsingQuillboxWithEmail(const QString& email, const QString& toUser,
                                                    FlagSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, qb_lowercaseStringAndTrim(email));
    parameters.insert(kTokenKey, qb_lowercaseStringAndTrim(toUser));
    parameters.insert(kOperationKey, kUsesProductOperation);
    // The answer is carried by the result test. A true result calls success with true, and
    // anything else goes to failure, so success is not called with false.
    request(
        Method::Post, kUserImPath, parameters, ResultTest::True,
        [success = std::move(success)](const QJsonObject&) {
            if (success) {
                success(true);
            }
        },
        std::move(failure));
}

void QBUserEndpoints::getPermissionServicesWithAccount(const QString& email, JsonSuccess complete,
                                                       Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, qb_lowercaseStringAndTrim(email));
    // The permission reply is passed on as JSON; turning it into a permission record, as
    // accountServiceWithResponse does, is left to the caller.
    request(Method::Post, kPermissionPath, parameters, ResultTest::None, std::move(complete),
            std::move(failure));
}

// --------------------------------------------------------------------- mail settings

void QBUserEndpoints::getMailConfigWithEmail(const QString& email, bool forceUpdate,
                                             MailConfigSuccess success, Failure failure) {
    request(
        Method::Post, kMailSettingPath, {{kUserEmailKey, email}, {kForceKey, forceUpdate}},
        ResultTest::None,
        [success = std::move(success), failure](const QJsonObject& reply) {
            // The order of the checks decides which error the caller sees: first a refusal with
            // the server's reason, then a missing server entry, then an entry of the wrong type.
            // Only a reply that passes all three is turned into a configuration.
            if (!passes(ResultTest::EqualsOne, reply)) {
                fail(failure, errorWithResponse(reply));
            } else if (!reply.contains(kImapKey) || !reply.contains(kSmtpKey)) {
                // An accepted reply that lacks either server has a code of its own, so callers can
                // tell "no settings known" from a refusal or a malformed reply. Having just one of
                // the two is not enough.
                fail(failure,
                     QBError(kErrorDomain, kMailSettingNotFoundCode, kMailSettingNotFoundText,
                             {{kErrorKey, kMailSettingNotFoundText}}));
            } else if (!reply.value(kImapKey).isObject() || !reply.value(kSmtpKey).isObject()) {
                fail(failure, unexpectedReply(kMailSettingPath, kImapKey));
            } else if (success) {
                success(QBMailConfig::fromJson(reply));
            }
        },
        failure);
}

void QBUserEndpoints::updateMailConfig(const QBMailConfig& config, const QString& email,
                                       JsonSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kAddressKey, email);
    // A server that the configuration does not hold is left out of the request: with only IMAP
    // set, no "smtp" key is sent.
    if (config.imap()) {
        parameters.insert(kImapKey, serverText(*config.imap()));
    }
    if (config.smtp()) {
        parameters.insert(kSmtpKey, serverText(*config.smtp()));
    }
    request(Method::Post, kUpdateSettingPath, parameters, ResultTest::None, std::move(success),
            std::move(failure));
}

// ---------------------------------------------------------------------- application

void QBUserEndpoints::getServerTimeSuccess(JsonSuccess success, Failure failure) {
    // Needs neither parameters nor credentials, so the clock can be read before a device user
    // exists.
    request(Method::Get, kSysTimePath, {}, ResultTest::None, std::move(success),
            std::move(failure));
}

void QBUserEndpoints::getAppNewVersionWithParams(const QVariantMap& params, JsonSuccess success,
                                                 Failure failure) {
    // The caller's parameters are sent as they are. No credentials or version are added, so the
    // caller has to include what the request needs.
    request(Method::Post, kAppVersionPath, params, ResultTest::None, std::move(success),
            std::move(failure));
}

// Adapts the time request to the function type QBDate expects. The returned function keeps a
// pointer to this object, so it must not be called after the client is destroyed.
QBDate::ServerTimeFetcher QBUserEndpoints::serverTimeFetcher() {
    return [this](QBDate::ServerTimeReply reply, QBDate::ServerTimeFailure failure) {
        getServerTimeSuccess(
            [reply = std::move(reply), failure](const QJsonObject& json) {
                // The time may arrive as a number or as text, so 1700000000 and "1700000000" give
                // the same value. Anything else is a failure and does not reach QBDate as a time.
                const std::optional<double> time = numberField(json.value(kTimeReplyKey));
                if (!time) {
                    fail(failure, unexpectedReply(kSysTimePath, kTimeReplyKey));
                } else if (reply) {
                    reply(*time);
                }
            },
            failure);
    };
}

void QBUserEndpoints::syncServerTime(std::function<void()> success, Failure failure) {
    // QBDate receives the fetcher and not a finished time, so the request is sent when QBDate
    // calls it. The value then returns through the reply callback above.
    QBDate::syncTimeSuccess(serverTimeFetcher(), std::move(success), std::move(failure));
}
