/*
 * Runs mail operations over VMime on a thread pool. An operation takes a copy of the current
 * session pointer, hands start() a work function that returns a QBError, and leaves its result in
 * a shared value that the completion passes on. The work connects through the session's run and
 * withStore; searches, body structures and body sections are asked for with hand-written commands
 * on the store's own connection. Structures met while fetching headers go into a cache that later
 * content and attachment requests read. m_sessionMutex guards the session pointers, m_cacheMutex
 * the cache.
 */
#include "mail/QBIMAPProvider.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>

#include <vmime/bodyPartAttachment.hpp>
#include <vmime/net/imap/IMAPCommand.hpp>
#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPFolderStatus.hpp>
#include <vmime/net/imap/IMAPParser.hpp>
#include <vmime/net/imap/IMAPStore.hpp>
#include <vmime/net/imap/IMAPUtils.hpp>
#include <vmime/vmime.hpp>

#include "model/accounts/QBAccount.h"
#include "foundation/QBBackground.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBHtmlText.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBUDID.h"
#include "mail/QBMailSession.h"

namespace {

namespace imap = vmime::net::imap;

// Returned from inside the work and not checked before start(), so a disconnected provider reports
// through failure on the pool, the same way as any other error.
QBError noSessionError() {
    return QBMailError::make(QBMailError::kInvalidArgument,
                             QStringLiteral("The mail provider is disconnected"));
}

// Stands for more than unreadable MIME: sendEmailWithData uses it for a message without sender or
// recipients, updateMails for a mail the server did not return, and updateMailContent for a
// structure that has left the cache.
QBError parseError() {
    return QBMailError::make(QBMailError::kParse, QStringLiteral("Parse mail error"));
}

// The completion that hands what the work filled in to success.
template <typename T>
QBMailProviderProtocol::Success handOver(std::function<void(const T&)> success,
                                         std::shared_ptr<T> value) {
    // The work and this completion share one value without a lock. That holds because start()
    // calls the completion after the work has returned, in the same pool task.
    return [success = std::move(success), value = std::move(value)] {
        if (success) {
            success(*value);
        }
    };
}

// Translates the account into connection settings. Without a config, or without an entry for the
// protocol, the host, port and security keep the defaults of Settings while the credentials are
// still filled in, so the problem shows when connecting and not here.
QBMailSession::Settings sessionSettings(const QBAccount& account,
                                        QBMailSession::Protocol protocol) {
    QBMailSession::Settings settings;
    settings.protocol = protocol;
    const auto config = account.config();
    // Mixing nullopt with the config's entries makes the conditional yield a temporary optional;
    // binding it to a const reference keeps it alive to the end of the function.
    const auto& item = !config                                     ? std::nullopt
                       : protocol == QBMailSession::Protocol::Imap ? config->imap()
                                                                   : config->smtp();
    if (item) {
        settings.host = item->hostName();
        settings.port = static_cast<int>(item->port());
        settings.security = protocol == QBMailSession::Protocol::Imap
                                ? QBMailSession::imapSecurity(item->ssl())
                                : QBMailSession::smtpSecurity(item->ssl(), item->hostName());
    }
    settings.userName = account.email();
    // One field serves both ways of signing in: for an OAuth account the password is the access
    // token, and the oauth setting below tells the session how to use it.
    settings.secret = account.password();
    settings.oauth = account.authType() == QBAccount::kAuthOAuth;
    settings.timeoutSeconds = QBIMAPProvider::kTimeoutSeconds;
    return settings;
}

// Connects, runs work on the logged-in store and disconnects, also when work throws.
template <typename Work>
void withStore(const QBMailSession& session, Work work) {
    // A store lives for one operation; nothing is pooled between calls. References taken from it,
    // such as the one connectionOf returns, must not leave the work.
    auto store = session.connectStore();
    // Declared after the store, so it is destroyed first and its reference is still valid. The
    // catch inside is required: an exception that leaves a destructor ends the program, and this
    // one also runs while another exception is unwinding.
    struct Closer {
        std::shared_ptr<vmime::net::store>& store;
        ~Closer() {
            try {
                if (store->isConnected()) {
                    store->disconnect();
                }
            } catch (const std::exception&) {
                // The work's own outcome counts; a failed goodbye changes nothing.
            }
        }
    } closer{store};
    // An exception from the work passes through here to the session's run, whose QBError is what
    // the operations look at.
    work(*store);
}

// Throws for a store that is not IMAP or has no connection, so callers use the reference without a
// check of their own. The store keeps ownership of the connection.
imap::IMAPConnection& connectionOf(vmime::net::store& store) {
    auto* imapStore = dynamic_cast<imap::IMAPStore*>(&store);
    if (!imapStore || !imapStore->getConnection()) {
        throw vmime::exceptions::not_connected();
    }
    return *imapStore->getConnection();
}

// Sends one command on the store's own connection and reads its whole answer (literals that
// the handler claims go to it); a refusal throws like the library's own commands do.
std::unique_ptr<imap::IMAPParser::response> command(
    imap::IMAPConnection& connection, const std::string& name, const std::string& text,
    imap::IMAPParser::literalHandler* literals = nullptr) {
    // text is the complete command without its tag; name is just the label that a command_error
    // carries.
    connection.sendCommand(imap::IMAPCommand::createCommand(text, name));
    std::unique_ptr<imap::IMAPParser::response> response(connection.readResponse(literals));
    // A server refuses in two ways: a malformed or rejected command makes the response bad, while
    // a NO is found in the status of the tagged line. The order of the tests matters, since the
    // later ones reach into the response that the earlier ones vouch for.
    if (!response || response->isBad() ||
        response->response_done()->response_tagged()->resp_cond_state()->status() !=
            imap::IMAPParser::resp_cond_state::OK) {
        throw vmime::exceptions::command_error(name,
                                               response ? response->getErrorLog() : std::string());
    }
    // The response owns the parse tree. Pointers taken from it, like those of fetchedMessages, are
    // good only while the caller holds on to it.
    return response;
}

// Selects a folder read-only on the store's own connection.
void examine(imap::IMAPConnection& connection, const QString& folder) {
    // The path goes out as it is stored, in the server's own encoding, and quoted so that a space
    // or quote in a folder name stays inside the argument. folderPath is for the library's calls,
    // which do the encoding themselves.
    command(connection, "EXAMINE", "EXAMINE " + imap::IMAPUtils::quoteString(folder.toStdString()));
}

// The separator is the server's choice, which is why the connection is needed: with '/' the path
// "Work/Bills" becomes two components, with '.' it stays one.
vmime::net::folder::path folderPath(imap::IMAPConnection& connection, const QString& path) {
    // Paths are the server's own names (modified UTF-7); the library wants them decoded.
    return imap::IMAPUtils::stringToPath(connection.hierarchySeparator(), path.toStdString());
}

// A QSet iterates in no fixed order, so the UIDs are sorted: {9, 4, 7} gives 4, 7, 9 however the
// set was filled. IMAP UIDs have 32 bits, so the cast to unsigned long loses nothing even where
// that type is 32 bits wide.
std::vector<vmime::net::message::uid> uidList(const QSet<quint64>& uids) {
    QList<quint64> sorted(uids.begin(), uids.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<vmime::net::message::uid> result;
    result.reserve(static_cast<size_t>(sorted.size()));
    for (quint64 uid : sorted) {
        result.emplace_back(static_cast<unsigned long>(uid));
    }
    return result;
}

// Bits are translated one by one, so a combination survives: seen with flagged becomes FLAG_SEEN
// with FLAG_MARKED. Bits without a counterpart here are dropped. mailFlags is the way back, and a
// flag added to one belongs in the other too.
int vmimeFlags(int imapFlags) {
    int flags = 0;
    if (imapFlags & QBMailProviderProtocol::kFlagSeen) {
        flags |= vmime::net::message::FLAG_SEEN;
    }
    if (imapFlags & QBMailProviderProtocol::kFlagAnswered) {
        flags |= vmime::net::message::FLAG_REPLIED;
    }
    if (imapFlags & QBMailProviderProtocol::kFlagFlagged) {
        flags |= vmime::net::message::FLAG_MARKED;
    }
    if (imapFlags & QBMailProviderProtocol::kFlagDeleted) {
        flags |= vmime::net::message::FLAG_DELETED;
    }
    if (imapFlags & QBMailProviderProtocol::kFlagDraft) {
        flags |= vmime::net::message::FLAG_DRAFT;
    }
    return flags;
}

// An IMAP (or MIME parameter) quoted string; line breaks cannot be quoted and are left out.
QByteArray quoted(const QByteArray& text) {
    QByteArray result = "\"";
    // Working byte by byte is correct for UTF-8, because the bytes of a multi-byte character are
    // all 0x80 or above and cannot be mistaken for a quote, a backslash or a line break. A line
    // break let through would end the command line early.
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    result += '"';
    return result;
}

QByteArray quoted(const QString& text) {
    return quoted(text.toUtf8());
}

// The envelope of a message (the From mailbox and every To, Cc and Bcc address) and the bytes
// to send: the message as given, or without its Bcc field when it has one, so that blind copies
// stay blind. Empty when there is no sender or no recipient.
std::string envelopeOf(const QByteArray& data, vmime::shared_ptr<vmime::mailbox>& from,
                       vmime::mailboxList& recipients) {
    // Parsing may throw on malformed input; sendEmailWithData catches that and treats it like an
    // empty result.
    auto message = vmime::make_shared<vmime::message>();
    message->parse(data.toStdString());
    auto header = message->getHeader();
    for (const char* field : {vmime::fields::TO, vmime::fields::CC, vmime::fields::BCC}) {
        // A field can occur more than once, hence findAllFields, and toMailboxList flattens
        // address groups into single mailboxes. Nothing is deduplicated: an address in both To and
        // Cc is appended twice.
        for (const auto& found : header->findAllFields(field)) {
            auto addresses = found->getValue<vmime::addressList>();
            if (!addresses) {
                continue;
            }
            auto mailboxes = addresses->toMailboxList();
            for (size_t i = 0; i < mailboxes->getMailboxCount(); ++i) {
                recipients.appendMailbox(mailboxes->getMailboxAt(i));
            }
        }
    }
    auto fromField = header->findField(vmime::fields::FROM);
    from = fromField ? fromField->getValue<vmime::mailbox>() : nullptr;
    // The empty string is the signal to stop. It also protects the sender, which sendEmailWithData
    // dereferences as soon as it has bytes to send.
    if (!from || from->isEmpty() || recipients.isEmpty()) {
        return {};
    }
    // Without a Bcc field the caller's bytes go out untouched. Generating the message anew could
    // change its folding or encoding, so that is left to the case that needs it.
    if (!header->hasField(vmime::fields::BCC)) {
        return data.toStdString();
    }
    // Must come after the loop above has read the Bcc addresses, or the blind recipients would
    // drop out of the envelope too.
    header->removeAllFields(vmime::fields::BCC);
    return message->generate();
}

// Adapts the library's progress calls to the provider's callback. It holds that callback by
// reference, so the callback has to outlive the transfer; the operations keep it in their work
// function. An empty callback is allowed, and calls arrive on the pool thread.
class ProgressReporter final : public vmime::utility::progressListener {
public:
    explicit ProgressReporter(const QBMailProviderProtocol::Progress& progress)
        : m_progress(progress) {}
    void start(const size_t predictedTotal) override { report(0, predictedTotal); }
    void progress(const size_t current, const size_t currentTotal) override {
        report(current, currentTotal);
    }
    // Reports the total as done, so a listener sees the transfer reach its end even if the last
    // progress call fell short.
    void stop(const size_t total) override { report(total, total); }

private:
    void report(size_t done, size_t total) {
        if (m_progress) {
            m_progress(static_cast<qint64>(done), static_cast<qint64>(total));
        }
    }
    const QBMailProviderProtocol::Progress& m_progress;
};

}  // namespace

QBIMAPProvider::QBIMAPProvider(std::shared_ptr<QBAccount> account)
    : m_account(std::move(account)),
      m_pool(std::make_unique<QThreadPool>()),
      m_imapMsgDictionary(kMessageCacheCapacity) {
    // An operation occupies one pool thread from connect to disconnect, so this limit also bounds
    // how many operations hold server connections at the same time. Further ones wait in the
    // pool's queue.
    m_pool->setMaxThreadCount(kMaxConnections);
    refreshAuthentication();
}

// Cancelling first keeps the wait short. The wait is needed because getAllFolders and fetch
// capture this in their work. It would never end on one of the pool's own threads, so the last
// owner must not let go there.
QBIMAPProvider::~QBIMAPProvider() {
    disconnect();
    m_pool->waitForDone();
}

// Builds both sessions from the account's present credentials before taking the lock, then cancels
// the old ones and swaps. Operations already started hold their own pointer to the old session and
// never move to the new one. The account must carry the new password before this is called. After
// disconnect() it makes the provider usable again.
void QBIMAPProvider::refreshAuthentication() {
    auto imapSession =
        std::make_shared<QBMailSession>(sessionSettings(*m_account, QBMailSession::Protocol::Imap));
    auto smtpSession =
        std::make_shared<QBMailSession>(sessionSettings(*m_account, QBMailSession::Protocol::Smtp));
    std::lock_guard lock(m_sessionMutex);
    if (m_imapSession) {
        m_imapSession->cancelAll();
    }
    if (m_smtpSession) {
        m_smtpSession->cancelAll();
    }
    m_imapSession = std::move(imapSession);
    m_smtpSession = std::move(smtpSession);
}

// Unlike the two cancel methods it also drops the sessions, so operations started afterwards end
// with noSessionError until refreshAuthentication builds new ones. Calling it twice does no harm.
void QBIMAPProvider::disconnect() {
    std::lock_guard lock(m_sessionMutex);
    if (m_imapSession) {
        m_imapSession->cancelAll();
    }
    if (m_smtpSession) {
        m_smtpSession->cancelAll();
    }
    m_imapSession.reset();
    m_smtpSession.reset();
}

// Hands out a shared copy. An operation takes it on the calling thread, when it is requested, and
// keeps that session alive even if it is replaced while the operation waits in the queue.
std::shared_ptr<const QBMailSession> QBIMAPProvider::imapSession() const {
    std::lock_guard lock(m_sessionMutex);
    return m_imapSession;
}

std::shared_ptr<const QBMailSession> QBIMAPProvider::smtpSession() const {
    std::lock_guard lock(m_sessionMutex);
    return m_smtpSession;
}

// Runs work on the pool and then calls one of the two handlers, on that same pool thread. Work
// reports trouble through its return value. Either handler may be empty; an error without a
// failure handler is dropped.
void QBIMAPProvider::start(std::function<QBError()> work, Success success, Failure failure,
                           bool urgent) {
    // The priority orders work that is still waiting. It does not interrupt what already occupies
    // the threads.
    const int priority = urgent ? kUrgentPriority : 0;
    QBBackground::startOnPool(
        *m_pool, priority,
        [work = std::move(work), success = std::move(success), failure = std::move(failure)] {
            const QBError error = work();
            if (error.isNull()) {
                if (success) {
                    success();
                }
            } else if (failure) {
                failure(error);
            }
        });
}

// Leaves the session in place, so later operations can use it: searchMailsWithFolder calls this
// and then starts its own work on that very session.
void QBIMAPProvider::cancelImapOperations() {
    std::lock_guard lock(m_sessionMutex);
    if (m_imapSession) {
        m_imapSession->cancelAll();
    }
}

// Touches the SMTP session alone; fetches and searches go on.
void QBIMAPProvider::cancelSmtpOperations() {
    std::lock_guard lock(m_sessionMutex);
    if (m_smtpSession) {
        m_smtpSession->cancelAll();
    }
}

// The work handed to withStore is empty because connecting and logging in are the whole test.
// Nothing of the connection is kept for later operations.
void QBIMAPProvider::loginSuccess(Success success, Failure failure) {
    auto session = imapSession();
    start(
        [session] {
            if (!session) {
                return noSessionError();
            }
            return session->run([&] { withStore(*session, [](vmime::net::store&) {}); });
        },
        std::move(success), std::move(failure));
}

void QBIMAPProvider::checkSmtpSuccess(Success success, Failure failure) {
    // This provider's own connect: a subclass's (which may renew the credentials) is not wanted.
    QBIMAPProvider::smtpConnect(std::move(success), std::move(failure));
}

// Connects the transport and leaves again without sending, which is enough to learn whether the
// server accepts the settings.
void QBIMAPProvider::smtpConnect(Success success, Failure failure) {
    auto session = smtpSession();
    start(
        [session] {
            if (!session) {
                return noSessionError();
            }
            return session->run([&] {
                auto transport = session->connectTransport();
                transport->disconnect();
            });
        },
        std::move(success), std::move(failure));
}

void QBIMAPProvider::storeMailsFolder(const QString& folder, const QSet<quint64>& uids,
                                      int storeKind, int imapFlags, Success success,
                                      Failure failure) {
    auto session = imapSession();
    start(
        [session, folder, uids, storeKind, imapFlags] {
            if (!session) {
                return noSessionError();
            }
            // An empty UID set names no message at all, so it is refused here before a connection
            // is made.
            if (folder.isEmpty() || uids.isEmpty()) {
                return QBMailError::make(QBMailError::kInvalidArgument,
                                         QStringLiteral("No messages to change"));
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto box = store.getFolder(folderPath(connectionOf(store), folder));
                    // Flags cannot be changed in a folder opened read-only, hence read-write here.
                    box->open(vmime::net::folder::MODE_READ_WRITE);
                    // The mode is ADD or REMOVE, so flags not named in imapFlags stay as they are
                    // on the server. A storeKind other than kStoreAdd removes.
                    box->setMessageFlags(
                        vmime::net::messageSet::byUID(uidList(uids)), vmimeFlags(imapFlags),
                        storeKind == kStoreAdd ? vmime::net::message::FLAG_MODE_ADD
                                               : vmime::net::message::FLAG_MODE_REMOVE);
                    // False means closing without expunging: messages that now carry the deleted
                    // flag stay in the folder.
                    box->close(false);
                });
            });
        },
        std::move(success), std::move(failure));
}

