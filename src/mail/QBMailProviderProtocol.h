#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "foundation/QBError.h"
#include "model/mail/QBMailBox.h"
#include "model/mail/QBMailBoxInfo.h"
#include "model/mail/QBMailModel.h"

class QBAccount;

// Errors of the mail protocols, in QBError::kMailDomain.
namespace QBMailError {
constexpr int kConnection = 1;       // the server could not be reached, or the connection broke
constexpr int kTlsNotAvailable = 2;  // STARTTLS was required and the server does not offer it
constexpr int kParse = 3;            // a reply or message that cannot be read
constexpr int kCertificate = 4;     // the server's certificate is not trusted or names another host
constexpr int kAuthentication = 5;  // the server refused the credentials
constexpr int kServer = 6;          // the server refused a command
constexpr int kInvalidArgument = 7;  // nothing to do: no UIDs, no folder
constexpr int kCancelled = 8;        // cancelled by the caller
constexpr int kNotFound = 9;         // the server has no such message, or no such part of it

QBError make(int code, const QString& text);
// An error a mail server or the protocol library reported: the text is the user's, in the
// language in use, chosen by the code; the library's own words stay as the detail.
QBError fromProtocol(int code, const QString& detail);
// The string table key of a code's text for the user.
QString textKeyOf(int code);
}  // namespace QBMailError

// The operations every mail provider offers over one account's IMAP and SMTP servers. Every
// operation runs off the calling thread and calls exactly one of its blocks exactly once, on a
// thread of the provider's own pool; callers that touch the user interface hand over to the
// main thread themselves.
class QBMailProviderProtocol {
public:
    using Success = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;
    // Bytes done so far and in all.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using UidsSuccess = std::function<void(const QSet<quint64>&)>;
    using FoldersSuccess = std::function<void(const QList<QBMailBox>&)>;
    using FolderInfoSuccess = std::function<void(const QBMailBoxInfo&)>;
    using MailsSuccess = std::function<void(const QList<QBMailModel>&)>;
    using MailSuccess = std::function<void(const QBMailModel&)>;
    using DataSuccess = std::function<void(const QByteArray&)>;

    // Search kinds.
    static constexpr int kSearchAll = 0;  // To, subject, From or body
    static constexpr int kSearchSubject = 1;
    static constexpr int kSearchRecipient = 2;  // Cc or To
    static constexpr int kSearchFrom = 3;

    // Request kinds of a fetch: UIDs only; UIDs and flags; from 2 on also the structure with
    // the attachments, the arrival date, the whole header and the extra header fields.
    static constexpr int kRequestUids = 0;
    static constexpr int kRequestFlags = 1;
    static constexpr int kRequestHeaders = 2;
    // What a mail is fetched again with before its content is shown.
    static constexpr int kRequestContent = 16;

    // Store kinds.
    static constexpr int kStoreAdd = 0;
    static constexpr int kStoreRemove = 1;

    // IMAP flag bits of a mail (QBMailModel::mailFlags()).
    static constexpr int kFlagSeen = 1;
    static constexpr int kFlagAnswered = 2;
    static constexpr int kFlagFlagged = 4;
    static constexpr int kFlagDeleted = 8;
    static constexpr int kFlagDraft = 16;

    virtual ~QBMailProviderProtocol() = default;

    virtual std::shared_ptr<QBAccount> account() const = 0;
    // New sessions from the account's current settings and credentials.
    virtual void refreshAuthentication() = 0;

    // Connects to the IMAP server and logs in.
    virtual void loginSuccess(Success success, Failure failure) = 0;
    // Connects to the SMTP server and logs in.
    virtual void checkSmtpSuccess(Success success, Failure failure) = 0;
    virtual void smtpConnect(Success success, Failure failure) = 0;

