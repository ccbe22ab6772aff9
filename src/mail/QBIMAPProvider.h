#pragma once

#include <QCache>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

#include "mail/QBMailProviderProtocol.h"

class QBMailSession;
class QThreadPool;

// The mail provider of one account over IMAP and SMTP. It keeps one IMAP and one SMTP session
// built from the account's mail-server settings and credentials; no connection is opened
// before the first operation, and each operation connects, works and disconnects on a thread
// of the provider's own pool (at most kMaxConnections at once), because the library blocks.
// Completions arrive on that pool.
//
// Destroying the provider cancels what still runs and waits for it, so it must not be
// destroyed from inside one of its own completions.
class QBIMAPProvider : public QBMailProviderProtocol {
public:
    static constexpr int kMaxConnections = 10;
    static constexpr int kTimeoutSeconds = 30;
    // Deployment settings: the client identity of the IMAP ID command ({"name", "version",
    // "vendor", "os", "os-version", "contact"}) and the IMAP hosts that keep sent mail
    // themselves (nothing is appended to their Sent folders).
    static inline const QString kClientIdentityKey = QStringLiteral("imapClientIdentity");
    static inline const QString kSentAppendSkipHostsKey = QStringLiteral("sentAppendSkipHosts");
    // The product's web site, linked from the default signature of mail written here.
    static inline const QString kProductSiteKey = QStringLiteral("productSite");
    static inline const QString kDefaultProductSite = QStringLiteral("https://www.quillbox.com/");
    // The default signature and the product name it carries.
    static inline const QString kDefaultSignature = QStringLiteral("发自羽函");
    static inline const QString kSignaturePrefix = QStringLiteral("发自");
    static inline const QString kProductName = QStringLiteral("羽函");

    // Folder flags of QBMailBox::flags().
    static constexpr qint64 kFolderHasChildren = 1 << 0;
    static constexpr qint64 kFolderNoSelect = 1 << 1;
    static constexpr qint64 kFolderInbox = 1 << 4;
    static constexpr qint64 kFolderSent = 1 << 5;
    static constexpr qint64 kFolderJunk = 1 << 6;
    static constexpr qint64 kFolderFlagged = 1 << 7;
    static constexpr qint64 kFolderTrash = 1 << 8;
    static constexpr qint64 kFolderDrafts = 1 << 9;
    static constexpr qint64 kFolderAll = 1 << 10;
    static constexpr qint64 kFolderArchive = 1 << 11;
    static constexpr qint64 kFolderImportant = 1 << 12;
    // A container folder of some servers (modified UTF-7 of its Chinese name), never listed.
    static inline const QString kIgnoredFolder = QStringLiteral("&UXZO1mWHTvZZOQ-");
    static inline const QString kPendingFolder = QStringLiteral("pendingMail");
    // The header fields fetched besides the standard ones.
    static inline const QByteArray kSyncHeader = "QBSYNC";
    static inline const QByteArray kPriorityHeader = "X-Priority";
    // How many fetched messages keep their structure for the content operations: the most
    // recently used ones, so that a large folder cannot fill the memory.
    static constexpr int kMessageCacheCapacity = 4000;
    // Pool priority of urgent operations (the content a user waits for).
    static constexpr int kUrgentPriority = 1;

    // What the content operations need of a fetched message: the parts of its body structure.
    struct MessageStructure {
        struct Part {
            QString partId;   // IMAP section ("1", "1.2"); empty for a multipart message itself
            QByteArray type;  // lower case, as the subtype and the encoding
            QByteArray subtype;
            QByteArray encoding;
            QByteArray charset;
            quint64 octets = 0;  // the size the server keeps, still encoded
            QString fileName;
            QString cid;
            bool attachment = false;  // disposition "attachment"
            std::vector<Part> children;
            bool isMultipart() const { return type == "multipart"; }
        };
        Part body;
    };

    explicit QBIMAPProvider(std::shared_ptr<QBAccount> account);
    ~QBIMAPProvider() override;
    QBIMAPProvider(const QBIMAPProvider&) = delete;
    QBIMAPProvider& operator=(const QBIMAPProvider&) = delete;

    std::shared_ptr<QBAccount> account() const override { return m_account; }
    void refreshAuthentication() override;
    // Cancels what runs and drops both sessions; operations then fail until the next
    // refreshAuthentication.
    void disconnect();

    void loginSuccess(Success success, Failure failure) override;
    void checkSmtpSuccess(Success success, Failure failure) override;
    void smtpConnect(Success success, Failure failure) override;

    void getAllFolders(FoldersSuccess success, Failure failure) override;
    void getFolderInfo(const QString& folder, FolderInfoSuccess success, Failure failure) override;
    // Fetched mails (request kind 2 and above) come with their attachments: every part of the
    // body structure that is not the body text, those with a content id at the end of
    // inlineAttachments(), the others at the front of attachments(). Their structures go to the
    // message cache.
    void getMailsByNumbersInFolder(const QBMailBox& folder, int requestKind, quint64 first,
                                   quint64 last, MailsSuccess success, Failure failure) override;
    void getMailsByUidsInFolder(const QBMailBox& folder, int requestKind, const QSet<quint64>& uids,
                                MailsSuccess success, Failure failure) override;
    void updateMails(const QList<QBMailModel>& mails, const QBMailBox& folder, int requestKind,
                     MailsSuccess success, Failure failure) override;
    void updateMailContent(const QBMailModel& mail, const QBMailBox& folder, bool urgent,
                           MailSuccess success, Failure failure) override;
    void getAttachmentData(const QBMailAttachment& attachment, Progress progress,
                           DataSuccess success, Failure failure) override;
    // The message cache: whether it holds a message, how many it holds, and how many it keeps
    // at most (kMessageCacheCapacity unless set).
    bool isMessageCached(const QString& folder, quint64 uid) const;
    int cachedMessageCount() const;
    void setMessageCacheCapacity(int capacity);