// Builds the criteria that follow UID SEARCH. The text is quoted once at the top, so what a user
// types cannot end its string and add search keys of its own.
QByteArray QBIMAPProvider::searchExpression(int searchKind, const QString& text) {
    const QByteArray value = quoted(text);
    switch (searchKind) {
        // OR takes exactly two keys and stands in front of them, so four keys need three ORs. For
        // the text hi this reads ((TO or SUBJECT) or FROM) or BODY, each with "hi".
        case kSearchAll:
            return "OR OR OR TO " + value + " SUBJECT " + value + " FROM " + value + " BODY " +
                   value;
        case kSearchSubject:
            return "SUBJECT " + value;
        case kSearchRecipient:
            return "OR CC " + value + " TO " + value;
        case kSearchFrom:
            return "FROM " + value;
        // An unknown kind ignores the text and matches the whole folder.
        default:
            return "ALL";
    }
}

void QBIMAPProvider::searchMailsWithFolder(const QString& folder, int searchKind,
                                           const QString& text, UidsSuccess success,
                                           Failure failure) {
    // A new search makes the running ones moot.
    cancelImapOperations();
    auto session = imapSession();
    // Filled by the work and handed over afterwards. A search without hits leaves it empty, which
    // is a success and not an error.
    auto found = std::make_shared<QSet<quint64>>();
    start(
        [session, folder, searchKind, text, found] {
            if (!session) {
                return noSessionError();
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto& connection = connectionOf(store);
                    examine(connection, folder);
                    QByteArray criteria = searchExpression(searchKind, text);
                    // SEARCH assumes ASCII unless told otherwise, so the charset is declared as
                    // soon as one byte lies outside it. For é the bytes are C3 A9, both above
                    // 0x7F. The cast matters: where char is signed, C3 would be negative and pass
                    // for ASCII.
                    bool ascii = true;
                    for (char c : criteria) {
                        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
                    }
                    if (!ascii) {
                        criteria.prepend("CHARSET UTF-8 ");
                    }
                    auto response =
                        command(connection, "SEARCH", "UID SEARCH " + criteria.toStdString());
                    // The answer is a list of untagged lines. The hits may be spread over several
                    // of them, with unrelated notices from the server in between, so every line is
                    // looked at and those without search results are skipped.
                    for (const auto* data : response->continue_req_or_response_data()) {
                        const auto* responseData = data->response_data();
                        const auto* mailboxData =
                            responseData ? responseData->mailbox_data() : nullptr;
                        if (!mailboxData ||
                            mailboxData->type() != imap::IMAPParser::mailbox_data::SEARCH) {
                            continue;
                        }
                        for (const auto* number : mailboxData->search_nz_number_list()) {
                            found->insert(number->value());
                        }
                    }
                });
            });
        },
        handOver(success, found), std::move(failure));
}

void QBIMAPProvider::sendEmailWithData(const QByteArray& data, Success success, Failure failure,
                                       Progress progress) {
    auto session = smtpSession();
    start(
        [session, data, progress = std::move(progress)] {
            if (!session) {
                return noSessionError();
            }
            vmime::mailboxList recipients;
            vmime::shared_ptr<vmime::mailbox> from;
            std::string wire;
            // The message is parsed before the session is used, so one that cannot be sent never
            // opens a connection.
            try {
                wire = envelopeOf(data, from, recipients);
            } catch (const std::exception&) {
                wire.clear();
            }
            // One test for three cases: the parse threw, there is no sender, or there is no
            // recipient.
            if (wire.empty()) {
                return parseError();
            }
            return session->run([&] {
                auto transport = session->connectTransport();
                vmime::utility::inputStreamStringAdapter stream(wire);
                ProgressReporter reporter(progress);
                // The size must be that of wire and not of data: with the Bcc field removed the
                // two differ.
                transport->send(*from, recipients, stream, wire.size(), &reporter);
                transport->disconnect();
            });
        },
        std::move(success), std::move(failure));
}

void QBIMAPProvider::appendMailWithData(const QByteArray& data, const QString& folder, bool isSent,
                                        Success success, Failure failure) {
    auto session = imapSession();
    // Some servers file sent mail themselves, and appending it again would show it twice. The list
    // of their hosts is matched by substring, so an entry "example.org" covers the host
    // "imap.example.org".
    if (isSent && session) {
        const QString host = session->settings().host;
        for (const QString& skipped : QBDeployment::shared().stringList(kSentAppendSkipHostsKey)) {
            // The empty check is needed because every string contains the empty one: a blank entry
            // would switch the append off for all hosts.
            if (!skipped.isEmpty() && host.contains(skipped)) {
                // The server keeps its own copy of what it sends.
                start([] { return QBError(); }, std::move(success), std::move(failure));
                return;
            }
        }
    }
    start(
        [session, data, folder] {
            if (!session) {
                return noSessionError();
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto box = store.getFolder(folderPath(connectionOf(store), folder));
                    box->open(vmime::net::folder::MODE_READ_WRITE);
                    const std::string bytes = data.toStdString();
                    vmime::utility::inputStreamStringAdapter stream(bytes);
                    // The copy is stored as seen, so a mail the user wrote does not turn up as
                    // unread.
                    box->addMessage(stream, bytes.size(), vmime::net::message::FLAG_SEEN);
                    box->close(false);
                });
            });
        },
        std::move(success), std::move(failure));
}