    // Every folder of the account with its standard type; a non-empty list ends with a starred
    // folder (when the server has none) and the local pending folder.
    virtual void getAllFolders(FoldersSuccess success, Failure failure) = 0;
    // UIDNEXT, UIDVALIDITY, message count and HIGHESTMODSEQ of a folder.
    virtual void getFolderInfo(const QString& folder, FolderInfoSuccess success,
                               Failure failure) = 0;
    // The messages with sequence numbers first to last (inclusive) of the folder, newest
    // first (the reverse of the server's order).
    virtual void getMailsByNumbersInFolder(const QBMailBox& folder, int requestKind, quint64 first,
                                           quint64 last, MailsSuccess success, Failure failure) = 0;
    // The messages with these UIDs, newest first; an empty set succeeds with an empty list.
    virtual void getMailsByUidsInFolder(const QBMailBox& folder, int requestKind,
                                        const QSet<quint64>& uids, MailsSuccess success,
                                        Failure failure) = 0;
    // Fetches the given mails again by their UIDs and hands them back updated; fails with
    // kParse, changing nothing, when the server no longer has every one of them.
    virtual void updateMails(const QList<QBMailModel>& mails, const QBMailBox& folder,
                             int requestKind, MailsSuccess success, Failure failure) = 0;
    // Fills the mail's HTML content (messageContentHtml) and its text (messageContentString;
    // the localized "No Content" when it has none) from the message's body, fetched from the
    // mail's folder. The structure of the message comes from what this provider fetched last,
    // unless the mail isPush: then, or when it was never fetched, the mail is first fetched
    // again from the folder (or, when the folder has no path, from the mail's own folder).
    // Urgent work starts before work that waits.
    virtual void updateMailContent(const QBMailModel& mail, const QBMailBox& folder, bool urgent,
                                   MailSuccess success, Failure failure) = 0;
    // The content of one part of a mail (mailUid, partId and partFolder of the attachment),
    // decoded with the attachment's transfer encoding (partEncode). progress learns the bytes
    // received so far and in all. A message or part the server does not have fails with
    // kNotFound.
    virtual void getAttachmentData(const QBMailAttachment& attachment, Progress progress,
                                   DataSuccess success, Failure failure) = 0;
    // The whole message with this UID, parsed into a new mail: header, HTML and plain-text
    // content, attachments and inline parts (with their data).
    virtual void getFullMailFolder(const QBMailBox& folder, quint64 uid, MailSuccess success,
                                   Failure failure) = 0;
    // The same for a mail already known (by its messageUid): hands it back filled from the parse.
    virtual void fetchFullMail(const QBMailModel& mail, const QBMailBox& folder,
                               MailSuccess success, Failure failure) = 0;
    // Adds (store kind 0) or removes a flag (kFlagSeen, else kFlagFlagged, else \Answered) on
    // the mails, all in the folder of the first one.
    virtual void storeFlag(int flag, const QList<QBMailModel>& mails, int storeKind,
                           Success success, Failure failure) = 0;
    // Moves the mails to another folder, or deletes them when both folders are the same.
    virtual void moveMails(const QList<QBMailModel>& mails, const QString& fromFolder,
                           const QString& toFolder, Success success, Failure failure) = 0;
    // STORE of an IMAP flag (kFlag... bits) on the UIDs of a folder; store kind 0 adds it.
    virtual void storeMailsFolder(const QString& folder, const QSet<quint64>& uids, int storeKind,
                                  int imapFlags, Success success, Failure failure) = 0;
    // The UIDs of the folder's messages that match the search kind's expression with the text.
    virtual void searchMailsWithFolder(const QString& folder, int searchKind, const QString& text,
                                       UidsSuccess success, Failure failure) = 0;

    // Sends an RFC 5322 message to the recipients of its header.
    virtual void sendEmailWithData(const QByteArray& data, Success success, Failure failure,
                                   Progress progress = {}) = 0;
    // Appends a message, marked read, to a folder. A sent message is not appended on servers
    // that keep sent mail themselves.
    virtual void appendMailWithData(const QByteArray& data, const QString& folder, bool isSent,
                                    Success success, Failure failure) = 0;

    // Ends every running operation of one protocol; each still calls its failure block.
    virtual void cancelImapOperations() = 0;
    virtual void cancelSmtpOperations() = 0;
};
