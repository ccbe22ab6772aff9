#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "server/QBServerTransport.h"

class QBAccount;
class QBContactDetailInfoConfig;
class QBContactModel;
class QBContactsResponse;
class QBEnterpriseSyncResponse;
class QBServerAPI;

// What one directory reply may become, checked before anything is built from it: a small
// compressed body can inflate to a huge text, and a text to far more parsed JSON and models.
// The defaults are at least twice what a company of a million people sends (about 190 MiB of
// text, 25M JSON values and keys, 8k branches and 1.1M links in the reply's usual shape) and
// bound what a hostile reply costs to about 6 GB (parsed JSON takes up to about 90 bytes a
// value), where an unbounded one took all memory.
struct QBDirectoryReplyLimits {
    static constexpr qsizetype kMaxBytes = qsizetype(512) << 20;
    static constexpr qsizetype kMaxValues = qsizetype(64) << 20;
    static constexpr qsizetype kMaxBranches = 1'000'000;
    static constexpr qsizetype kMaxEmployees = 2'000'000;
    static constexpr qsizetype kMaxLinks = 4'000'000;

    // The reply text, inflated or not.
    qsizetype bytes = kMaxBytes;
    // Values and keys of the JSON text, counted before it is parsed.
    qsizetype values = kMaxValues;
    // Entries of "deps", "users" and "rels", counted before any model is made.
    qsizetype branches = kMaxBranches;
    qsizetype employees = kMaxEmployees;
    qsizetype links = kMaxLinks;
};

// App-server calls for personal contacts and the enterprise directory.
//
// The personal-contact sync and the two detail-card calls go through the shared client and
// accept only a reply whose "result" is 1; any other reply fails with code 0 and the server's
// text. The directory download uses a client of its own per call (30 s time-out, raw bodies
// that may be zlib-compressed); its reply is inflated, parsed and turned into models on the
// global thread pool, and the callbacks run on the main thread as for every call.
class QBContactEndpoints : public virtual QBServerTransport {
public:
    static inline const QString kContactsPath = QStringLiteral("user/contacts");
    static inline const QString kGetUserPath = QStringLiteral("user/get_user");
    static inline const QString kNewGetUserPath = QStringLiteral("user/new_get_user");
    static inline const QString kDirectoryPath = QStringLiteral("user/eis_async");

    static inline const QString kEmailKey = QStringLiteral("e");
    static inline const QString kDataKey = QStringLiteral("data");
    static inline const QString kUserKey = QStringLiteral("user");
    static inline const QString kCacheTimestampKey = QStringLiteral("cache_ts");
    static inline const QString kOfficeKey = QStringLiteral("office");
    // Keys of one contact inside the "data" text of the contact sync.
    static inline const QString kContactEmailKey = QStringLiteral("e");
    static inline const QString kContactTimestampKey = QStringLiteral("ts");

    // The directory reply: the one content type sent uncompressed, and its switch-off mark.
    static inline const QString kJsonContentType = QStringLiteral("application/json");
    static inline const QString kDisabledKey = QStringLiteral("disabled");
    // The server is still building the directory; the sync comes back later.
    static inline const QString kWaitingMessage = QStringLiteral("waiting");
    static constexpr int kDirectoryDisabledCode = 3002;
    static inline const QString kDirectoryParseErrorText =
        QStringLiteral("[getEnterpriseContactsWithEmail] parse response data error");
    static inline const QString kDirectoryDisabledTextKey =
        QStringLiteral("管理员已关闭企业通讯录");
    // Beginnings of the texts of replies past the limits, and of replies with an entry that
    // cannot be read; what follows names the limit or the entry.
    static inline const QString kDirectoryTooLargeText =
        QStringLiteral("[getEnterpriseContactsWithEmail] the directory reply is too large");
    static inline const QString kDirectoryMalformedText =
        QStringLiteral("[getEnterpriseContactsWithEmail] the directory reply is malformed");
    static inline const QString kUnknownErrorTextKey = QStringLiteral("未知错误");