// Text without the default signature comes back unchanged. The site is escaped, so a quote in the
// configured address cannot end the href attribute.
QString QBIMAPProvider::replaceSignatureWithContentHTML(const QString& html) {
    QString site = QBDeployment::shared().string(kProductSiteKey);
    if (site.isEmpty()) {
        site = kDefaultProductSite;
    }
    // The link holds no "发自羽函" of its own, so one pass replaces every signature for good.
    const QString link = QStringLiteral("%1<a href=\"%2\" style=\"color:#4284d9;\">%3</a>")
                             .arg(kSignaturePrefix, site.toHtmlEscaped(), kProductName);
    // The three values above went in with a single arg call, so a percent sequence inside the site
    // address is not taken for a placeholder.
    QString result = html;
    result.replace(kDefaultSignature, link);
    return result;
}

// Builds the parenthesised list of the ID command from the deployment's settings. A name of
// Quillbox with a version of 2.0 gives ("name" "Quillbox" "version" "2.0"), in the order of
// kFields whatever the order in the settings.
QByteArray QBIMAPProvider::clientIdentityList() {
    static const char* const kFields[] = {"name", "version",    "vendor",
                                          "os",   "os-version", "contact"};
    const QJsonObject identity = QBDeployment::shared().object(kClientIdentityKey);
    QByteArray list;
    for (const char* field : kFields) {
        // toString() gives an empty string for values that are not JSON strings, so a version
        // written as the number 2 is left out just like a missing one.
        const QString value = identity.value(QLatin1String(field)).toString();
        if (value.isEmpty()) {
            continue;
        }
        if (!list.isEmpty()) {
            list += ' ';
        }
        list += quoted(QLatin1String(field)) + ' ' + quoted(value);
    }
    // With nothing configured the list still names the client, so the command never goes out with
    // an empty list.
    if (list.isEmpty()) {
        list = quoted(QStringLiteral("name")) + ' ' + quoted(QStringLiteral("Quillbox"));
    }
    return '(' + list + ')';
}

// Does not go through start(), because there is no failure to report: the outcome of run is
// ignored and done is called in any case, with false when there is no session, the connection
// failed or the server does not offer ID.
void QBIMAPProvider::sendClientIdentifyToServerIfNeeded(std::function<void(bool sent)> done) {
    auto session = imapSession();
    QBBackground::startOnPool(*m_pool, [session, done = std::move(done)] {
        bool sent = false;
        if (session) {
            session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto& connection = connectionOf(store);
                    // Servers without the capability are left alone; sent stays false for them.
                    if (!connection.hasCapability("ID")) {
                        return;
                    }
                    // Set before the command, so a server that refuses it still counts as asked:
                    // the exception leaves this lambda, and sent is already true.
                    sent = true;
                    // Servers that refuse the command are fine as they are.
                    command(connection, "ID", "ID " + clientIdentityList().toStdString());
                });
            });
        }
        if (done) {
            done(sent);
        }
    });
}

// Folders

namespace {

const vmime::charset kUtf8(vmime::charsets::UTF_8);

// Takes the length from the string, so a zero byte inside a header value does not cut it short.
QString utf8(const vmime::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Two attribute bits are combined with at most one special use, since the library reports that as
// a single value. kFolderInbox is never set here; folderType recognises the inbox by its path.
qint64 folderFlags(const vmime::net::folderAttributes& attributes) {
    qint64 flags = 0;
    if (attributes.getFlags() & vmime::net::folderAttributes::FLAG_HAS_CHILDREN) {
        flags |= QBIMAPProvider::kFolderHasChildren;
    }
    if (attributes.getFlags() & vmime::net::folderAttributes::FLAG_NO_OPEN) {
        flags |= QBIMAPProvider::kFolderNoSelect;
    }
    switch (attributes.getSpecialUse()) {
        case vmime::net::folderAttributes::SPECIALUSE_ALL:
            return flags | QBIMAPProvider::kFolderAll;
        case vmime::net::folderAttributes::SPECIALUSE_ARCHIVE:
            return flags | QBIMAPProvider::kFolderArchive;
        case vmime::net::folderAttributes::SPECIALUSE_DRAFTS:
            return flags | QBIMAPProvider::kFolderDrafts;
        case vmime::net::folderAttributes::SPECIALUSE_FLAGGED:
            return flags | QBIMAPProvider::kFolderFlagged;
        case vmime::net::folderAttributes::SPECIALUSE_JUNK:
            return flags | QBIMAPProvider::kFolderJunk;
        case vmime::net::folderAttributes::SPECIALUSE_SENT:
            return flags | QBIMAPProvider::kFolderSent;
        case vmime::net::folderAttributes::SPECIALUSE_TRASH:
            return flags | QBIMAPProvider::kFolderTrash;
        case vmime::net::folderAttributes::SPECIALUSE_IMPORTANT:
            return flags | QBIMAPProvider::kFolderImportant;
        default:
            return flags;
    }
}

// One guess at a folder's type when the server gives no special-use flag. paths are compared with
// the server's path after a leading "INBOX." is taken off, names with the decoded display name; a
// hit in either is enough.
struct NameRule {
    qint64 type;
    QStringList paths;
    QStringList names;
};

// Whole strings are compared, with upper and lower case told apart: "Drafts" matches and "DRAFTS"
// does not. The rules are tried in order and the first hit decides. There is no rule for starred
// folders, which are known by their flag alone.
const QList<NameRule>& nameRules() {
    static const QList<NameRule> rules = {
        {QBMailBoxType::Drafts,
         {QStringLiteral("Draft"), QStringLiteral("draft"), QStringLiteral("Drafts")},
         {QStringLiteral("草稿箱"), QStringLiteral("草稿")}},
        {QBMailBoxType::Sent,
         {QStringLiteral("Sent"), QStringLiteral("sent"), QStringLiteral("Sent Messages"),
          QStringLiteral("Sent Items"), QStringLiteral("Outbox")},
         {QStringLiteral("已发送"), QStringLiteral("已发送邮件")}},
        {QBMailBoxType::Spam,
         {QStringLiteral("Spam"), QStringLiteral("spam"), QStringLiteral("Junk"),
          QStringLiteral("junk")},
         {QStringLiteral("垃圾箱"), QStringLiteral("垃圾邮件")}},
        {QBMailBoxType::Trash,
         {QStringLiteral("Trash"), QStringLiteral("trash"), QStringLiteral("Delete"),
          QStringLiteral("Deleted Messages"), QStringLiteral("Deleted Items")},
         {QStringLiteral("已删除"), QStringLiteral("已删除邮件")}},
    };
    return rules;
}

}  // namespace

// Takes the last component and decodes it: "Work/Caf&AOk-" with '/' gives "Café". A delimiter of
// zero means the server has no hierarchy, so the whole path is the name.
QString QBIMAPProvider::decodedName(const QString& path, char delimiter) {
    const QString last = delimiter ? path.section(QLatin1Char(delimiter), -1) : path;
    try {
        return utf8(imap::IMAPUtils::fromModifiedUTF7(last.toStdString()).getConvertedText(kUtf8));
    } catch (const std::exception&) {
        // A name that is not proper modified UTF-7 is shown as the server sent it, so the folder
        // stays visible.
        return last;
    }
}

// Settles a folder's type in falling order of certainty: special-use flag, then the path INBOX,
// then the name rules. haveFlag tells the caller which it was, since folderList lets a flagged
// folder win over a guessed one. It is always written and must not be null.
qint64 QBIMAPProvider::folderType(qint64 flags, const QString& path, const QString& name,
                                  bool* haveFlag) {
    // The order decides when a folder carries more than one of these flags: the first pair found
    // gives the type.
    static const QList<QPair<qint64, qint64>> byFlag = {
        {kFolderInbox, QBMailBoxType::Inbox}, {kFolderSent, QBMailBoxType::Sent},
        {kFolderJunk, QBMailBoxType::Spam},   {kFolderFlagged, QBMailBoxType::Star},
        {kFolderTrash, QBMailBoxType::Trash}, {kFolderDrafts, QBMailBoxType::Drafts},
    };
    // Wider than the table above: All, Archive and Important count as flagged although they have
    // no type of their own. Such a folder becomes Other and skips the name rules, so an archive
    // that happens to be called "Sent" is not taken for the sent folder.
    constexpr qint64 kSpecial = kFolderInbox | kFolderSent | kFolderJunk | kFolderFlagged |
                                kFolderTrash | kFolderDrafts | kFolderAll | kFolderArchive |
                                kFolderImportant;
    *haveFlag = (flags & kSpecial) != 0;
    if (*haveFlag) {
        for (const auto& [flag, type] : byFlag) {
            if (flags & flag) {
                return type;
            }
        }
        return QBMailBoxType::Other;
    }
    if (path == QStringLiteral("INBOX")) {
        return QBMailBoxType::Inbox;
    }
    // Some servers keep every folder below the inbox. sizeof counts the terminating zero, so 7 - 1
    // = 6 characters are cut and "INBOX.Sent" is matched as "Sent".
    const QString bare =
        path.startsWith(QStringLiteral("INBOX.")) ? path.mid(int(sizeof("INBOX.")) - 1) : path;
    for (const NameRule& rule : nameRules()) {
        if (rule.paths.contains(bare) || rule.names.contains(name)) {
            return rule.type;
        }
    }
    return QBMailBoxType::Other;
}

// The name has to be set before the type, because folderType reads it back from the box for the
// name rules.
QBMailBox QBIMAPProvider::mailBoxFromImapFolder(const QString& path, char delimiter,
                                                qint64 flags) const {
    QBMailBox box;
    box.setAccountId(m_account->accountId());
    box.setPath(path);
    box.setDelimiter(delimiter);
    box.setFlags(flags);
    box.setName(decodedName(path, delimiter));
    bool haveFlag = false;
    box.setType(folderType(flags, path, box.storedName(), &haveFlag));
    box.setHaveIMAPfolderFlag(haveFlag);
    return box;
}

// Keeps the rule that a standard type belongs to one folder of the result. If "Sent Items" was
// guessed by name and a later folder carries the sent flag, the earlier one becomes Other. If the
// later one is a guess as well, it is the one that becomes Other.
QList<QBMailBox> QBIMAPProvider::folderList(const QList<QBMailBox>& serverFolders) {
    QList<QBMailBox> list;
    // The loop variable is a copy on purpose: its type may be changed before it is appended, while
    // the caller's list stays as it was.
    for (QBMailBox box : serverFolders) {
        if (box.type() != QBMailBoxType::Other) {
            // One folder per standard type: a flagged folder wins over an earlier one; else the
            // earlier one keeps the type.
            for (QBMailBox& earlier : list) {
                if (earlier.type() != box.type()) {
                    continue;
                }
                if (box.haveIMAPfolderFlag()) {
                    earlier.setType(QBMailBoxType::Other);
                } else {
                    box.setType(QBMailBoxType::Other);
                }
                // One hit is enough, since the list holds no more than one folder of a standard
                // type at any time.
                break;
            }
        }
        // The ignored folder is left out by its exact path.
        if (box.path() != kIgnoredFolder) {
            list.append(box);
        }
    }
    return list;
}

// A local box for accounts whose server has no starred folder. It has no path, as no folder on the
// server stands behind it.
QBMailBox QBIMAPProvider::defaultStarBox() const {
    QBMailBox box;
    box.setAccountId(m_account->accountId());
    box.setName(QStringLiteral("Star"));
    box.setType(QBMailBoxType::Star);
    return box;
}

// Also local, but with the fixed path kPendingFolder, by which it can be told from the server's
// folders.
QBMailBox QBIMAPProvider::defaultPendingBox() const {
    QBMailBox box;
    box.setAccountId(m_account->accountId());
    box.setName(QStringLiteral("Pending"));
    box.setPath(kPendingFolder);
    box.setType(QBMailBoxType::Pending);
    return box;
}

// The work lists the server's folders and settles their types; the completion then adds the local
// boxes. Both parts use this for the account id, and the destructor's wait for the pool keeps that
// valid.
void QBIMAPProvider::getAllFolders(FoldersSuccess success, Failure failure) {
    auto session = imapSession();
    auto folders = std::make_shared<QList<QBMailBox>>();
    start(
        [this, session, folders] {
            if (!session) {
                return noSessionError();
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    const char delimiter = connectionOf(store).hierarchySeparator();
                    QList<QBMailBox> serverFolders;
                    // True asks for the whole tree and not just the top level, so nested folders
                    // arrive in the same flat list.
                    for (const auto& folder : store.getRootFolder()->getFolders(true)) {
                        const QString path = QString::fromStdString(
                            imap::IMAPUtils::pathToString(delimiter, folder->getFullPath()));
                        serverFolders.append(mailBoxFromImapFolder(
                            path, delimiter, folderFlags(folder->getAttributes())));
                    }
                    *folders = folderList(serverFolders);
                });
            });
        },
        [this, success, folders] {
            // An empty answer is passed on as empty. The local boxes alone would look like a
            // folder list that was really loaded.
            if (!folders->isEmpty()) {
                // Has to look at the list after folderList has settled the types, or a demoted
                // folder could count as the starred one.
                const bool hasStar = std::any_of(
                    folders->begin(), folders->end(),
                    [](const QBMailBox& box) { return box.type() == QBMailBoxType::Star; });
                if (!hasStar) {
                    folders->append(defaultStarBox());
                }
                folders->append(defaultPendingBox());
            }
            if (success) {
                success(*folders);
            }
        },
        std::move(failure));
}