    void getFullMailFolder(const QBMailBox& folder, quint64 uid, MailSuccess success,
                           Failure failure) override;
    void fetchFullMail(const QBMailModel& mail, const QBMailBox& folder, MailSuccess success,
                       Failure failure) override;
    // Fills a mail from a whole message source: the header fields (without flags and
    // X-Priority), the HTML and plain-text content, and the parts: attachments at the front of
    // attachments(), parts with a content id at the end of inlineAttachments().
    static void updateMailModelWithSource(QBMailModel& mail, const QByteArray& source,
                                          const QBMailBox& folder);
    // With no mails (or no folder) this fails with kInvalidArgument rather than staying silent.
    void storeFlag(int flag, const QList<QBMailModel>& mails, int storeKind, Success success,
                   Failure failure) override;
    void moveMails(const QList<QBMailModel>& mails, const QString& fromFolder,
                   const QString& toFolder, Success success, Failure failure) override;
    void storeMailsFolder(const QString& folder, const QSet<quint64>& uids, int storeKind,
                          int imapFlags, Success success, Failure failure) override;
    void searchMailsWithFolder(const QString& folder, int searchKind, const QString& text,
                               UidsSuccess success, Failure failure) override;

    void sendEmailWithData(const QByteArray& data, Success success, Failure failure,
                           Progress progress = {}) override;
    void appendMailWithData(const QByteArray& data, const QString& folder, bool isSent,
                            Success success, Failure failure) override;

    void cancelImapOperations() override;
    void cancelSmtpOperations() override;

    // When the IMAP server announces the ID capability, tells it the client identity of the
    // deployment; the server's answer and any error are ignored. done (optional) learns
    // whether the command was sent.
    void sendClientIdentifyToServerIfNeeded(std::function<void(bool sent)> done = {});

    // A folder as the server lists it: path (modified UTF-7), delimiter and kFolder... flags.
    QBMailBox mailBoxFromImapFolder(const QString& path, char delimiter, qint64 flags) const;
    // The standard type of a folder: by its flags when it has a special-use or \Inbox flag
    // (then haveFlag is set), else by its path or decoded name.
    static qint64 folderType(qint64 flags, const QString& path, const QString& name,
                             bool* haveFlag);
    // The server's list made into the account's: one folder per standard type, the ignored
    // folder left out, the starred and pending folders added.
    static QList<QBMailBox> folderList(const QList<QBMailBox>& serverFolders);
    // The last component of a path, decoded from modified UTF-7.
    static QString decodedName(const QString& path, char delimiter);
    QBMailBox defaultStarBox() const;
    QBMailBox defaultPendingBox() const;

    // The UID SEARCH criteria of a search kind, the text quoted (exposed for tests).
    static QByteArray searchExpression(int searchKind, const QString& text);
    // The ID command's parameter list for the deployment's client identity.
    static QByteArray clientIdentityList();
    // Every default signature in the HTML made into "发自" and a link to the product's site.
    static QString replaceSignatureWithContentHTML(const QString& html);

private:
    std::shared_ptr<const QBMailSession> imapSession() const;
    std::shared_ptr<const QBMailSession> smtpSession() const;
    // Runs work on the pool and calls success or failure with its outcome.
    void start(std::function<QBError()> work, Success success, Failure failure,
               bool urgent = false);

    // Fetches with the request kind and extra header fields and hands back the models in the
    // server's order.
    // By UID, the UIDs are the keys of bases, and each mail starts from its base.
    void fetch(const QBMailBox& folder, int requestKind, bool byUid, quint64 first, quint64 last,
               const QHash<quint64, QBMailModel>& bases, const QList<QByteArray>& extraHeaders,
               std::function<void(const QList<QBMailModel>&)> done, Failure failure,
               bool urgent = false);
    // Renders the body of a message with this structure, fetched from the mail's folder, as
    // the mail's HTML content and its text.
    void updateMailHtmlContent(const QBMailModel& mail,
                               std::shared_ptr<const MessageStructure> structure, bool urgent,
                               MailSuccess success, Failure failure);
    // The message cache, by folder path and UID (UIDs are unique only within their folder).
    std::shared_ptr<const MessageStructure> cachedMessage(const QString& folder, quint64 uid) const;
    void cacheMessage(const QString& folder, quint64 uid,
                      std::shared_ptr<const MessageStructure> structure);

    std::shared_ptr<QBAccount> m_account;
    std::unique_ptr<QThreadPool> m_pool;
    mutable std::mutex m_sessionMutex;
    std::shared_ptr<QBMailSession> m_imapSession;
    std::shared_ptr<QBMailSession> m_smtpSession;
    mutable std::mutex m_cacheMutex;
    // Looking a message up makes it the most recently used one.
    mutable QCache<QPair<QString, quint64>, std::shared_ptr<const MessageStructure>>
        m_imapMsgDictionary;
};