    // Twice the shared client's: the directory of a big company is a big reply.
    static constexpr int kDirectoryTimeoutMs = 30000;
    // The whole download, however steadily the bytes come.
    static constexpr int kDirectoryDeadlineMs = 5 * 60 * 1000;
    // The largest download accepted, as sent (usually compressed); above the limit of the
    // ordinary calls. What it may inflate into is bounded by QBDirectoryReplyLimits.
    static constexpr qint64 kMaxDirectoryDownloadBytes = qint64(256) << 20;

    using ContactsSuccess = std::function<void(const QBContactsResponse&)>;
    using ContactDetailSuccess = std::function<void(const QBContactDetailInfoConfig&)>;
    using DirectorySuccess = std::function<void(std::shared_ptr<const QBEnterpriseSyncResponse>)>;
    // The contact of an address in the current account's contact manager (address exactly as
    // given), or null. The detail card updates it in memory before success runs.
    using ContactLookup = std::function<std::shared_ptr<QBContactModel>(const QString& email)>;
    // Makes the client of one directory download; it lives until that call completes.
    using DirectoryClientFactory = std::function<std::unique_ptr<QBServerAPI>()>;

    // The outcome of a directory reply body: a response, or the error for the failure callback.
    struct DirectoryReply {
        std::shared_ptr<const QBEnterpriseSyncResponse> response;
        QBError error;
        bool ok() const { return response != nullptr; }
    };

    ~QBContactEndpoints() override;

    // Sends the account's personal contacts with their last update times ("e" = the user's
    // address as given) and gets the changed details back.
    void syncContacts(const QList<std::shared_ptr<QBContactModel>>& contacts, const QString& email,
                      ContactsSuccess success, Failure failure);

    // The detail card of an address (sent normalised).
    void getContactInfoWithEmail(const QString& email, ContactLookup lookup,
                                 ContactDetailSuccess success, Failure failure);

    // The newer detail card: also the directory name and the company phone. currentAccountEmail
    // is the signed-in account's address; both addresses are sent normalised.
    void getNewContactInfoWithEmail(const QString& email, const QString& currentAccountEmail,
                                    ContactLookup lookup, ContactDetailSuccess success,
                                    Failure failure);

    // The enterprise directory changed since lastSyncTimestamp (seconds). currentAccount decides
    // "office" (an OA account without the directory service) and may be null. Fails with
    // kDirectoryDisabledCode when the directory is switched off; a "waiting" reply is a success.
    void getEnterpriseContactsWithEmail(const QString& email, double lastSyncTimestamp,
                                        const std::shared_ptr<const QBAccount>& currentAccount,
                                        DirectorySuccess success, Failure failure);

    // Decodes a directory reply body: bodies of any type but kJsonContentType are inflated
    // unless they already are a JSON text. A reply past the limits, or with an entry that
    // cannot be read, is an error. Runs on any thread.
    static DirectoryReply readDirectoryReply(QByteArray body, const QString& contentType,
                                             const QBDirectoryReplyLimits& limits = {});
    // The error of a directory reply with an entry that cannot be read (problem names it).
    static QBError malformedDirectoryError(const QString& problem);

    // How directory clients are made. By default like this client: the same base URL and the
    // same extra CA certificates.
    void setDirectoryClientFactory(DirectoryClientFactory factory);
    // Tests shorten the directory time-out and deadline and lower its size limit.
    void setDirectoryTimeoutMs(int timeoutMs) { m_directoryTimeoutMs = timeoutMs; }
    void setDirectoryDeadlineMs(int deadlineMs) { m_directoryDeadlineMs = deadlineMs; }
    void setMaxDirectoryDownloadBytes(qint64 maxBytes) { m_maxDirectoryDownloadBytes = maxBytes; }
    // Tests lower the limits of directory replies.
    void setDirectoryLimits(const QBDirectoryReplyLimits& limits) { m_directoryLimits = limits; }

private:
    DirectoryClientFactory directoryClientFactory() const;

    DirectoryClientFactory m_directoryClientFactory;
    int m_directoryTimeoutMs = kDirectoryTimeoutMs;
    int m_directoryDeadlineMs = kDirectoryDeadlineMs;
    qint64 m_maxDirectoryDownloadBytes = kMaxDirectoryDownloadBytes;
    QBDirectoryReplyLimits m_directoryLimits;
};