void QBIMAPProvider::getFolderInfo(const QString& folder, FolderInfoSuccess success,
                                   Failure failure) {
    auto session = imapSession();
    auto info = std::make_shared<QBMailBoxInfo>();
    start(
        [session, folder, info] {
            if (!session) {
                return noSessionError();
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto box = store.getFolder(folderPath(connectionOf(store), folder));
                    // Asks for the status without opening the folder, so nothing is selected and
                    // no message state changes.
                    auto status = box->getStatus();
                    info->setMessageCount(static_cast<quint32>(status->getMessageCount()));
                    // The general status has only counts; the UID and modification values exist in
                    // the IMAP one. If the cast fails they keep the defaults of QBMailBoxInfo.
                    if (auto imapStatus = vmime::dynamicCast<imap::IMAPFolderStatus>(status)) {
                        info->setUidNext(imapStatus->getUIDNext());
                        info->setUidValidity(imapStatus->getUIDValidity());
                        info->setHighestModSeqValue(imapStatus->getHighestModSeq());
                    }
                });
            });
        },
        handOver(success, info), std::move(failure));
}

// Fetching

namespace {

// A mailbox without a display name gets its address as the name, so there is something to show.
// One with neither gives a default address, which mailAddresses recognises and drops.
QBMailAddress mailAddress(const vmime::mailbox& mailbox) {
    const QString email = utf8(mailbox.getEmail().toString());
    const QString name = utf8(mailbox.getName().getConvertedText(kUtf8));
    if (email.isEmpty() && name.isEmpty()) {
        return {};
    }
    return QBMailAddress(name.isEmpty() ? email : name, email);
}

// A missing field, a field whose value is not an address list and a field with nothing usable in
// it all give an empty list, so callers need no check. The order of the header is kept.
QList<QBMailAddress> mailAddresses(const vmime::header& header, const char* name) {
    QList<QBMailAddress> result;
    auto field = header.findField(name);
    if (!field) {
        return result;
    }
    auto addresses = field->getValue<vmime::addressList>();
    if (!addresses) {
        return result;
    }
    auto mailboxes = addresses->toMailboxList();
    for (size_t i = 0; i < mailboxes->getMailboxCount(); ++i) {
        const QBMailAddress address = mailAddress(*mailboxes->getMailboxAt(i));
        if (!address.email().isEmpty() || !address.name().isEmpty()) {
            result.append(address);
        }
    }
    return result;
}

// Follows the order of the header, which carries meaning for References: the thread runs from its
// start to the direct parent. A missing field gives an empty list.
QStringList messageIds(const vmime::header& header, const char* name) {
    QStringList result;
    auto field = header.findField(name);
    auto sequence = field ? field->getValue<vmime::messageIdSequence>() : nullptr;
    if (!sequence) {
        return result;
    }
    for (size_t i = 0; i < sequence->getMessageIdCount(); ++i) {
        result.append(utf8(sequence->getMessageIdAt(i)->getId()));
    }
    return result;
}

// The zone is counted in minutes and QTimeZone wants seconds: +0800 is 480 minutes, so 28800
// seconds.
QDateTime dateOf(const vmime::datetime& date) {
    const QDate day(date.getYear(), date.getMonth(), date.getDay());
    const QTime time(date.getHour(), date.getMinute(), date.getSecond());
    // Broken dates such as 31 February, and a seconds value of 60, give a null QDateTime, not a
    // shifted one.
    if (!day.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(day, time, QTimeZone(date.getZone() * 60));
}

// Fields the library holds as text have their encoded words decoded; any other kind is written out
// in its header form. Trimming removes the blanks that folding can leave at the ends.
QString plainField(const vmime::header& header, const char* name) {
    auto field = header.findField(name);
    if (!field) {
        return {};
    }
    if (auto text = field->getValue<vmime::text>()) {
        return utf8(text->getConvertedText(kUtf8)).trimmed();
    }
    return utf8(field->getValue()->generate()).trimmed();
}

qint64 mailFlags(int flags) {
    // The library's mark for flags that were not fetched.
    constexpr int kUndefined = 9999;
    // Must be tested before the bits: 9999 is 8192 + 1024 + 512 + 256 + 15, so its four lowest
    // bits would pass for real flags.
    if (flags == kUndefined) {
        return 0;
    }
    qint64 result = 0;
    if (flags & vmime::net::message::FLAG_SEEN) {
        result |= QBMailProviderProtocol::kFlagSeen;
    }
    if (flags & vmime::net::message::FLAG_REPLIED) {
        result |= QBMailProviderProtocol::kFlagAnswered;
    }
    if (flags & vmime::net::message::FLAG_MARKED) {
        result |= QBMailProviderProtocol::kFlagFlagged;
    }
    if (flags & vmime::net::message::FLAG_DELETED) {
        result |= QBMailProviderProtocol::kFlagDeleted;
    }
    if (flags & vmime::net::message::FLAG_DRAFT) {
        result |= QBMailProviderProtocol::kFlagDraft;
    }
    return result;
}

// An empty result does more than say there is no id: placeAttachment lists such a part as an
// attachment and does not show it inside the body.
QString contentIdOf(const vmime::header& header) {
    auto field = header.findField(vmime::fields::CONTENT_ID);
    auto id = field ? field->getValue<vmime::messageId>() : nullptr;
    return id ? utf8(id->getId()) : QString();
}

// An attachment of a mail with what every kind of part has.
QBMailAttachment newAttachment(const QBMailModel& mail, const QBMailBox& folder,
                               const QString& name, const QString& extension,
                               const QString& mimeType, const QString& cid) {
    // Reads the sender and the date from the mail, so updateMailHeader must have filled them
    // before attachments are made. Both callers' paths keep to that order.
    QBMailAttachment attachment;
    attachment.setMailUid(mail.messageUid());
    attachment.setFrom(mail.from());
    attachment.setMimeType(mimeType);
    attachment.setName(name);
    attachment.setFileExtension(extension);
    // An unknown date is stored as 0, because converting an invalid QDateTime gives no usable
    // time.
    attachment.setReceiveDate(mail.receivedDate().isValid() ? mail.receivedDate().toSecsSinceEpoch()
                                                            : 0);
    attachment.setCid(cid);
    attachment.setPartFolder(folder.path());
    return attachment;
}

// A part with a content id is shown inside the body; any other is listed, newest first.
void placeAttachment(const QBMailAttachment& attachment, QList<QBMailAttachment>& attachments,
                     QList<QBMailAttachment>& inlineAttachments) {
    if (attachment.cid().isEmpty()) {
        attachments.prepend(attachment);
    } else {
        inlineAttachments.append(attachment);
    }
}

using Part = QBIMAPProvider::MessageStructure::Part;

// MIME types, encodings and parameter names ignore case, so they are lowered once here and
// compared with lower-case literals everywhere else.
QByteArray lowerBytes(const std::string& text) {
    return QByteArray::fromStdString(text).toLower();
}

// A header field with the part's parameters, for the library to read them as it reads a part's
// own header: encoded words and continued parameters (RFC 2047, RFC 2231) are understood.
std::string headerLine(const std::string& field, const std::string& value,
                       const imap::IMAPParser::body_fld_param* parameters) {
    // For text/plain with the parameter name set to a.txt this gives Content-Type: text/plain;
    // name="a.txt" and the line end.
    std::string line = field + ": " + value;
    // A null parameter list, which a server may send for a part without any, is treated as an
    // empty one.
    for (const auto* item :
         parameters ? parameters->items() : std::vector<imap::IMAPParser::body_fld_param_item*>()) {
        const std::string& name = item->string1()->value();
        const std::string& text = item->string2()->value();
        // A name holding a separator could start a new parameter or even a new header line, so it
        // is skipped and the rest of the line stays readable.
        if (name.empty() || name.find_first_of(" \t\r\n;=\"") != std::string::npos) {
            continue;
        }
        // The star marks an extended value, for example filename*=UTF-8''caf%C3%A9.txt. Quotes
        // would make it plain text, so it goes in bare, and only if it has no character that would
        // end it.
        if (name.back() == '*') {
            // An extended value comes percent-encoded and cannot be quoted.
            if (text.find_first_of(" \t\r\n;\"") == std::string::npos) {
                line += "; " + name + "=" + text;
            }
        } else {
            line += "; " + name + "=" + quoted(QByteArray::fromStdString(text)).toStdString();
        }
    }
    return line + "\r\n";
}

// name must be given in lower case, since it is compared with the lowered parameter name. The
// first match wins; a missing parameter gives an empty array.
QByteArray parameter(const imap::IMAPParser::body_fld_param* parameters, const char* name) {
    for (const auto* item :
         parameters ? parameters->items() : std::vector<imap::IMAPParser::body_fld_param_item*>()) {
        if (lowerBytes(item->string1()->value()) == name) {
            return QByteArray::fromStdString(item->string2()->value());
        }
    }
    return {};
}

// Turns one single-part entry of the server's structure into a Part of our own, which no longer
// depends on the response. An embedded message is a leaf as well: its inner parts are not opened.
Part leafPart(const imap::IMAPParser::body_type_1part& body, const QString& partId) {
    Part part;
    part.partId = partId;
    // The grammar has three forms of single part, for text, for an embedded message and for
    // everything else. They differ in where the type stands and share the remaining fields, which
    // the code below reads through this one pointer.
    const imap::IMAPParser::body_fields* fields = nullptr;
    if (const auto* text = body.body_type_text()) {
        part.type = "text";
        part.subtype = lowerBytes(text->media_text()->media_subtype()->value());
        fields = text->body_fields();
    } else if (const auto* message = body.body_type_msg()) {
        part.type = "message";
        part.subtype = lowerBytes(message->media_message()->media_subtype()->value());
        fields = message->body_fields();
    } else if (const auto* basic = body.body_type_basic()) {
        part.type = lowerBytes(basic->media_basic()->media_type()->value());
        part.subtype = lowerBytes(basic->media_basic()->media_subtype()->value());
        fields = basic->body_fields();
    }
    // A form that none of the three branches knows leaves a part with its section number and
    // nothing more.
    if (!fields) {
        return part;
    }
    part.encoding = lowerBytes(fields->body_fld_enc()->value());
    part.octets = fields->body_fld_octets()->value();
    part.charset = parameter(fields->body_fld_param(), "charset");
    // The name and id are not read by hand. A small header is put together from the structure and
    // given to the library's parser, which then undoes the encodings of file names as it would for
    // a complete message.
    std::string header = headerLine(vmime::fields::CONTENT_TYPE,
                                    QByteArray(part.type + '/' + part.subtype).toStdString(),
                                    fields->body_fld_param());
    const std::string& id = fields->body_fld_id()->value();
    // NIL means the part has no id. One with a line break would add header lines of its own, so it
    // is left out.
    if (!fields->body_fld_id()->isNIL() && id.find_first_of("\r\n") == std::string::npos) {
        header += std::string(vmime::fields::CONTENT_ID) + ": " + id + "\r\n";
    }
    const auto* extension = body.body_ext_1part();
    const auto* disposition = extension ? extension->body_fld_dsp() : nullptr;
    // The disposition is optional, and so are the extension fields that hold it. Without one the
    // part does not count as declared an attachment, but a file name or its type can still make it
    // one in isBodyText.
    if (disposition && disposition->str()) {
        const std::string& kind = disposition->str()->value();
        part.attachment = lowerBytes(kind) == "attachment";
        if (kind.find_first_of(" \t\r\n;") == std::string::npos) {
            header +=
                headerLine(vmime::fields::CONTENT_DISPOSITION, kind, disposition->body_fld_param());
        }
    }
    try {
        auto headerPart = vmime::make_shared<vmime::bodyPart>();
        headerPart->getHeader()->parse(header);
        // A name may stand in the disposition or in the content type, which is why both lines were
        // built; the library's attachment class looks in both.
        part.fileName =
            utf8(vmime::bodyPartAttachment(headerPart).getName().getConvertedText(kUtf8));
        part.cid = contentIdOf(*headerPart->getHeader());
    } catch (const std::exception&) {
        // A name or id the library cannot read leaves the part without one, not the fetch
        // without its mails.
    }
    return part;
}

// The parts of a body structure with their IMAP section numbers: a single-part message is
// section "1", the parts of a multipart are numbered from 1 below their parent ("1.2").
Part structurePart(const imap::IMAPParser::body& body, const QString& partId) {
    // Recursive: a child that is a multipart gets its own number, and its children continue below
    // it. For a message whose second part is a multipart the leaves are "1", "2.1", "2.2". The
    // outermost multipart keeps an empty id, as it has no section number.
    if (const auto* multipart = body.body_type_mpart()) {
        Part part;
        part.partId = partId;
        part.type = "multipart";
        part.subtype = lowerBytes(multipart->media_subtype()->value());
        int number = 0;
        for (const auto* child : multipart->list()) {
            const QString childId = partId.isEmpty() ? QString::number(++number)
                                                     : partId + u'.' + QString::number(++number);
            part.children.push_back(structurePart(*child, childId));
        }
        return part;
    }
    if (const auto* single = body.body_type_1part()) {
        // An empty id here means the message has no multipart around this part, and IMAP addresses
        // such a body as section 1.
        return leafPart(*single, partId.isEmpty() ? QStringLiteral("1") : partId);
    }
    return {};
}

// What the FETCH answers of a response say about each message.
std::vector<const imap::IMAPParser::msg_att*> fetchedMessages(
    const imap::IMAPParser::response& response) {
    // Servers may put FETCH data for other messages or with other items into the same answer, such
    // as a flag change. Callers therefore check what an entry holds before using it. The pointers
    // belong to the response.
    std::vector<const imap::IMAPParser::msg_att*> messages;
    for (const auto* data : response.continue_req_or_response_data()) {
        const auto* responseData = data->response_data();
        const auto* messageData = responseData ? responseData->message_data() : nullptr;
        if (messageData && messageData->type() == imap::IMAPParser::message_data::FETCH &&
            messageData->msg_att()) {
            messages.push_back(messageData->msg_att());
        }
    }
    return messages;
}

// The structures of the messages a FETCH command names ("UID FETCH 4:7", "FETCH 1:3"), by UID.
// The folder must be selected on the connection.
QHash<quint64, std::shared_ptr<const QBIMAPProvider::MessageStructure>> fetchStructures(
    imap::IMAPConnection& connection, const std::string& fetch) {
    QHash<quint64, std::shared_ptr<const QBIMAPProvider::MessageStructure>> structures;
    auto response = command(connection, "FETCH", fetch + " (UID BODYSTRUCTURE)");
    for (const auto* attributes : fetchedMessages(*response)) {
        // Reset for each message and looked at after the loop, because the items of an answer may
        // come in either order.
        quint64 uid = 0;
        const imap::IMAPParser::body* body = nullptr;
        for (const auto* item : attributes->items()) {
            if (item->type() == imap::IMAPParser::msg_att_item::UID) {
                uid = item->unique_id()->value();
            } else if (item->type() == imap::IMAPParser::msg_att_item::BODY_STRUCTURE) {
                body = item->body();
            }
        }
        // Skips entries without both values, such as a flag notice for some other message. The
        // structure is converted into objects of its own, so it remains valid when the response is
        // gone.
        if (uid != 0 && body) {
            auto structure = std::make_shared<QBIMAPProvider::MessageStructure>();
            structure->body = structurePart(*body, QString());
            structures.insert(uid, std::move(structure));
        }
    }
    return structures;
}

// A text part that is the body itself rather than a file sent along.
bool isBodyText(const Part& part) {
    // The dividing line between body and attachments. collectBodyParts takes what passes and
    // collectAttachmentParts what does not, so a leaf cannot be both. A text/plain part named
    // notes.txt is a file, and so is a text/calendar part without a name.
    return part.type == "text" && (part.subtype == "plain" || part.subtype == "html") &&
           !part.attachment && part.fileName.isEmpty();
}

// Walks depth first and skips the multipart containers themselves. The pointers lead into the
// structure, which must outlive the list.
void collectAttachmentParts(const Part& part, QList<const Part*>& parts) {
    if (part.isMultipart()) {
        for (const Part& child : part.children) {
            collectAttachmentParts(child, parts);
        }
    } else if (!isBodyText(part)) {
        parts.append(&part);
    }
}

// Expects the lower-case name that leafPart stores. An empty one counts as 7bit, the MIME default.
// An unknown one becomes kPartEncodeOther, which decodedWith leaves undecoded.
qint64 partEncodeOf(const QByteArray& encoding) {
    static const QHash<QByteArray, qint64> codes = {
        {"", QBMailAttachment::kPartEncode7Bit},
        {"7bit", QBMailAttachment::kPartEncode7Bit},
        {"8bit", QBMailAttachment::kPartEncode8Bit},
        {"binary", QBMailAttachment::kPartEncodeBinary},
        {"base64", QBMailAttachment::kPartEncodeBase64},
        {"quoted-printable", QBMailAttachment::kPartEncodeQuotedPrintable},
    };
    return codes.value(encoding, QBMailAttachment::kPartEncodeOther);
}

// The decoded size of a part from the size the server keeps. Base64 holds three bytes in four
// characters, in lines of 76 characters and a line break (the padding of the last group is not
// in the structure, so this may be up to two bytes over). Quoted-printable is taken at its
// stored size, which the decoded content never exceeds.
quint64 decodedSize(const Part& part) {
    if (partEncodeOf(part.encoding) != QBMailAttachment::kPartEncodeBase64) {
        return part.octets;
    }
    constexpr quint64 kLineLength = 78;
    // Two full lines are 156 octets: 156 / 78 * 2 = 4 octets of line breaks, and (156 - 4) / 4 * 3
    // = 114 bytes of content, or 57 a line. The division rounds down, so a shorter last line adds
    // no break.
    const quint64 breaks = part.octets / kLineLength * 2;
    return (part.octets > breaks ? part.octets - breaks : 0) / 4 * 3;
}

// Every part of the structure that is not the body text itself, as attachments (the newest
// first) and, with a content id, as inline attachments.
void updateAttachments(QBMailModel& mail, const QBIMAPProvider::MessageStructure& structure,
                       const QBMailBox& folder) {
    // Replaces both lists of the mail, so a second fetch does not add the same parts again. The
    // mail's header must be filled in first: the subject, sender and date are read from it.
    static const QString kCalendarType = QStringLiteral("text/calendar");
    static const QString kCalendarExtension = QStringLiteral("ics");
    QList<const Part*> parts;
    collectAttachmentParts(structure.body, parts);
    QList<QBMailAttachment> attachments;
    QList<QBMailAttachment> inlineAttachments;
    for (const Part* part : parts) {
        const QString mimeType = QString::fromLatin1(QByteArray(part->type + '/' + part->subtype));
        QString name = part->fileName;
        QString extension = QFileInfo(name).suffix();
        // The placeholder comes from the string table, so it follows the user's language. It has
        // no extension, except for an invitation.
        if (name.isEmpty()) {
            const QString untitled =
                QBLocalizedFromTable(QStringLiteral("Untitled"), QBMailBox::kStringTable);
            name = untitled;
            // An invitation is named after the mail: with the subject Lunch it becomes
            // "Lunch.ics". Without a subject the placeholder takes its place.
            if (mimeType == kCalendarType) {
                extension = kCalendarExtension;
                name = QStringLiteral("%1.%2").arg(
                    mail.subject().isEmpty() ? untitled : mail.subject(), extension);
            }
        }
        QBMailAttachment attachment =
            newAttachment(mail, folder, name, extension, mimeType, part->cid);
        // This is the section number on the server. getAttachmentData sends it back later to load
        // the content, along with the encoding stored below.
        attachment.setPartId(part->partId);
        attachment.setSize(decodedSize(*part));
        attachment.setPartEncode(partEncodeOf(part->encoding));
        placeAttachment(attachment, attachments, inlineAttachments);
    }
    mail.setAttachments(attachments);
    mail.setInlineAttachments(inlineAttachments);
    // Inline images do not count, so a mail whose only extra parts are pictures in its body gets
    // no attachment mark.
    mail.setHasAttachment(!attachments.isEmpty());
}

// The header fields of a mail, from a fetched header or a parsed message.
void updateMailHeader(QBMailModel& mail, const vmime::header& header, bool withPriority) {
    // Missing fields are written as empty values and not skipped. That way an update of an
    // existing mail leaves none of its former header values behind.
    auto messageIdField = header.findField(vmime::fields::MESSAGE_ID);
    auto messageId = messageIdField ? messageIdField->getValue<vmime::messageId>() : nullptr;
    mail.setMessageId(messageId ? utf8(messageId->getId()) : QString());
    mail.setSubject(plainField(header, vmime::fields::SUBJECT));
    mail.setReferences(messageIds(header, vmime::fields::REFERENCES));
    mail.setInReplyTo(messageIds(header, vmime::fields::IN_REPLY_TO));
    auto fromField = header.findField(vmime::fields::FROM);
    auto from = fromField ? fromField->getValue<vmime::mailbox>() : nullptr;
    mail.setFrom(from ? mailAddress(*from) : QBMailAddress());
    mail.setTo(mailAddresses(header, vmime::fields::TO));
    mail.setCc(mailAddresses(header, vmime::fields::CC));
    mail.setBcc(mailAddresses(header, vmime::fields::BCC));
    mail.setReplyTo(mailAddresses(header, vmime::fields::REPLY_TO));
    auto dateField = header.findField(vmime::fields::DATE);
    auto date = dateField ? dateField->getValue<vmime::datetime>() : nullptr;
    mail.setDate(date ? dateOf(*date) : QDateTime());
    // The library reads no INTERNALDATE (no fetch attribute asks for it, and the parsed value
    // of a FETCH answer is kept private), so the Date header stands in for the arrival date.
    mail.setReceivedDate(mail.date());
    mail.setCustomMarkId(plainField(header, QBIMAPProvider::kSyncHeader.constData()));
    // The parse of a complete source stops here, so the mail keeps the priority it already had.
    if (!withPriority) {
        return;
    }
    // The value often carries a comment: of "1 (Highest)" the part before the first blank is
    // taken, which gives 1. A missing or non-numeric value gives 0.
    mail.setXPriority(plainField(header, QBIMAPProvider::kPriorityHeader.constData())
                          .section(QLatin1Char(' '), 0, 0)
                          .toLongLong());
}

// Fills a mail from what a fetch brought: always the UID, then whatever the request kind asked.
void updateMail(QBMailModel& mail, vmime::net::message& message, const QBMailBox& box,
                int requestKind, const QBIMAPProvider::MessageStructure* structure) {
    // The place of the mail comes from the box and not from the server's answer, so the caller's
    // box must have its account, uid and path set.
    mail.setAccountId(box.accountId());
    mail.setBoxId(box.uid());
    mail.setFolder(box.path());
    mail.setMessageUid(QString::fromStdString(message.getUID()).toLongLong());
    // Request kinds are levels, and a higher one includes the lower. The thresholds here must stay
    // the same as in fetchAttributesFor: a value read here but not requested there has not been
    // fetched.
    if (requestKind < QBMailProviderProtocol::kRequestFlags) {
        return;
    }
    mail.setMailFlags(mailFlags(message.getFlags()));
    if (requestKind < QBMailProviderProtocol::kRequestHeaders) {
        return;
    }
    mail.setMessageSize(static_cast<qint64>(message.getSize()));
    updateMailHeader(mail, *message.getHeader(), true);
    // Without a structure the attachments of the base mail stay as they were.
    if (structure) {
        updateAttachments(mail, *structure, box);
    }
}

vmime::net::fetchAttributes fetchAttributesFor(int requestKind,
                                               const QList<QByteArray>& extraHeaders) {
    // The UID is requested at every level, because fetch uses it to join a message with its base
    // mail and its structure.
    int predefined = vmime::net::fetchAttributes::UID;
    if (requestKind >= QBMailProviderProtocol::kRequestFlags) {
        predefined |= vmime::net::fetchAttributes::FLAGS;
    }
    if (requestKind >= QBMailProviderProtocol::kRequestHeaders) {
        // The structure is fetched apart (fetchStructures): the library keeps only the
        // types and sizes of the parts, not their names, encodings and content ids.
        predefined |= vmime::net::fetchAttributes::FULL_HEADER | vmime::net::fetchAttributes::SIZE |
                      vmime::net::fetchAttributes::ENVELOPE;
    }
    vmime::net::fetchAttributes attributes(predefined);
    if (requestKind >= QBMailProviderProtocol::kRequestHeaders) {
        // The extra names are the headers updateMailHeader reads beyond the standard ones, so they
        // are of use at this level only.
        for (const QByteArray& name : extraHeaders) {
            attributes.add(name.toStdString());
        }
    }
    return attributes;
}

}  // namespace

// The common path behind the fetching methods. By UID, the keys of bases name the messages and
// their values are the mails to update; by number, first to last (inclusive) names them and bases
// is empty. The result is in the library's order, with vanished messages simply absent, so callers
// sort or pair it themselves.
void QBIMAPProvider::fetch(const QBMailBox& folder, int requestKind, bool byUid, quint64 first,
                           quint64 last, const QHash<quint64, QBMailModel>& bases,
                           const QList<QByteArray>& extraHeaders,
                           std::function<void(const QList<QBMailModel>&)> done, Failure failure,
                           bool urgent) {
    const QSet<quint64> uids(bases.keyBegin(), bases.keyEnd());
    auto session = imapSession();
    auto mails = std::make_shared<QList<QBMailModel>>();
    start(
        [this, session, folder, requestKind, byUid, first, last, uids, bases, extraHeaders, mails] {
            if (!session) {
                return noSessionError();
            }
            // Message numbers start at 1, and a range such as 5 to 4 is empty. Both are refused
            // before connecting.
            if (!byUid && (first == 0 || last < first)) {
                return QBMailError::make(QBMailError::kInvalidArgument,
                                         QStringLiteral("No message numbers to fetch"));
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto box = store.getFolder(folderPath(connectionOf(store), folder.path()));
                    // Read-only, so that fetching cannot change the state of the messages.
                    box->open(vmime::net::folder::MODE_READ_ONLY);
                    const auto set = byUid ? vmime::net::messageSet::byUID(uidList(uids))
                                           : vmime::net::messageSet::byNumber(first, last);
                    auto messages = box->getAndFetchMessages(
                        set, fetchAttributesFor(requestKind, extraHeaders));
                    QHash<quint64, std::shared_ptr<const MessageStructure>> structures;
                    // Structures are worth a second command only when headers are wanted and there
                    // is a message to describe.
                    if (requestKind >= kRequestHeaders && !messages.empty()) {
                        auto& connection = connectionOf(store);
                        // The hand-written commands run on the store's own connection, where this
                        // folder has not been selected yet; a FETCH without a selected folder is
                        // refused. The same set is then asked for in the same kind of numbering as
                        // above.
                        examine(connection, folder.path());
                        structures = fetchStructures(
                            connection, (byUid ? "UID FETCH " : "FETCH ") +
                                            imap::IMAPUtils::messageSetToSequenceSet(set));
                    }
                    for (const auto& message : messages) {
                        const quint64 uid = QString::fromStdString(message->getUID()).toULongLong();
                        // Joined by UID and not by position, since the folder may change between
                        // the two commands. A message without a structure is still delivered, just
                        // without attachments from this fetch.
                        const auto structure = structures.value(uid);
                        // Starts from the caller's mail if there is one, so what the server does
                        // not deliver is kept. For an unknown UID this is a new, empty mail.
                        QBMailModel mail = bases.value(uid);
                        updateMail(mail, *message, folder, requestKind, structure.get());
                        mails->append(mail);
                        // Kept so that opening the mail or loading an attachment later need not
                        // ask for the structure again.
                        if (structure) {
                            cacheMessage(folder.path(), uid, structure);
                        }
                    }
                    box->close(false);
                });
            });
        },
        [mails, done] { done(*mails); }, std::move(failure), urgent);
}

void QBIMAPProvider::getMailsByNumbersInFolder(const QBMailBox& folder, int requestKind,
                                               quint64 first, quint64 last, MailsSuccess success,
                                               Failure failure) {
    fetch(
        folder, requestKind, false, first, last, {}, {kSyncHeader, kPriorityHeader},
        [success](const QList<QBMailModel>& mails) {
            if (success) {
                // The server counts upwards from the oldest, so the list is turned round: numbers
                // 1 to 3 arrive as 3, 2, 1.
                success(QList<QBMailModel>(mails.rbegin(), mails.rend()));
            }
        },
        std::move(failure));
}

void QBIMAPProvider::getMailsByUidsInFolder(const QBMailBox& folder, int requestKind,
                                            const QSet<quint64>& uids, MailsSuccess success,
                                            Failure failure) {
    // Nothing to fetch is a success with an empty list. It still goes through the pool, so the
    // caller gets its answer on the same kind of thread as always, and no connection is made.
    if (uids.isEmpty()) {
        start([] { return QBError(); },
              [success] {
                  if (success) {
                      success({});
                  }
              },
              std::move(failure));
        return;
    }
    // The models are empty: fetch takes the UIDs from the keys and builds the mails from nothing.
    QHash<quint64, QBMailModel> bases;
    for (quint64 uid : uids) {
        bases.insert(uid, QBMailModel());
    }
    fetch(
        folder, requestKind, true, 0, 0, bases, {kSyncHeader, kPriorityHeader},
        [success](const QList<QBMailModel>& mails) {
            if (success) {
                success(QList<QBMailModel>(mails.rbegin(), mails.rend()));
            }
        },
        std::move(failure));
}

// Refreshes existing mails and returns them in the caller's order. It is all or nothing: one mail
// that the server no longer has fails the whole update.
void QBIMAPProvider::updateMails(const QList<QBMailModel>& mails, const QBMailBox& folder,
                                 int requestKind, MailsSuccess success, Failure failure) {
    QHash<quint64, QBMailModel> bases;
    for (const QBMailModel& mail : mails) {
        bases.insert(static_cast<quint64>(mail.messageUid()), mail);
    }
    // The hash keeps one entry per UID, so a duplicate shows in the count: UIDs 4, 4, 7 are three
    // mails and two keys. Two different models for one message could not both be the base of the
    // update.
    if (bases.isEmpty() || bases.size() != mails.size()) {
        start(
            [] {
                return QBMailError::make(QBMailError::kInvalidArgument,
                                         QStringLiteral("No mails to update, or one twice"));
            },
            {}, std::move(failure));
        return;
    }
    // The completion gets a copy of its own: the fetch takes failure by value, and the order in
    // which arguments are made is not fixed.
    Failure parseFailure = failure;
    fetch(
        folder, requestKind, true, 0, 0, bases, {kSyncHeader, kPriorityHeader},
        [mails, success, parseFailure](const QList<QBMailModel>& fetched) {
            // Paired by UID: the server's order says nothing about the caller's.
            QHash<qint64, QBMailModel> byUid;
            for (const QBMailModel& mail : fetched) {
                byUid.insert(mail.messageUid(), mail);
            }
            // Follows the list the caller passed in, so the result can be matched by position.
            QList<QBMailModel> updated;
            for (const QBMailModel& mail : mails) {
                auto it = byUid.constFind(mail.messageUid());
                if (it == byUid.constEnd()) {
                    // The fetch itself succeeded when this runs, so its own failure handler is not
                    // called as well; the caller hears of one outcome.
                    if (parseFailure) {
                        parseFailure(parseError());
                    }
                    return;
                }
                updated.append(it.value());
            }
            if (success) {
                success(updated);
            }
        },
        std::move(failure));
}

// Flags and moves

void QBIMAPProvider::storeFlag(int flag, const QList<QBMailModel>& mails, int storeKind,
                               Success success, Failure failure) {
    // One flag is changed per call. Seen goes before flagged: with both bits set, only seen is
    // stored. Without either of them the answered flag is the one changed.
    const int imapFlag = (flag & kFlagSeen)      ? kFlagSeen
                         : (flag & kFlagFlagged) ? kFlagFlagged
                                                 : kFlagAnswered;
    QSet<quint64> uids;
    for (const QBMailModel& mail : mails) {
        uids.insert(static_cast<quint64>(mail.messageUid()));
    }
    // The first mail names the folder for all of them, so the mails must come from one folder: a
    // UID means nothing outside its own. An empty list gives an empty folder, which
    // storeMailsFolder refuses.
    const QString folder = mails.isEmpty() ? QString() : mails.first().folder();
    storeMailsFolder(folder, uids, storeKind == kStoreAdd ? kStoreAdd : kStoreRemove, imapFlag,
                     std::move(success), std::move(failure));
}

void QBIMAPProvider::moveMails(const QList<QBMailModel>& mails, const QString& fromFolder,
                               const QString& toFolder, Success success, Failure failure) {
    QSet<quint64> uids;
    for (const QBMailModel& mail : mails) {
        uids.insert(static_cast<quint64>(mail.messageUid()));
    }
    auto session = imapSession();
    start(
        [session, uids, fromFolder, toFolder] {
            if (!session) {
                return noSessionError();
            }
            // Checked before connecting, as in storeMailsFolder.
            if (uids.isEmpty() || fromFolder.isEmpty() || toFolder.isEmpty()) {
                return QBMailError::make(QBMailError::kInvalidArgument,
                                         QStringLiteral("No messages to move"));
            }
            return session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto& connection = connectionOf(store);
                    auto source = store.getFolder(folderPath(connection, fromFolder));
                    source->open(vmime::net::folder::MODE_READ_WRITE);
                    const auto set = vmime::net::messageSet::byUID(uidList(uids));
                    // Within one folder a move is a delete: nothing is copied.
                    if (fromFolder != toFolder) {
                        source->copyMessages(folderPath(connection, toFolder), set);
                    }
                    // Comes after the copy on purpose. If the copy throws, the work ends there and
                    // the originals remain unmarked in their folder.
                    source->setMessageFlags(set, vmime::net::message::FLAG_DELETED,
                                            vmime::net::message::FLAG_MODE_ADD);
                    source->expunge();
                    // False because the marked messages were already removed by the expunge above.
                    source->close(false);
                });
            });
        },
        std::move(success), std::move(failure));
}

// Whole messages

namespace {

// Returns the content with its transfer encoding undone, still in the part's own charset. A part
// without content gives an empty string.
std::string decoded(const vmime::shared_ptr<const vmime::contentHandler>& content) {
    std::string data;
    if (content) {
        vmime::utility::outputStreamStringAdapter stream(data);
        content->extract(stream);
    }
    return data;
}

QString textIn(const std::string& data, const vmime::charset& charset) {
    std::string converted;
    // An unknown charset or unconvertible bytes do not fail the mail: the raw bytes are read as
    // UTF-8, where what does not fit becomes replacement characters and the ASCII text stays
    // legible.
    try {
        vmime::charset::convert(data, converted, charset, kUtf8);
    } catch (const std::exception&) {
        converted = data;
    }
    return utf8(converted);
}

QString textIn(const vmime::shared_ptr<const vmime::contentHandler>& content,
               const vmime::charset& charset) {
    return textIn(decoded(content), charset);
}

QBMailAttachment partAttachment(const QBMailModel& mail, const QBMailBox& folder,
                                const QString& name, const vmime::mediaType& type,
                                const std::string& data, const QString& cid) {
    QBMailAttachment attachment =
        newAttachment(mail, folder, name, QFileInfo(name).suffix(), utf8(type.generate()), cid);
    // Made from a source that is already here, so the part carries its content and gets a fresh id
    // in place of a section number. For attachments from a structure it is the other way round:
    // they have a section number and no content yet.
    attachment.setPartId(QBUDID::newUUID());
    attachment.setData(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    attachment.setSize(data.size());
    return attachment;
}

}  // namespace

// Fills a mail from its complete source. Flags, UID and size are not in the source and stay as the
// caller set them. Parsing may throw, and then the mail can be half filled; fetchFullMail reports
// an error and does not hand it out.
void QBIMAPProvider::updateMailModelWithSource(QBMailModel& mail, const QByteArray& source,
                                               const QBMailBox& folder) {
    mail.setAccountId(folder.accountId());
    mail.setBoxId(folder.uid());
    mail.setFolder(folder.path());
    auto message = vmime::make_shared<vmime::message>();
    message->parse(source.toStdString());
    updateMailHeader(mail, *message->getHeader(), false);

    vmime::messageParser parser(message);
    QString html;
    QString text;
    QList<QBMailAttachment> attachments;
    QList<QBMailAttachment> inlineAttachments;
    // The first HTML part that yields text becomes the HTML body. The plain body is the first text
    // found, from a plain part or from the plain version that the library attaches to an HTML
    // part.
    for (const auto& part : parser.getTextPartList()) {
        if (part->getType().getSubType() == vmime::mediaTypes::TEXT_HTML) {
            auto htmlPart = vmime::dynamicCast<const vmime::htmlTextPart>(part);
            // Later HTML parts are passed over together with their embedded objects, as those
            // belong to markup that is not shown.
            if (!html.isEmpty() || !htmlPart) {
                continue;
            }
            html = textIn(htmlPart->getText(), htmlPart->getCharset());
            if (text.isEmpty()) {
                text = textIn(htmlPart->getPlainText(), htmlPart->getCharset());
            }
            // Pictures the markup refers to by content id. They have no file name here and go
            // straight to the inline list, since the id is what finds them.
            for (size_t i = 0; i < htmlPart->getObjectCount(); ++i) {
                auto object = htmlPart->getObjectAt(i);
                inlineAttachments.append(partAttachment(mail, folder, QString(), object->getType(),
                                                        decoded(object->getData()),
                                                        utf8(object->getId())));
            }
        } else if (text.isEmpty()) {
            text = textIn(part->getText(), part->getCharset());
        }
    }
    for (const auto& part : parser.getAttachmentList()) {
        const QString name = utf8(part->getName().getConvertedText(kUtf8));
        const QString cid = part->getHeader() ? contentIdOf(*part->getHeader()) : QString();
        placeAttachment(
            partAttachment(mail, folder, name, part->getType(), decoded(part->getData()), cid),
            attachments, inlineAttachments);
    }
    mail.setMessageContentHtml(html);
    mail.setMessageContentString(text);
    mail.setAttachments(attachments);
    mail.setInlineAttachments(inlineAttachments);
    // As in updateAttachments, inline parts do not count.
    mail.setHasAttachment(!attachments.isEmpty());
}

// Loads the whole source of one message and parses it. The mail passed in is copied and supplies
// the UID and the values the source does not hold; the caller's own model is not touched.
void QBIMAPProvider::fetchFullMail(const QBMailModel& mail, const QBMailBox& folder,
                                   MailSuccess success, Failure failure) {
    auto session = imapSession();
    auto result = std::make_shared<QBMailModel>(mail);
    start(
        [session, folder, result] {
            if (!session) {
                return noSessionError();
            }
            QByteArray source;
            const QBError error = session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto box = store.getFolder(folderPath(connectionOf(store), folder.path()));
                    box->open(vmime::net::folder::MODE_READ_ONLY);
                    const auto uid = static_cast<unsigned long>(result->messageUid());
                    auto messages = box->getAndFetchMessages(vmime::net::messageSet::byUID(uid),
                                                             vmime::net::fetchAttributes::UID);
                    // A UID that no longer exists is no error for the server, which just returns
                    // nothing. Throwing turns it into the error of run, so the code below need not
                    // ask again.
                    if (messages.empty()) {
                        throw vmime::exceptions::message_not_found();
                    }
                    std::string data;
                    vmime::utility::outputStreamStringAdapter stream(data);
                    // Peek: reading the source does not mark the mail read.
                    messages.front()->extract(stream, nullptr, 0, static_cast<size_t>(-1), true);
                    source = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
                    box->close(false);
                });
            });
            if (!error.isNull()) {
                return error;
            }
            // Parsed after run has returned, so the connection is already closed while a large
            // mail is taken apart, and a parse failure is told from a network one.
            try {
                updateMailModelWithSource(*result, source, folder);
            } catch (const std::exception&) {
                return parseError();
            }
            return QBError();
        },
        handOver(success, result), std::move(failure));
}

void QBIMAPProvider::getFullMailFolder(const QBMailBox& folder, quint64 uid, MailSuccess success,
                                       Failure failure) {
    // A blank mail with just the UID is enough: the account, box and path are filled in from the
    // folder.
    QBMailModel mail;
    mail.setMessageUid(static_cast<qint64>(uid));
    fetchFullMail(mail, folder, std::move(success), std::move(failure));
}

// Content

namespace {

// A part's place in the body structure, as IMAP numbers it ("2", "1.2").
bool isSectionId(const QString& partId) {
    // Accepts up to 64 numbers of one to nine digits, separated by dots and without leading zeros:
    // "2" and "1.2" pass, "0", "1." and "1.02" do not.
    static const QRegularExpression section(
        QStringLiteral("^[1-9][0-9]{0,8}(\\.[1-9][0-9]{0,8}){0,63}$"));
    return section.match(partId).hasMatch();
}

// Searches depth first. The result points into the tree passed in, so that tree must be kept while
// it is used.
const Part* findPart(const Part& part, const QString& partId) {
    if (part.partId == partId) {
        return &part;
    }
    for (const Part& child : part.children) {
        if (const Part* found = findPart(child, partId)) {
            return found;
        }
    }
    return nullptr;
}

bool canShow(const Part& part) {
    // A container can be shown if something at any depth below it can. The recursion goes through
    // any_of, which stops at the first such child.
    return isBodyText(part) ||
           (part.isMultipart() && std::any_of(part.children.begin(), part.children.end(), canShow));
}

// The parts that make the body a reader sees: of alternatives the last one that can be shown
// (the richest), of any other multipart every part in order.
void collectBodyParts(const Part& part, QList<const Part*>& parts) {
    if (!part.isMultipart()) {
        if (isBodyText(part)) {
            parts.append(&part);
        }
        return;
    }
    // Example: alternatives of plain text "1" and a related group "2" that holds HTML "2.1" and a
    // picture "2.2". The search from the back finds the group, since it contains HTML, and the
    // call below picks "2.1"; the plain text is not shown a second time.
    if (part.subtype == "alternative") {
        const auto shown = std::find_if(part.children.rbegin(), part.children.rend(), canShow);
        // If none of the alternatives can be shown, nothing is added, and a mail made of such
        // parts alone ends up as "No Content".
        if (shown != part.children.rend()) {
            collectBodyParts(*shown, parts);
        }
        return;
    }
    for (const Part& child : part.children) {
        collectBodyParts(child, parts);
    }
}

// Content decoded with a transfer encoding code (QBMailAttachment::partEncode()); codes that
// change nothing, and unknown ones, leave it as it is.
std::string decodedWith(const std::string& data, qint64 partEncode) {
    // The names are those the library registers its decoders under. Only these two encodings
    // change the bytes; 7bit, 8bit and binary content is already what it stands for.
    const char* name = partEncode == QBMailAttachment::kPartEncodeBase64 ? "base64"
                       : partEncode == QBMailAttachment::kPartEncodeQuotedPrintable
                           ? "quoted-printable"
                           : nullptr;
    if (!name) {
        return data;
    }
    auto decoder = vmime::utility::encoder::encoderFactory::getInstance()->create(name);
    std::string result;
    vmime::utility::inputStreamStringAdapter in(data);
    vmime::utility::outputStreamStringAdapter out(result);
    decoder->decode(in, out);
    return result;
}

// Sends the literal of a fetched body section to a stream, reporting its progress.
class SectionLiterals final : public imap::IMAPParser::literalHandler {
public:
    // Keeps references, so the stream and the listener must live until the command has been
    // answered. The listener may be null.
    SectionLiterals(vmime::utility::outputStream& out, vmime::utility::progressListener* progress)
        : m_out(out), m_progress(progress) {}

    target* targetFor(const imap::IMAPParser::component& component, const int data) override {
        // Null tells the parser to keep a literal in memory as usual. That is right for anything
        // but the wanted section, such as a string the server chose to send as a literal.
        if (data != imap::IMAPParser::msg_att_item::BODY_SECTION ||
            !dynamic_cast<const imap::IMAPParser::msg_att_item*>(&component)) {
            return nullptr;
        }
        // The parser takes the target and deletes it.
        return new targetStream(m_progress, m_out);
    }

private:
    vmime::utility::outputStream& m_out;
    vmime::utility::progressListener* m_progress;
};

// Streams one body section of a message, still transfer-encoded, to out. False when the server
// sent no such section (the message is gone). The folder must be selected on the connection.
bool fetchSection(imap::IMAPConnection& connection, quint64 uid, const QString& partId,
                  vmime::utility::outputStream& out, vmime::utility::progressListener* progress) {
    // The caller must pass a section number it knows to be well formed, because it goes into the
    // command as it is.
    SectionLiterals literals(out, progress);
    // For UID 42 and part 1.2 this is UID FETCH 42 (UID BODY.PEEK[1.2]). PEEK keeps the server
    // from setting the seen flag, so loading content does not mark the mail read.
    auto response = command(
        connection, "FETCH",
        "UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[" + partId.toStdString() + "])",
        &literals);
    // By now the content has gone to the stream. The loop only finds out whether a section came at
    // all, which tells an empty part from a missing one.
    for (const auto* attributes : fetchedMessages(*response)) {
        for (const auto* item : attributes->items()) {
            if (item->type() == imap::IMAPParser::msg_att_item::BODY_SECTION) {
                return true;
            }
        }
    }
    return false;
}

// Plain text shown as HTML: escaped, its lines and spaces kept.
QString plainTextHtml(const QString& text) {
    QString lines = text;
    // With pre-wrap a lone line feed already makes the line break, so the carriage returns are
    // taken out.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>")
        .arg(lines.toHtmlEscaped());
}

// For requests the server answered without an error but also without the part, which run cannot
// know about.
QBError notFoundError() {
    return QBMailError::make(QBMailError::kNotFound,
                             QStringLiteral("The server has no such message or part"));
}

}  // namespace

std::shared_ptr<const QBIMAPProvider::MessageStructure> QBIMAPProvider::cachedMessage(
    const QString& folder, quint64 uid) const {
    std::lock_guard lock(m_cacheMutex);
    // The cache owns the entry and may delete it on the next insert, so the shared pointer is
    // copied while the lock is held. A caller can go on using the structure after it has been
    // evicted. Looking it up also marks it as recently used.
    const auto* entry = m_imapMsgDictionary.object({folder, uid});
    return entry ? *entry : nullptr;
}

void QBIMAPProvider::cacheMessage(const QString& folder, quint64 uid,
                                  std::shared_ptr<const MessageStructure> structure) {
    std::lock_guard lock(m_cacheMutex);
    // The cache takes ownership of the new object. No cost is given, so each entry counts as 1 and
    // the capacity is a number of messages. An existing entry for the same folder and UID is
    // replaced.
    m_imapMsgDictionary.insert({folder, uid},
                               new std::shared_ptr<const MessageStructure>(std::move(structure)));
}

// A mere question: unlike cachedMessage it does not make the entry count as recently used.
bool QBIMAPProvider::isMessageCached(const QString& folder, quint64 uid) const {
    std::lock_guard lock(m_cacheMutex);
    return m_imapMsgDictionary.contains({folder, uid});
}

int QBIMAPProvider::cachedMessageCount() const {
    std::lock_guard lock(m_cacheMutex);
    return static_cast<int>(m_imapMsgDictionary.size());
}

void QBIMAPProvider::setMessageCacheCapacity(int capacity) {
    std::lock_guard lock(m_cacheMutex);
    // At least 1, because QCache deletes at once what exceeds its capacity. With 0
    // updateMailContent could never find the structure its own refetch had just stored. Lowering
    // the capacity evicts entries right away.
    m_imapMsgDictionary.setMaxCost(std::max(capacity, 1));
}

// Takes one of two ways to updateMailHtmlContent: directly with a cached structure, or after a
// refetch that stores the structure and refreshes the headers and attachments. The second costs an
// extra connection.
void QBIMAPProvider::updateMailContent(const QBMailModel& mail, const QBMailBox& folder,
                                       bool urgent, MailSuccess success, Failure failure) {
    const auto uid = static_cast<quint64>(mail.messageUid());
    // A pushed mail takes the refetch even if its structure is cached, so its headers and
    // attachments come from the server too.
    if (!mail.isPush()) {
        if (auto structure = cachedMessage(mail.folder(), uid)) {
            updateMailHtmlContent(mail, std::move(structure), urgent, std::move(success),
                                  std::move(failure));
            return;
        }
    }
    QBMailBox box = folder;
    // Without a folder the box is put together from the mail. All three values are needed, because
    // updateMail writes them back: left out, the account and box of the mail would be overwritten
    // with blanks.
    if (box.path().isEmpty()) {
        box = QBMailBox();
        box.setPath(mail.folder());
        box.setAccountId(mail.accountId());
        box.setUid(mail.boxId());
    }
    // The completion gets a failure of its own: the refetch takes the other by value.
    Failure renderFailure = failure;
    // This class's own refetch: a subclass that wraps each operation (to refresh a token, say)
    // has already wrapped this one.
    QBIMAPProvider::updateMails(
        {mail}, box, kRequestContent,
        [this, uid, urgent, success, renderFailure](const QList<QBMailModel>& mails) {
            // There is always a first mail here: updateMails succeeds only with as many mails as
            // it was given, and it was given one.
            const QBMailModel& fetched = mails.first();
            // Relies on kRequestContent being no lower than kRequestHeaders, as fetch stores
            // structures from that level on.
            auto structure = cachedMessage(fetched.folder(), uid);
            if (!structure) {
                // Pushed out of the cache by other fetches in the meantime.
                if (renderFailure) {
                    renderFailure(parseError());
                }
                return;
            }
            updateMailHtmlContent(fetched, std::move(structure), urgent, success, renderFailure);
        },
        std::move(failure));
}

// Loads the body parts one after another over a single connection and joins them into one HTML
// text, from which the plain text is then made. The mail is copied; attachments are left as they
// are.
void QBIMAPProvider::updateMailHtmlContent(const QBMailModel& mail,
                                           std::shared_ptr<const MessageStructure> structure,
                                           bool urgent, MailSuccess success, Failure failure) {
    auto session = imapSession();
    auto result = std::make_shared<QBMailModel>(mail);
    start(
        [session, structure = std::move(structure), result] {
            if (!session) {
                return noSessionError();
            }
            // The pointers lead into structure, which the work function holds for as long as it
            // runs.
            QList<const Part*> parts;
            collectBodyParts(structure->body, parts);
            const auto uid = static_cast<quint64>(result->messageUid());
            QString html;
            bool missing = false;
            const QBError error = session->run([&] {
                // Nothing to show means nothing to load, so no connection is made. The text stays
                // empty and the placeholder below takes over.
                if (parts.isEmpty()) {
                    return;
                }
                withStore(*session, [&](vmime::net::store& store) {
                    auto& connection = connectionOf(store);
                    examine(connection, result->folder());
                    for (const Part* part : parts) {
                        std::string raw;
                        vmime::utility::outputStreamStringAdapter out(raw);
                        // One missing section ends the loading, and the mail fails as a whole; a
                        // body with a gap is not handed out as complete.
                        if (!fetchSection(connection, uid, part->partId, out, nullptr)) {
                            missing = true;
                            return;
                        }
                        // Two steps in a fixed order: first the transfer encoding is undone, which
                        // gives the bytes of the part's charset, then these are converted. UTF-8
                        // as the default also covers plain ASCII, the MIME default.
                        const QString text = textIn(
                            decodedWith(raw, partEncodeOf(part->encoding)),
                            vmime::charset(part->charset.isEmpty() ? vmime::charsets::UTF_8
                                                                   : part->charset.toStdString()));
                        // Plain parts are turned into HTML before they are appended, so parts of
                        // both kinds can stand in one document in their original order.
                        html += part->subtype == "html" ? text : plainTextHtml(text);
                    }
                });
            });
            // Asked before missing, since an exception can end the loop with that flag still
            // unset.
            if (!error.isNull()) {
                return error;
            }
            if (missing) {
                return notFoundError();
            }
            // An empty body is stored as empty HTML. The placeholder goes into the plain text
            // only, which is simplified to single blanks and so has no line breaks.
            result->setMessageContentHtml(html);
            // Stored as text only: the sender's markup is parsed here, never run.
            const QString text = QBHtmlText::flattened(html).simplified();
            result->setMessageContentString(
                text.isEmpty()
                    ? QBLocalizedFromTable(QStringLiteral("No Content"), QBMailBox::kStringTable)
                    : text);
            return QBError();
        },
        handOver(success, result), std::move(failure), urgent);
}

// Loads one part of a message and hands out its decoded bytes. The whole content is held in
// memory, first encoded and then decoded. It is started as urgent, so it goes ahead of ordinary
// work still in the queue.
void QBIMAPProvider::getAttachmentData(const QBMailAttachment& attachment, Progress progress,
                                       DataSuccess success, Failure failure) {
    auto session = imapSession();
    const QString folder = attachment.partFolder();
    const QString partId = attachment.partId();
    const qint64 partEncode = attachment.partEncode();
    // UIDs start at 1, so 0 can stand for "no message". A negative value also becomes 0; cast
    // directly it would turn into a huge UID.
    const quint64 uid = attachment.mailUid() > 0 ? static_cast<quint64>(attachment.mailUid()) : 0;
    // Looked up before the work starts. The shared pointer keeps the structure even if it is
    // evicted while the work waits.
    auto cached = cachedMessage(folder, uid);
    auto data = std::make_shared<QByteArray>();
    start(
        [session, folder, partId, partEncode, uid, cached, progress = std::move(progress), data] {
            if (!session) {
                return noSessionError();
            }
            // The part id goes into the command: only a section number may.
            if (folder.isEmpty() || uid == 0 || !isSectionId(partId)) {
                return QBMailError::make(QBMailError::kInvalidArgument,
                                         QStringLiteral("Not a part of a message on the server"));
            }
            std::string raw;
            bool missing = false;
            const QBError error = session->run([&] {
                withStore(*session, [&](vmime::net::store& store) {
                    auto& connection = connectionOf(store);
                    examine(connection, folder);
                    auto structure = cached;
                    // Without a cached structure it is fetched here for this one check. It is not
                    // put into the cache.
                    if (!structure) {
                        structure = fetchStructures(connection, "UID FETCH " + std::to_string(uid))
                                        .value(uid);
                    }
                    // A section the message does not have would come back empty, not refused.
                    if (!structure || !findPart(structure->body, partId)) {
                        missing = true;
                        return;
                    }
                    vmime::utility::outputStreamStringAdapter out(raw);
                    // Counts the bytes as they arrive, still encoded: in base64 that is 4 for
                    // every 3 of content, so the total is larger than the size of the attachment.
                    ProgressReporter reporter(progress);
                    missing = !fetchSection(connection, uid, partId, out, &reporter);
                });
            });
            // The connection error goes first: if run failed early, missing is still false and raw
            // may hold part of the content.
            if (!error.isNull()) {
                return error;
            }
            if (missing) {
                return notFoundError();
            }
            try {
                // Decoded outside run, after the connection is closed, so an exception here means
                // damaged content and is reported as a parse error.
                const std::string content = decodedWith(raw, partEncode);
                *data = QByteArray(content.data(), static_cast<qsizetype>(content.size()));
            } catch (const std::exception&) {
                return parseError();
            }
            return QBError();
        },
        handOver(success, data), std::move(failure), true);
}
