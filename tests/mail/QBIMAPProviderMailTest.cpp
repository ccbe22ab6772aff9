/*
 * Runs the IMAP provider against a Dovecot server started for each fixture test, with an SMTP test
 * server for sending. Operations answer through callbacks, so a test hands over those of a Result
 * or Outcome, waits for the first call, then reads value, error and call count. Mail is mostly
 * seeded through the server, so the provider's answers are checked against content it did not
 * write. The shared deployment settings carry the server's CA file; they are set before the
 * provider is made and reset afterwards. Folder typing, search expressions and signature
 * replacement are checked without a server.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <mutex>

#include "QBMailTestSupport.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLocalization.h"
#include "mail/QBIMAPProvider.h"
#include "support/QBDovecotServer.h"
#include "support/QBSmtpTestServer.h"
#include "support/QBTestSupport.h"

using namespace QBMailTest;

namespace {

// Collects the value a successful operation hands over.
template <typename T>
class Result {
public:
    // The callback captures this, so the Result has to stay in place until the operation has
    // answered. Callers keep it as a local and wait before reading it.
    std::function<void(const T&)> success() {
        return [this](const T& value) {
            // Callbacks may arrive on another thread than the test's, so all members are read and
            // written under the mutex.
            std::lock_guard lock(m_mutex);
            m_value = value;
            // Counts calls instead of setting a flag, so a test can also notice an operation that
            // answers twice.
            ++m_calls;
        };
    }
    // Shares the counter with success(), so wait() ends on either answer and calls() covers both
    // together.
    QBMailProviderProtocol::Failure failure() {
        return [this](const QBError& error) {
            std::lock_guard lock(m_mutex);
            m_error = error;
            ++m_calls;
        };
    }
    bool wait() {
        // True as soon as one callback has run, false if none has within 40 seconds. It does not
        // tell success from failure; look at error() for that.
        return QBTest::waitUntil(
            [this] {
                // Taken anew on each poll and released between polls, so that a callback can get
                // in.
                std::lock_guard lock(m_mutex);
                return m_calls > 0;
            },
            std::chrono::seconds(40));
    }
    // Returns a copy made under the lock, so the caller's value cannot change through a later
    // callback.
    T value() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    QBError error() const {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Mutable because the const getters have to lock it.
    mutable std::mutex m_mutex;
    // Value-initialised: after a failure value() gives an empty list, an empty byte array or a
    // default mail.
    T m_value{};
    QBError m_error;
    int m_calls = 0;
};

// GoogleTest makes a new fixture object for each test, so every test has its own server, empty
// folders and a provider with nothing cached.
class QBIMAPProviderMailTest : public ::testing::Test {
protected:
    // The order matters: the port is asked for once the server runs, and the CA file is in the
    // shared settings before the provider is created.
    void SetUp() override {
        m_dovecot.addUser(kUser, kPassword);
        QString error;
        ASSERT_TRUE(m_dovecot.start(&error)) << error.toStdString();
        setDeployment({});
        m_provider = std::make_unique<QBIMAPProvider>(
            makeAccount(m_dovecot.host(), m_dovecot.imapsPort(), 2));
    }
    void TearDown() override {
        // The provider goes first, while the server is still there and before the shared settings
        // are replaced.
        m_provider.reset();
        // The shared deployment outlives the test, so default settings are put back for whatever
        // runs next.
        QBDeployment::setShared(QBDeployment());
    }

    // Takes the settings by value to add the server's CA file. A test can then replace the
    // settings without losing it.
    void setDeployment(QJsonObject values) {
        values.insert(QStringLiteral("caFile"), m_dovecot.caFile());
        QBDeployment::setShared(QBDeployment(values));
    }

    // The account id 7 and folder uid 3 are arbitrary marks. Fetched mails must carry them as
    // accountId and boxId, which later checks rely on.
    QBMailBox box(const QString& path) {
        QBMailBox folder;
        folder.setPath(path);
        folder.setAccountId(7);
        folder.setUid(3);
        return folder;
    }

    // Fetches by message number, counted from 1 with both ends included. EXPECT is used because
    // ASSERT cannot be used in a function that returns a value; on failure the list is empty.
    QList<QBMailModel> fetchByNumbers(const QString& path, int kind, quint64 first, quint64 last) {
        Result<QList<QBMailModel>> result;
        m_provider->getMailsByNumbersInFolder(box(path), kind, first, last, result.success(),
                                              result.failure());
        EXPECT_TRUE(result.wait());
        EXPECT_TRUE(result.error().isNull()) << result.error().description().toStdString();
        return result.value();
    }

    // Asks the server for the folder's state again on each call, so tests use it to see what an
    // operation really changed.
    QBMailBoxInfo folderInfo(const QString& path) {
        Result<QBMailBoxInfo> result;
        m_provider->getFolderInfo(path, result.success(), result.failure());
        EXPECT_TRUE(result.wait());
        EXPECT_TRUE(result.error().isNull()) << result.error().description().toStdString();
        return result.value();
    }

    static void expectOk(const QBError& error) {
        EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    }

    // Runs one operation that answers without a value and returns its error, which is null on
    // success. It also checks that there was a single answer, so callers need not.
    QBError await(const std::function<void(Outcome&)>& operation) {
        Outcome outcome;
        operation(outcome);
        EXPECT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.calls(), 1);
        return outcome.error();
    }

    // Three messages in INBOX: UIDs 1 to 3, the second one read.
    void addThreeMessages() {
        // The two extra headers are what the fetch tests read back as customMarkId and xPriority.
        ASSERT_TRUE(m_dovecot.addMessage(
            kUser, QStringLiteral("INBOX"),
            message(QStringLiteral("First"), QStringLiteral("Bob <bob@example.test>"),
                    "QBSYNC: mark-1\r\nX-Priority: 1 (Highest)\r\n")));
        // The final true adds this message as already read; the other two stay unread.
        ASSERT_TRUE(m_dovecot.addMessage(
            kUser, QStringLiteral("INBOX"),
            message(QStringLiteral("Second"), QStringLiteral("carol@example.test"),
                    "Cc: Dave <dave@example.test>\r\n"),
            true));
        ASSERT_TRUE(
            m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), message(QStringLiteral("Third"))));
    }

    // Declared before the provider and so destroyed after it; the server outlives the connections
    // made to it.
    QBDovecotServer m_dovecot;
    std::unique_ptr<QBIMAPProvider> m_provider;
};

TEST_F(QBIMAPProviderMailTest, ListsFoldersWithTheirTypes) {
    Result<QList<QBMailBox>> result;
    m_provider->getAllFolders(result.success(), result.failure());
    ASSERT_TRUE(result.wait());
    ASSERT_TRUE(result.error().isNull()) << result.error().description().toStdString();
    // Keyed by path, so the comparison does not depend on the order in which the folders are
    // listed.
    QMap<QString, qint64> types;
    for (const QBMailBox& folder : result.value()) {
        types.insert(folder.path(), folder.type());
    }
    // Types come from a folder flag or from the name. "Sent" holds the sent type, so "Sent Items"
    // is an ordinary folder. The entry with a null path and the pending folder complete the list
    // as starred and pending mail.
    const QMap<QString, qint64> expected = {
        {QStringLiteral("INBOX"), QBMailBoxType::Inbox},
        {QStringLiteral("Sent"), QBMailBoxType::Sent},
        {QStringLiteral("Drafts"), QBMailBoxType::Drafts},
        {QStringLiteral("Junk"), QBMailBoxType::Spam},
        {QStringLiteral("Archive"), QBMailBoxType::Other},
        {QStringLiteral("Deleted Messages"), QBMailBoxType::Trash},
        {QStringLiteral("Sent Items"), QBMailBoxType::Other},
        {QStringLiteral("Projects"), QBMailBoxType::Other},
        {QString(), QBMailBoxType::Star},
        {QBIMAPProvider::kPendingFolder, QBMailBoxType::Pending},
    };
    EXPECT_EQ(types, expected);
    // The map loses the order, so the pending folder's place at the end is checked separately.
    EXPECT_EQ(result.value().last().path(), QBIMAPProvider::kPendingFolder);
    for (const QBMailBox& folder : result.value()) {
        if (folder.path() == QStringLiteral("Sent")) {
            EXPECT_TRUE(folder.haveIMAPfolderFlag());
            // The sent folder was recognised by the server's flag, and the flag itself is kept in
            // the mailbox.
            EXPECT_TRUE(folder.flags() & QBIMAPProvider::kFolderSent);
            EXPECT_EQ(folder.delimiter(), '/');
        }
        if (folder.path() == QStringLiteral("Deleted Messages")) {
            // This one got its trash type from its name alone, so it must not claim to have been
            // flagged.
            EXPECT_FALSE(folder.haveIMAPfolderFlag());
            EXPECT_EQ(folder.storedName(), QStringLiteral("Deleted Messages"));
        }
    }
}

// Checks which clue decides a folder's type: flags first, then the path or display name.
TEST(QBIMAPProviderFolderTest, TypeByFlagOrName) {
    struct Case {
        qint64 flags;
        const char* path;
        const char* name;
        qint64 type;
        bool haveFlag;
    };
    // Sent wins over junk, and junk over flagged. A type flag also beats the name: a flagged
    // folder called "Sent" is the starred one. Names are matched exactly, so "SENT" is an ordinary
    // folder, and kFolderHasChildren says nothing about the type.
    const Case cases[] = {
        {QBIMAPProvider::kFolderInbox, "Anything", "Anything", QBMailBoxType::Inbox, true},
        {QBIMAPProvider::kFolderSent | QBIMAPProvider::kFolderJunk, "X", "X", QBMailBoxType::Sent,
         true},
        {QBIMAPProvider::kFolderJunk | QBIMAPProvider::kFolderFlagged, "X", "X",
         QBMailBoxType::Spam, true},
        {QBIMAPProvider::kFolderFlagged, "Sent", "Sent", QBMailBoxType::Star, true},
        {QBIMAPProvider::kFolderArchive, "Trash", "Trash", QBMailBoxType::Other, true},
        {0, "INBOX", "INBOX", QBMailBoxType::Inbox, false},
        {0, "INBOX.Sent", "Sent", QBMailBoxType::Sent, false},
        {0, "Outbox", "Outbox", QBMailBoxType::Sent, false},
        {0, "whatever", "已发送", QBMailBoxType::Sent, false},
        {0, "Drafts", "Drafts", QBMailBoxType::Drafts, false},
        {0, "junk", "junk", QBMailBoxType::Spam, false},
        {0, "Deleted Items", "Deleted Items", QBMailBoxType::Trash, false},
        {0, "SENT", "SENT", QBMailBoxType::Other, false},
        {QBIMAPProvider::kFolderHasChildren, "Projects", "Projects", QBMailBoxType::Other, false},
    };
    for (const Case& c : cases) {
        // Starts with the opposite of the expected value, so a call that leaves the output
        // untouched fails.
        bool haveFlag = !c.haveFlag;
        EXPECT_EQ(QBIMAPProvider::folderType(c.flags, QString::fromUtf8(c.path),
                                             QString::fromUtf8(c.name), &haveFlag),
                  c.type)
            << c.path;
        EXPECT_EQ(haveFlag, c.haveFlag) << c.path;
    }
    // Mailbox names arrive in IMAP's modified UTF-7. Just the last level is decoded and returned;
    // the parent "A/" is dropped.
    EXPECT_EQ(QBIMAPProvider::decodedName(QStringLiteral("A/&UXZO1mWHTvZZOQ-"), '/'),
              QStringLiteral("其他文件夹"));
    // The delimiter is passed in because servers differ: here "." separates the levels.
    EXPECT_EQ(QBIMAPProvider::decodedName(QStringLiteral("INBOX.Sent"), '.'),
              QStringLiteral("Sent"));
}

// folderList() settles which folder keeps a type when several claim it, and drops one folder by
// its name.
TEST(QBIMAPProviderFolderTest, OneFolderPerTypeAndNoIgnoredFolder) {
    // Sets only what folderList() is given to decide on: path, type and whether a flag gave the
    // type.
    const auto folder = [](const char* path, qint64 type, bool flagged) {
        QBMailBox box;
        box.setPath(QString::fromUtf8(path));
        box.setType(type);
        box.setHaveIMAPfolderFlag(flagged);
        return box;
    };
    // Of two flagged Sent folders the second keeps the type; an unflagged later one loses it.
    const QList<QBMailBox> list = QBIMAPProvider::folderList({
        folder("Sent A", QBMailBoxType::Sent, true),
        folder("Sent B", QBMailBoxType::Sent, true),
        folder("Trash", QBMailBoxType::Trash, true),
        folder("Deleted Items", QBMailBoxType::Trash, false),
        folder("&UXZO1mWHTvZZOQ-", QBMailBoxType::Other, false),
    });
    // Five folders go in and four come out. The last one is dropped; its name decodes to the one
    // checked in the test before.
    ASSERT_EQ(list.size(), 4);
    // "Sent A" gives up its type to "Sent B", since a later flagged folder takes over from an
    // earlier flagged one.
    EXPECT_EQ(list[0].type(), QBMailBoxType::Other);
    EXPECT_EQ(list[1].type(), QBMailBoxType::Sent);
    EXPECT_EQ(list[2].type(), QBMailBoxType::Trash);
    // "Deleted Items" had its type from the name, so it yields to the flagged "Trash" before it.
    EXPECT_EQ(list[3].type(), QBMailBoxType::Other);
    // An empty list stays empty, so the starred and pending entries are not added at this step.
    EXPECT_TRUE(QBIMAPProvider::folderList({}).isEmpty());
}

TEST_F(QBIMAPProviderMailTest, FolderStatus) {
    addThreeMessages();
    const QBMailBoxInfo info = folderInfo(QStringLiteral("INBOX"));
    EXPECT_EQ(info.messageCount(), 3u);
    // UIDs 1 to 3 are taken, so the next one the server will give is 4.
    EXPECT_EQ(info.uidNext(), 4u);
    // The server chooses this value, so it can be checked for presence but not for a fixed number.
    EXPECT_NE(info.uidValidity(), 0u);
    EXPECT_GT(info.highestModSeqValue(), 0u);
    Result<QBMailBoxInfo> missing;
    m_provider->getFolderInfo(QStringLiteral("No such folder"), missing.success(),
                              missing.failure());
    ASSERT_TRUE(missing.wait());
    EXPECT_EQ(missing.error().domain(), QBError::kMailDomain);
    // A folder that does not exist is reported once through the failure callback, under the mail
    // error domain.
    EXPECT_EQ(missing.calls(), 1);
}

// Message numbers rise with age, newest last, but the result is turned round: index 0 is message 3
// and index 2 is message 1.
TEST_F(QBIMAPProviderMailTest, FetchesByNumbersNewestFirstWithExtraHeaders) {
    addThreeMessages();
    const QList<QBMailModel> mails =
        fetchByNumbers(QStringLiteral("INBOX"), QBMailProviderProtocol::kRequestHeaders, 1, 3);
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(mails[0].subject(), QStringLiteral("Third"));
    EXPECT_EQ(mails[2].subject(), QStringLiteral("First"));
    EXPECT_EQ(mails[2].messageUid(), 1);
    // Read from the QBSYNC header that addThreeMessages() gave the first message.
    EXPECT_EQ(mails[2].customMarkId(), QStringLiteral("mark-1"));
    // The header says "1 (Highest)"; the number in front is kept and the words are ignored.
    EXPECT_EQ(mails[2].xPriority(), 1);
    EXPECT_EQ(mails[2].from().email(), kUser);
    EXPECT_EQ(mails[2].from().name(), QStringLiteral("Alice"));
    ASSERT_EQ(mails[2].to().size(), 1);
    EXPECT_EQ(mails[2].to()[0].name(), QStringLiteral("Bob"));
    // Without a display name the address stands in for it.
    EXPECT_EQ(mails[1].to().value(0).name(), QStringLiteral("carol@example.test"));
    // The display name "Dave" is split off, leaving the bare address.
    EXPECT_EQ(mails[1].cc().value(0).email(), QStringLiteral("dave@example.test"));
    // Index 1 is the message that was added as read, index 0 one that was not.
    EXPECT_TRUE(mails[1].isRead());
    EXPECT_FALSE(mails[0].isRead());
    EXPECT_EQ(mails[2].folder(), QStringLiteral("INBOX"));
    // Account and folder ids are not known to the server. They are copied from the mailbox passed
    // in, 7 and 3.
    EXPECT_EQ(mails[2].accountId(), 7);
    EXPECT_EQ(mails[2].boxId(), 3);
    // The test message's id is the hex form of its subject: "First" gives 4669727374, followed by
    // the domain. The angle brackets are not part of the stored value.
    EXPECT_EQ(mails[2].messageId(), QByteArray("First").toHex() + "@example.test");
    EXPECT_EQ(mails[2].date(), QDateTime(QDate(2026, 12, 14), QTime(10, 0), QTimeZone::utc()));
    EXPECT_GT(mails[2].messageSize(), 0);

    // UIDs only: nothing else.
    const QList<QBMailModel> bare =
        fetchByNumbers(QStringLiteral("INBOX"), QBMailProviderProtocol::kRequestUids, 2, 3);
    // Numbers 2 and 3 give two mails, newest first, so UID 3 leads. Numbers and UIDs agree here
    // because nothing has been deleted.
    ASSERT_EQ(bare.size(), 2);
    EXPECT_EQ(bare[0].messageUid(), 3);
    // The subject is empty because this request kind does not ask for headers.
    EXPECT_TRUE(bare[0].subject().isEmpty());
}

// Fetching by UID follows the same newest-first order whatever order the UIDs are given in.
TEST_F(QBIMAPProviderMailTest, FetchesByUids) {
    addThreeMessages();
    Result<QList<QBMailModel>> result;
    m_provider->getMailsByUidsInFolder(box(QStringLiteral("INBOX")),
                                       QBMailProviderProtocol::kRequestHeaders, {1, 3},
                                       result.success(), result.failure());
    ASSERT_TRUE(result.wait());
    ASSERT_EQ(result.value().size(), 2);
    // Asked for 1 and 3, the provider returns 3 first.
    EXPECT_EQ(result.value()[0].messageUid(), 3);
    EXPECT_EQ(result.value()[1].customMarkId(), QStringLiteral("mark-1"));

    Result<QList<QBMailModel>> empty;
    m_provider->getMailsByUidsInFolder(box(QStringLiteral("INBOX")), 2, {}, empty.success(),
                                       empty.failure());
    ASSERT_TRUE(empty.wait());
    // No UIDs is a valid request with an empty answer. Storing flags or moving with an empty list
    // is refused instead.
    EXPECT_TRUE(empty.error().isNull());
    EXPECT_TRUE(empty.value().isEmpty());
}

// Refreshes mails the program already holds: server data is filled in, while the order and local
// record ids of the input remain.
TEST_F(QBIMAPProviderMailTest, UpdatesMailsPairedByUid) {
    addThreeMessages();
    QList<QBMailModel> mails;
    // Neither ascending nor descending, so pairing the answers by position would put at least one
    // subject on the wrong mail.
    for (qint64 uid : {1, 3, 2}) {
        QBMailModel mail;
        mail.setMessageUid(uid);
        // Local ids 101, 103 and 102 differ from the server UIDs, which shows up any mix-up of the
        // two.
        mail.setUid(100 + uid);
        mails.append(mail);
    }
    Result<QList<QBMailModel>> result;
    m_provider->updateMails(mails, box(QStringLiteral("INBOX")),
                            QBMailProviderProtocol::kRequestHeaders, result.success(),
                            result.failure());
    ASSERT_TRUE(result.wait());
    ASSERT_TRUE(result.error().isNull()) << result.error().description().toStdString();
    const QList<QBMailModel> updated = result.value();
    ASSERT_EQ(updated.size(), 3);
    // The result follows the input order 1, 3, 2 and not the newest-first order of a fetch.
    EXPECT_EQ(updated[0].subject(), QStringLiteral("First"));
    EXPECT_EQ(updated[1].subject(), QStringLiteral("Third"));
    EXPECT_EQ(updated[2].subject(), QStringLiteral("Second"));
    EXPECT_EQ(updated[2].uid(), 102);  // the local record stays the same

    // One of them is gone from the server: nothing is updated.
    mails[1].setMessageUid(42);
    Result<QList<QBMailModel>> missing;
    // UID 42 does not exist, so one of three requested mails cannot be paired. The operation then
    // fails as a whole, without handing back the other two.
    m_provider->updateMails(mails, box(QStringLiteral("INBOX")), 2, missing.success(),
                            missing.failure());
    ASSERT_TRUE(missing.wait());
    EXPECT_EQ(missing.calls(), 1);
    EXPECT_EQ(missing.error().code(), QBMailError::kParse);
    EXPECT_EQ(missing.error().text(), QStringLiteral("Parse mail error"));
}

// Changes flags on chosen mails and fetches again, so the checks see the server's state and not
// the local copies.
TEST_F(QBIMAPProviderMailTest, StoresFlags) {
    addThreeMessages();
    // Newest first: index 0 is UID 3, index 1 is UID 2 and index 2 is UID 1.
    QList<QBMailModel> mails = fetchByNumbers(QStringLiteral("INBOX"), 1, 1, 3);
    ASSERT_EQ(mails.size(), 3);
    // Stars UIDs 3 and 1 in one call; the unstarred one between them shows that no range is used.
    expectOk(await([&](Outcome& o) {
        m_provider->storeFlag(QBMailProviderProtocol::kFlagFlagged, {mails[0], mails[2]},
                              QBMailProviderProtocol::kStoreAdd, o.success(), o.failure());
    }));
    // UID 2 was added as read, so removing the flag makes a visible difference.
    expectOk(await([&](Outcome& o) {
        m_provider->storeFlag(QBMailProviderProtocol::kFlagSeen, {mails[1]},
                              QBMailProviderProtocol::kStoreRemove, o.success(), o.failure());
    }));
    mails = fetchByNumbers(QStringLiteral("INBOX"), 1, 1, 3);
    EXPECT_TRUE(mails[0].isStar());
    // The mail left out of the first call has no star, and the second call has changed nothing but
    // its read state.
    EXPECT_FALSE(mails[1].isStar());
    EXPECT_FALSE(mails[1].isRead());
    EXPECT_TRUE(mails[2].isStar());

    // Nothing to change is said, not kept silent.
    const QBError error = await([&](Outcome& o) {
        m_provider->storeFlag(QBMailProviderProtocol::kFlagSeen, {}, 0, o.success(), o.failure());
    });
    // An empty list is refused as an invalid argument, so the caller gets an answer instead of
    // waiting.
    EXPECT_EQ(error.code(), QBMailError::kInvalidArgument);
}

// Checks counts in both folders after each step, because a move has to remove the mail at one end
// and add it at the other.
TEST_F(QBIMAPProviderMailTest, MovesAndDeletes) {
    addThreeMessages();
    QList<QBMailModel> mails = fetchByNumbers(QStringLiteral("INBOX"), 0, 1, 3);
    ASSERT_EQ(mails.size(), 3);
    expectOk(await([&](Outcome& o) {
        m_provider->moveMails({mails[0]}, QStringLiteral("INBOX"), QStringLiteral("Archive"),
                              o.success(), o.failure());
    }));
    // INBOX goes from three to two and Archive from none to one.
    EXPECT_EQ(folderInfo(QStringLiteral("INBOX")).messageCount(), 2u);
    EXPECT_EQ(folderInfo(QStringLiteral("Archive")).messageCount(), 1u);

    // Within one folder: deleted, not copied.
    expectOk(await([&](Outcome& o) {
        m_provider->moveMails({mails[1]}, QStringLiteral("INBOX"), QStringLiteral("INBOX"),
                              o.success(), o.failure());
    }));
    // With source and target the same, the mail is removed: INBOX drops from two to one and
    // Archive stays at one.
    EXPECT_EQ(folderInfo(QStringLiteral("INBOX")).messageCount(), 1u);
    EXPECT_EQ(folderInfo(QStringLiteral("Archive")).messageCount(), 1u);

    const QBError error = await([&](Outcome& o) {
        m_provider->moveMails({}, QStringLiteral("INBOX"), QStringLiteral("Archive"), o.success(),
                              o.failure());
    });
    // As with flags, no mails to move is an error and not a silent success.
    EXPECT_EQ(error.code(), QBMailError::kInvalidArgument);
}

TEST_F(QBIMAPProviderMailTest, SearchesByKind) {
    addThreeMessages();
    // Returns the matching UIDs as a set, since the order of search results carries no meaning.
    const auto search = [&](int kind, const QString& text) {
        Outcome outcome;
        m_provider->searchMailsWithFolder(QStringLiteral("INBOX"), kind, text,
                                          outcome.uidsSuccess(), outcome.failure());
        EXPECT_TRUE(outcome.wait());
        EXPECT_TRUE(outcome.error().isNull()) << outcome.error().description().toStdString();
        return outcome.uids();
    };
    EXPECT_EQ(search(QBMailProviderProtocol::kSearchSubject, QStringLiteral("Second")),
              QSet<quint64>{2});
    EXPECT_EQ(search(QBMailProviderProtocol::kSearchAll, QStringLiteral("Third")),
              QSet<quint64>{3});
    // Cc counts for recipients, not for the general search.
    EXPECT_TRUE(
        search(QBMailProviderProtocol::kSearchAll, QStringLiteral("dave@example.test")).isEmpty());
    // The address stands in the second message's Cc, so the recipient search covers Cc as well as
    // To.
    EXPECT_EQ(search(QBMailProviderProtocol::kSearchRecipient, QStringLiteral("dave@example.test")),
              QSet<quint64>{2});
    // The sender's name is "Alice"; IMAP text search ignores case, so the lower-case word finds
    // all three messages.
    EXPECT_EQ(search(QBMailProviderProtocol::kSearchFrom, QStringLiteral("alice")),
              (QSet<quint64>{1, 2, 3}));
    // A quote in the text stays inside the quoted string.
    EXPECT_TRUE(
        search(QBMailProviderProtocol::kSearchSubject, QStringLiteral("a\" OR ALL \"")).isEmpty());
}

// Checks the search text itself, where a wrong structure is easier to see than in search results.
TEST(QBIMAPProviderSearchTest, Expressions) {
    // IMAP's OR comes first and takes exactly two keys, so four keys need three ORs. It reads as
    // ((TO or SUBJECT) or FROM) or BODY.
    EXPECT_EQ(QBIMAPProvider::searchExpression(0, QStringLiteral("x")),
              QByteArray("OR OR OR TO \"x\" SUBJECT \"x\" FROM \"x\" BODY \"x\""));
    EXPECT_EQ(QBIMAPProvider::searchExpression(2, QStringLiteral("a\"b\\")),
              QByteArray("OR CC \"a\\\"b\\\\\" TO \"a\\\"b\\\\\""));
    // A kind that is not known searches without a condition and matches every message.
    EXPECT_EQ(QBIMAPProvider::searchExpression(9, QStringLiteral("x")), QByteArray("ALL"));
}

// Appends through the provider, then fetches message 1 of the folder to see what the server
// stored.
TEST_F(QBIMAPProviderMailTest, AppendsMarkedRead) {
    expectOk(await([&](Outcome& o) {
        m_provider->appendMailWithData(message(QStringLiteral("Appended")), QStringLiteral("Sent"),
                                       true, o.success(), o.failure());
    }));
    const QList<QBMailModel> mails = fetchByNumbers(QStringLiteral("Sent"), 2, 1, 1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].subject(), QStringLiteral("Appended"));
    // The append asked for the read mark, so the stored mail is not shown as new.
    EXPECT_TRUE(mails[0].isRead());
}

// On the hosts listed in the settings, the provider leaves out the copy of a sent mail.
TEST_F(QBIMAPProviderMailTest, SentMailIsNotAppendedOnSkippedHosts) {
    // The entry is just a part of the host name, and that is enough to match. The provider already
    // exists, so the setting has to be read when a mail is appended.
    setDeployment(
        {{QBIMAPProvider::kSentAppendSkipHostsKey, QJsonArray{QStringLiteral("localh")}}});
    expectOk(await([&](Outcome& o) {
        // Skipping counts as success: the caller gets the normal answer, not an error.
        m_provider->appendMailWithData(message(QStringLiteral("Skipped")), QStringLiteral("Sent"),
                                       true, o.success(), o.failure());
    }));
    // A draft still goes to the server.
    expectOk(await([&](Outcome& o) {
        // The flag is false here, which marks a mail that must be stored whatever the host list
        // says.
        m_provider->appendMailWithData(message(QStringLiteral("Draft")), QStringLiteral("Drafts"),
                                       false, o.success(), o.failure());
    }));
    // Sent stays empty and Drafts holds one mail, so the skip applies to the first call alone.
    EXPECT_EQ(folderInfo(QStringLiteral("Sent")).messageCount(), 0u);
    EXPECT_EQ(folderInfo(QStringLiteral("Drafts")).messageCount(), 1u);
}

TEST_F(QBIMAPProviderMailTest, SendsThroughSmtp) {
    // Uses Dovecot's certificate and key, so the CA file already in the settings covers this
    // server too.
    QBSmtpTestServer smtp({.mode = QBSmtpTestServer::Mode::StartTls,
                           .userName = kUser,
                           .password = kPassword,
                           .certificateFile = m_dovecot.certificateFile(),
                           .keyFile = m_dovecot.keyFile()});
    QString error;
    ASSERT_TRUE(smtp.start(&error)) << error.toStdString();
    // The fixture's provider was made without this server's port, so sending needs a provider of
    // its own.
    QBIMAPProvider provider(makeAccount(smtp.host(), m_dovecot.imapsPort(), 2, smtp.port(), 1));
    // Progress may be reported from another thread than the one that reads it below.
    std::atomic<qint64> progressed{0};
    Outcome outcome;
    provider.sendEmailWithData(
        message(QStringLiteral("Sent by SMTP"), QStringLiteral("bob@example.test"),
                "Bcc: hidden@example.test\r\n"),
        outcome.success(), outcome.failure(), [&](qint64 done, qint64) { progressed = done; });
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.error().isNull()) << outcome.error().description().toStdString();
    ASSERT_TRUE(smtp.waitForMessages(1));
    const auto received = smtp.messages().first();
    EXPECT_EQ(received.from, kUser);
    // The recipients are taken from the message's own headers, To and Bcc together, and passed to
    // the server as the envelope.
    EXPECT_EQ(received.to, (QStringList{QStringLiteral("bob@example.test"),
                                        QStringLiteral("hidden@example.test")}));
    EXPECT_TRUE(received.data.contains("Subject: Sent by SMTP"));
    // The Bcc recipient gets the mail, but the header is removed from the data, so the other
    // recipients do not see the address.
    EXPECT_FALSE(received.data.contains("hidden@example.test"));
    EXPECT_GT(progressed.load(), 0);

    // A message without recipients is not sent.
    Outcome invalid;
    provider.sendEmailWithData("Subject: nobody\r\n\r\nx\r\n", invalid.success(),
                               invalid.failure());
    ASSERT_TRUE(invalid.wait());
    // No recipient can be found in the headers, so the message is refused before anything is sent.
    EXPECT_EQ(invalid.error().code(), QBMailError::kParse);
}

TEST_F(QBIMAPProviderMailTest, SendsClientIdentity) {
    // The identity is a free set of names and values from the settings; the server log must show
    // the same pairs.
    setDeployment({{QBIMAPProvider::kClientIdentityKey,
                    QJsonObject{{QStringLiteral("name"), QStringLiteral("Quillbox Test")},
                                {QStringLiteral("version"), QStringLiteral("1.2")}}}});
    // -1 means no answer yet, 0 that nothing was sent and 1 that the identity was sent. The start
    // value lets the wait tell "not yet" from "no".
    std::atomic<int> sent{-1};
    m_provider->sendClientIdentifyToServerIfNeeded([&](bool wasSent) { sent = wasSent ? 1 : 0; });
    ASSERT_TRUE(QBTest::waitUntil([&] { return sent.load() >= 0; }, std::chrono::seconds(40)));
    EXPECT_EQ(sent.load(), 1);
    // Waits for the log entry, because the log can be written a little after the client has its
    // answer.
    EXPECT_TRUE(m_dovecot.waitForLog(QStringLiteral("ID sent: name=Quillbox Test, version=1.2")))
        << m_dovecot.log().toStdString();
}

}  // namespace
namespace {

// UIDs the folder does not have are no error: the mails that exist come back.
TEST_F(QBIMAPProviderMailTest, UidsTheFolderLacksAreLeftOut) {
    addThreeMessages();
    Result<QList<QBMailModel>> result;
    // UID 1 exists and 42 does not. updateMails() fails on the same gap because it has to pair
    // every mail it was given.
    m_provider->getMailsByUidsInFolder(box(QStringLiteral("INBOX")), 2, {1, 42}, result.success(),
                                       result.failure());
    ASSERT_TRUE(result.wait());
    ASSERT_TRUE(result.error().isNull()) << result.error().description().toStdString();
    ASSERT_EQ(result.value().size(), 1);
    EXPECT_EQ(result.value().front().messageUid(), 1);
}

}  // namespace

namespace {

// Nested as mixed, related and alternative. The HTML part writes é as one ISO-8859-1 byte and the
// plain part as two UTF-8 bytes, so each part's own charset has to be used. The image has a
// content id and no file name; the PDF is an ordinary attachment.
const QByteArray kRichMessage =
    "From: Alice <alice@example.test>\r\n"
    "To: bob@example.test\r\n"
    "Subject: Rich\r\n"
    "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
    "Message-ID: <rich@example.test>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/related; boundary=\"related\"\r\n"
    "\r\n"
    "--related\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Plain caf\xc3\xa9\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=iso-8859-1\r\n"
    "\r\n"
    "<p>Caf\xe9 <img src=\"cid:logo@example.test\"></p>\r\n"
    "--alt--\r\n"
    "--related\r\n"
    "Content-Type: image/png\r\n"
    "Content-ID: <logo@example.test>\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "--related--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer--\r\n";

// Parses the complete source at once, so attachments already hold their data and need no further
// download.
TEST_F(QBIMAPProviderMailTest, FetchesAndParsesTheWholeMessage) {
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), kRichMessage));
    Result<QBMailModel> result;
    m_provider->getFullMailFolder(box(QStringLiteral("INBOX")), 1, result.success(),
                                  result.failure());
    ASSERT_TRUE(result.wait());
    ASSERT_TRUE(result.error().isNull()) << result.error().description().toStdString();
    const QBMailModel mail = result.value();
    EXPECT_EQ(mail.messageUid(), 1);
    EXPECT_EQ(mail.subject(), QStringLiteral("Rich"));
    EXPECT_EQ(mail.messageId(), QStringLiteral("rich@example.test"));
    // The single byte \xe9 has become a proper é, so the part was read in its declared charset.
    EXPECT_TRUE(mail.messageContentHtml().contains(QStringLiteral("<p>Café")))
        << mail.messageContentHtml().toStdString();
    // Trimmed because line breaks around the text do not matter here.
    EXPECT_EQ(mail.messageContentString().trimmed(), QStringLiteral("Plain café"));
    // The image is referred to by its content id and counts as inline, so the PDF is the one
    // attachment.
    ASSERT_EQ(mail.attachments().size(), 1);
    EXPECT_TRUE(mail.hasAttachment());
    EXPECT_EQ(mail.attachments()[0].name(), QStringLiteral("report.pdf"));
    EXPECT_EQ(mail.attachments()[0].fileExtension(), QStringLiteral("pdf"));
    EXPECT_EQ(mail.attachments()[0].data(), QByteArray("%PDF-1.4\n"));
    // The decoded length: "%PDF-1.4" has eight characters and the newline makes nine.
    EXPECT_EQ(mail.attachments()[0].size(), 9u);
    // Folder and mail UID are copied onto the attachment, which is how getAttachmentData() finds
    // its message without being given the mail.
    EXPECT_EQ(mail.attachments()[0].partFolder(), QStringLiteral("INBOX"));
    EXPECT_EQ(mail.attachments()[0].mailUid(), 1);
    ASSERT_EQ(mail.inlineAttachments().size(), 1);
    EXPECT_EQ(mail.inlineAttachments()[0].cid(), QStringLiteral("logo@example.test"));
    EXPECT_EQ(mail.inlineAttachments()[0].mimeType(), QStringLiteral("image/png"));
    // Reading the source leaves the mail unread.
    EXPECT_FALSE(fetchByNumbers(QStringLiteral("INBOX"), 1, 1, 1).value(0).isRead());

    Result<QBMailModel> missing;
    m_provider->getFullMailFolder(box(QStringLiteral("INBOX")), 9, missing.success(),
                                  missing.failure());
    ASSERT_TRUE(missing.wait());
    // UID 9 does not exist; the failure must come once, with no empty mail delivered as a success.
    EXPECT_EQ(missing.calls(), 1);
    EXPECT_EQ(missing.error().domain(), QBError::kMailDomain);
}

}  // namespace

// Replaces the default signature text with a link, wherever it occurs in the HTML.
TEST(QBIMAPProviderSignatureTest, DefaultSignaturesLinkToTheProductSite) {
    // This test has no fixture to reset the shared settings, so it keeps the current ones and puts
    // them back itself.
    const QBDeployment before = QBDeployment::shared();
    const QString link = QStringLiteral(
        "发自<a href=\"https://mail.example.test/?a=1&amp;b=&quot;2\" "
        "style=\"color:#4284d9;\">羽函</a>");
    // The address holds "&" and a quote on purpose. Inside the href they must become &amp; and
    // &quot;, or the quote would end the attribute early.
    QBDeployment::setShared(
        QBDeployment(QJsonObject{{QBIMAPProvider::kProductSiteKey,
                                  QStringLiteral("https://mail.example.test/?a=1&b=\"2")}}));
    // Every occurrence is replaced, also twice in one text. In the last case the signature in the
    // middle is found and the surplus characters on both sides stay.
    const struct {
        QString html;
        QString expected;
    } cases[] = {
        {QStringLiteral("<p>Hello</p>"), QStringLiteral("<p>Hello</p>")},
        {QString(), QString()},
        {QStringLiteral("<p>发自羽函</p>"), QStringLiteral("<p>") + link + QStringLiteral("</p>")},
        {QStringLiteral("发自羽函<br>发自羽函"), link + QStringLiteral("<br>") + link},
        // Only the whole signature is replaced; the product name alone stays as it is.
        {QStringLiteral("羽函 发自 羽函"), QStringLiteral("羽函 发自 羽函")},
        {QStringLiteral("发自发自羽函羽函"),
         QStringLiteral("发自") + link + QStringLiteral("羽函")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(QBIMAPProvider::replaceSignatureWithContentHTML(c.html), c.expected);
    }

    // Without a setting, the product's own site.
    QBDeployment::setShared(QBDeployment());
    EXPECT_TRUE(QBIMAPProvider::replaceSignatureWithContentHTML(QStringLiteral("发自羽函"))
                    .contains(QBIMAPProvider::kDefaultProductSite));
    // The checks before this do not leave the function on failure, so the settings are restored in
    // either case.
    QBDeployment::setShared(before);
}

namespace {

// Bytes of every value, so that only an exact decoding gives them back.
QByteArray binaryBytes(int size) {
    // The five-byte prefix counts towards the size, so binaryBytes(120) adds 115 bytes. A size
    // under five still gives the whole prefix.
    QByteArray bytes = "%PDF-";
    for (int i = 0; bytes.size() < size; ++i) {
        // Steps through the byte values: 11, 48, 85 and so on, wrapping to 14 at i = 7. As 37 is
        // odd, no value comes twice within 256 steps, so a shifted or missing byte shows.
        bytes += static_cast<char>((i * 37 + 11) % 256);
    }
    return bytes;
}

// Base64 in lines of 76 characters, as mail programs write it.
QByteArray base64Lines(const QByteArray& data) {
    // toBase64() gives one unbroken string; it is then cut into lines, each ended by CRLF, the
    // last one included.
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    // 120 bytes become 160 characters, written as lines of 76, 76 and 8. mid() returns what is
    // left for the short last line.
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        lines += encoded.mid(i, 76) + "\r\n";
    }
    return lines;
}

// A multiple of three encodes without padding, so the size can be worked out exactly from the
// encoded length: 160 characters times 3/4 is 120.
const QByteArray kPdf = binaryBytes(120);
// Swaps the five prefix bytes for five others, so the length stays at 45, again a multiple of
// three.
const QByteArray kPng = binaryBytes(45).replace(0, 5, "\x89PNG\r");
// Quoted-printable with a soft line break, an encoded "=" and UTF-8.
const QByteArray kNotesEncoded = "Line one =3D caf=C3=A9\r\nLine two is lo=\r\nng\r\n";
// The line break before the boundary belongs to the boundary.
const QByteArray kNotes = "Line one = caf\xc3\xa9\r\nLine two is long";

// A mixed message: alternatives of plain text and of related parts (HTML and an image with a
// content id), then a PDF, a calendar part without a name and a text file with an encoded name.
QByteArray partsMessage() {
    // Part numbers follow the nesting: 1 is the alternative with 1.1 plain text and 1.2 related,
    // which holds 1.2.1 HTML and 1.2.2 the image. The PDF is 2, the calendar 3 and the text file
    // 4. The tests below refer to parts by these numbers.
    return "From: Alice <alice@example.test>\r\n"
           "To: bob@example.test\r\n"
           "Subject: Plans\r\n"
           "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"mixed\"\r\n"
           "\r\n"
           "--mixed\r\n"
           "Content-Type: multipart/alternative; boundary=\"choice\"\r\n"
           "\r\n"
           "--choice\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "Plain caf\xc3\xa9\r\n"
           "--choice\r\n"
           "Content-Type: multipart/related; boundary=\"page\"\r\n"
           "\r\n"
           "--page\r\n"
           "Content-Type: text/html; charset=iso-8859-1\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "\r\n"
           "<p>Caf=E9 <b>menu</b> <img src=3D\"cid:logo@example.test\"></p>\r\n"
           "<blockquote>Earlier <a href=3D\"https://x.test/\">note</a></blockquote>\r\n"
           "--page\r\n"
           "Content-Type: image/png\r\n"
           "Content-ID: <logo@example.test>\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n" +
           base64Lines(kPng) +
           "--page--\r\n"
           "--choice--\r\n"
           "--mixed\r\n"
           "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n" +
           base64Lines(kPdf) +
           "--mixed\r\n"
           "Content-Type: text/calendar; charset=utf-8; method=REQUEST\r\n"
           "\r\n"
           "BEGIN:VCALENDAR\r\n"
           "END:VCALENDAR\r\n"
           "--mixed\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Disposition: attachment; filename=\"=?UTF-8?B?Tm90aXplbiDDvC50eHQ=?=\"\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "\r\n" +
           kNotesEncoded + "--mixed--\r\n";
}

// Adds helpers for attachments and bodies to the server fixture. These tests depend on the message
// structure that a header fetch leaves in the provider's cache, so it matters which provider made
// the fetch.
class QBIMAPProviderContentTest : public QBIMAPProviderMailTest {
protected:
    // Fetches one mail of INBOX by its UID, with its structure.
    QBMailModel fetchOne(quint64 uid, QBIMAPProvider& provider) {
        // The provider is a parameter so that a test can fetch with a second one whose cache is
        // still empty.
        Result<QList<QBMailModel>> result;
        provider.getMailsByUidsInFolder(box(QStringLiteral("INBOX")),
                                        QBMailProviderProtocol::kRequestHeaders, {uid},
                                        result.success(), result.failure());
        EXPECT_TRUE(result.wait());
        EXPECT_TRUE(result.error().isNull()) << result.error().description().toStdString();
        // Gives a default mail when the list is empty, so a failed fetch shows up in the caller's
        // checks and does not crash.
        return result.value().value(0);
    }

    struct Download {
        QByteArray data;
        QBError error;
        int calls = 0;
        // -1 in done and total means that no progress was ever reported.
        qint64 done = -1;
        qint64 total = -1;
    };

    // Downloads through the fixture's provider and gathers data, error, call count and the last
    // progress values in one record.
    Download download(const QBMailAttachment& attachment) {
        Result<QByteArray> result;
        // Progress does not pass through the Result, so it needs a lock of its own.
        std::mutex mutex;
        qint64 done = -1;
        qint64 total = -1;
        m_provider->getAttachmentData(
            attachment,
            [&](qint64 doneNow, qint64 totalNow) {
                std::lock_guard lock(mutex);
                done = doneNow;
                total = totalNow;
            },
            result.success(), result.failure());
        EXPECT_TRUE(result.wait());
        // Taken again because a progress callback may run on another thread while the values are
        // copied out.
        std::lock_guard lock(mutex);
        return {result.value(), result.error(), result.calls(), done, total};
    }

    // The caller owns the Result: its mutex makes it impossible to copy, and the callbacks point
    // to it. The same reference is returned so that value() can be chained.
    Result<QBMailModel>& content(Result<QBMailModel>& result, const QBMailModel& mail,
                                 const QBMailBox& folder) {
        m_provider->updateMailContent(mail, folder, true, result.success(), result.failure());
        EXPECT_TRUE(result.wait());
        EXPECT_EQ(result.calls(), 1);
        EXPECT_TRUE(result.error().isNull()) << result.error().description().toStdString();
        return result;
    }

    // The placeholder is looked up in the same string table as the mailbox texts, so the check
    // holds in any language.
    static QString noContent() {
        return QBLocalizedFromTable(QStringLiteral("No Content"), QBMailBox::kStringTable);
    }
};

// A header fetch also brings the message structure, from which the parts are listed without
// downloading them.
TEST_F(QBIMAPProviderContentTest, FetchedMailsListTheirParts) {
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), partsMessage()));
    const QList<QBMailModel> mails =
        fetchByNumbers(QStringLiteral("INBOX"), QBMailProviderProtocol::kRequestHeaders, 1, 1);
    ASSERT_EQ(mails.size(), 1);
    const QBMailModel& mail = mails[0];
    EXPECT_TRUE(mail.hasAttachment());
    // Listed newest first: the notes, the calendar, the PDF.
    ASSERT_EQ(mail.attachments().size(), 3);
    // Sizes are those of the server's structure. Quoted-printable text keeps its encoded size,
    // less the two bytes of the line break before the boundary. The calendar has 15 + 2 + 13 = 30
    // bytes. It has no file name, so the mail's subject gives "Plans.ics".
    const struct {
        const char* partId;
        QString name;
        const char* extension;
        const char* mimeType;
        quint64 size;
        qint64 encode;
    } expected[] = {
        {"4", QStringLiteral("Notizen ü.txt"), "txt", "text/plain",
         static_cast<quint64>(kNotesEncoded.size() - 2),
         QBMailAttachment::kPartEncodeQuotedPrintable},
        {"3", QStringLiteral("Plans.ics"), "ics", "text/calendar", 30,
         QBMailAttachment::kPartEncode7Bit},
        {"2", QStringLiteral("report.pdf"), "pdf", "application/pdf",
         static_cast<quint64>(kPdf.size()), QBMailAttachment::kPartEncodeBase64},
    };
    for (int i = 0; i < 3; ++i) {
        const QBMailAttachment& attachment = mail.attachments()[i];
        SCOPED_TRACE(expected[i].partId);
        EXPECT_EQ(attachment.partId(), QLatin1String(expected[i].partId));
        EXPECT_EQ(attachment.name(), expected[i].name);
        EXPECT_EQ(attachment.fileExtension(), QLatin1String(expected[i].extension));
        EXPECT_EQ(attachment.mimeType(), QLatin1String(expected[i].mimeType));
        EXPECT_EQ(attachment.size(), expected[i].size);
        EXPECT_EQ(attachment.partEncode(), expected[i].encode);
        // No content id, which separates these three from the inline image.
        EXPECT_TRUE(attachment.cid().isEmpty());
        EXPECT_EQ(attachment.mailUid(), 1);
        EXPECT_EQ(attachment.partFolder(), QStringLiteral("INBOX"));
        // Sender and date are copied from the mail, so an attachment can be shown without loading
        // its message.
        EXPECT_EQ(attachment.from().email(), QStringLiteral("alice@example.test"));
        EXPECT_EQ(
            attachment.receiveDate(),
            QDateTime(QDate(2026, 12, 14), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch());
    }
    ASSERT_EQ(mail.inlineAttachments().size(), 1);
    const QBMailAttachment& image = mail.inlineAttachments()[0];
    // Second child of the related part, which is itself the second child of part 1.
    EXPECT_EQ(image.partId(), QStringLiteral("1.2.2"));
    EXPECT_EQ(image.cid(), QStringLiteral("logo@example.test"));
    EXPECT_EQ(image.mimeType(), QStringLiteral("image/png"));
    // Unlike the calendar, an unnamed image gets the general "Untitled" text and no extension.
    EXPECT_EQ(image.name(),
              QBLocalizedFromTable(QStringLiteral("Untitled"), QBMailBox::kStringTable));
    EXPECT_TRUE(image.fileExtension().isEmpty());
    // Base64 without padding: the decoded size is exact.
    EXPECT_EQ(image.size(), static_cast<quint64>(kPng.size()));
    // The arrival date: the library gives no INTERNALDATE, the Date header stands in.
    EXPECT_EQ(mail.receivedDate(), mail.date());

    // Flags only: no structure, so no parts and nothing cached for the content.
    Result<QList<QBMailModel>> flags;
    // The fixture's provider has this message cached already, so a new one is needed to see that a
    // flags fetch caches nothing.
    QBIMAPProvider fresh(makeAccount(m_dovecot.host(), m_dovecot.imapsPort(), 2));
    fresh.getMailsByUidsInFolder(box(QStringLiteral("INBOX")),
                                 QBMailProviderProtocol::kRequestFlags, {1}, flags.success(),
                                 flags.failure());
    ASSERT_TRUE(flags.wait());
    ASSERT_EQ(flags.value().size(), 1);
    EXPECT_TRUE(flags.value()[0].attachments().isEmpty());
    EXPECT_FALSE(flags.value()[0].hasAttachment());
    // With no structure fetched there is nothing to keep, so the message must not count as cached.
    EXPECT_FALSE(fresh.isMessageCached(QStringLiteral("INBOX"), 1));
    // By UID with the structure, the same parts.
    EXPECT_EQ(fetchOne(1, fresh).attachments().size(), 3);
    // The header fetch just before this filled the cache for the same provider.
    EXPECT_TRUE(fresh.isMessageCached(QStringLiteral("INBOX"), 1));
}

// Covers base64, quoted-printable and unencoded parts; each download must return the decoded bytes
// exactly.
TEST_F(QBIMAPProviderContentTest, DownloadsExactlyTheOriginalBytes) {
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), partsMessage()));
    const QBMailModel mail = fetchOne(1, *m_provider);
    ASSERT_EQ(mail.attachments().size(), 3);
    ASSERT_EQ(mail.inlineAttachments().size(), 1);
    // Attachments are listed last part first, so index 2 is the PDF and index 0 the text file. The
    // calendar ends without a line break, because that one belongs to the boundary.
    const struct {
        QBMailAttachment attachment;
        QByteArray bytes;
    } cases[] = {
        {mail.attachments()[2], kPdf},
        {mail.inlineAttachments()[0], kPng},
        {mail.attachments()[0], kNotes},
        {mail.attachments()[1], "BEGIN:VCALENDAR\r\nEND:VCALENDAR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attachment.partId().toStdString());
        const Download result = download(c.attachment);
        EXPECT_TRUE(result.error.isNull()) << result.error.description().toStdString();
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.data, c.bytes);
        // The start value is -1, so this also proves that progress was reported at all.
        EXPECT_GT(result.total, 0);
        // The last report has to reach the total, or a progress bar would stop short of the end.
        EXPECT_EQ(result.done, result.total);
    }

    // Without the cache the structure is asked for first.
    QBIMAPProvider fresh(makeAccount(m_dovecot.host(), m_dovecot.imapsPort(), 2));
    Result<QByteArray> uncached;
    // An empty progress callback is allowed. This provider has not seen the message and has to
    // fetch the structure itself to learn how the part is encoded.
    fresh.getAttachmentData(mail.attachments()[2], {}, uncached.success(), uncached.failure());
    ASSERT_TRUE(uncached.wait());
    EXPECT_EQ(uncached.value(), kPdf);
}

// Takes a real attachment and spoils one field at a time, so each error has a single cause.
TEST_F(QBIMAPProviderContentTest, UnknownMessagesAndPartsFailOnce) {
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), partsMessage()));
    const QBMailAttachment pdf = fetchOne(1, *m_provider).attachments().value(2);
    ASSERT_EQ(pdf.partId(), QStringLiteral("2"));
    // Copies the PDF's record and replaces the three fields that tell the provider where to find
    // the part.
    const auto changed = [&](qint64 uid, const QString& partId, const QString& folder) {
        QBMailAttachment attachment = pdf;
        attachment.setMailUid(uid);
        attachment.setPartId(partId);
        attachment.setPartFolder(folder);
        return attachment;
    };
    // Well-formed ids that match nothing, such as 9 or 2.1, give kNotFound. Malformed ids and a
    // mail UID of 0 are kInvalidArgument, and a folder the server refuses is kServer.
    const struct {
        QBMailAttachment attachment;
        int code;
    } cases[] = {
        {changed(42, QStringLiteral("2"), QStringLiteral("INBOX")), QBMailError::kNotFound},
        {changed(1, QStringLiteral("9"), QStringLiteral("INBOX")), QBMailError::kNotFound},
        {changed(1, QStringLiteral("2.1"), QStringLiteral("INBOX")), QBMailError::kNotFound},
        // Made-up part ids of a parsed source, and anything else, never reach the server.
        {changed(1, QStringLiteral("2]) UID STORE 1 +FLAGS (\\Deleted"), QStringLiteral("INBOX")),
         QBMailError::kInvalidArgument},
        {changed(1, QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
                 QStringLiteral("INBOX")),
         QBMailError::kInvalidArgument},
        {changed(0, QStringLiteral("2"), QStringLiteral("INBOX")), QBMailError::kInvalidArgument},
        {changed(1, QStringLiteral("2"), QStringLiteral("No such folder")), QBMailError::kServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attachment.partId().toStdString());
        const Download result = download(c.attachment);
        // Each bad request gets one answer, and the check below confirms that no partial data
        // comes with it.
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.error.domain(), QBError::kMailDomain);
        EXPECT_EQ(result.error.code(), c.code) << result.error.description().toStdString();
        EXPECT_TRUE(result.data.isEmpty());
    }
    // Nothing was changed on the way.
    EXPECT_EQ(folderInfo(QStringLiteral("INBOX")).messageCount(), 1u);
}

// One message with HTML, one with plain text and two without visible text, each taken through
// updateMailContent().
TEST_F(QBIMAPProviderContentTest, RendersTheBodyAndItsText) {
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), partsMessage()));
    ASSERT_TRUE(m_dovecot.addMessage(
        kUser, QStringLiteral("INBOX"),
        message(QStringLiteral("Plain"), QStringLiteral("bob@example.test"), {},
                "Hello <world> & friends,\r\n\r\n   see you <b>soon</b>.\r\n")));
    ASSERT_TRUE(m_dovecot.addMessage(
        kUser, QStringLiteral("INBOX"),
        message(QStringLiteral("Empty"), QStringLiteral("bob@example.test"), {}, "")));
    ASSERT_TRUE(m_dovecot.addMessage(
        kUser, QStringLiteral("INBOX"),
        message(QStringLiteral("Blank"), QStringLiteral("b@x.test"), {}, "  \r\n\t\r\n")));
    // Newest first: index 3 is the HTML message, 2 the plain one, 1 the empty one and 0 the blank
    // one.
    const QList<QBMailModel> mails =
        fetchByNumbers(QStringLiteral("INBOX"), QBMailProviderProtocol::kRequestHeaders, 1, 4);
    ASSERT_EQ(mails.size(), 4);

    Result<QBMailModel> html;
    const QBMailModel rich = content(html, mails[3], box(QStringLiteral("INBOX"))).value();
    // Of the alternatives the HTML one, decoded and in UTF-8; the markup is kept as it came.
    EXPECT_TRUE(rich.messageContentHtml().startsWith(
        QStringLiteral("<p>Café <b>menu</b> <img src=\"cid:logo@example.test\"></p>")))
        << rich.messageContentHtml().toStdString();
    // The alternatives are two forms of one text, so the plain one must not be added to the HTML.
    EXPECT_FALSE(rich.messageContentHtml().contains(QStringLiteral("Plain café")));
    // Quoted text kept, the link's address left out.
    EXPECT_EQ(rich.messageContentString(), QStringLiteral("Café menu Earlier note"));
    // Loading the body must not lose the attachment list from the header fetch.
    EXPECT_EQ(rich.attachments().size(), 3);

    Result<QBMailModel> plain;
    const QBMailModel text = content(plain, mails[2], box(QStringLiteral("INBOX"))).value();
    // Plain text is escaped and put into a div that keeps spaces and line breaks as written; CRLF
    // becomes a single newline.
    EXPECT_EQ(text.messageContentHtml(),
              QStringLiteral("<div style=\"white-space:pre-wrap\">Hello &lt;world&gt; &amp; "
                             "friends,\n\n   see you &lt;b&gt;soon&lt;/b&gt;.\n</div>"));
    // For the short text, each run of spaces and line breaks becomes one space and the ends are
    // trimmed. The <b> stays because it is text here, not markup.
    EXPECT_EQ(text.messageContentString(),
              QStringLiteral("Hello <world> & friends, see you <b>soon</b>."));

    // A body of no characters and one of spaces, tabs and line breaks are treated alike: both show
    // the placeholder.
    for (const QBMailModel& mail : {mails[1], mails[0]}) {
        SCOPED_TRACE(mail.subject().toStdString());
        Result<QBMailModel> empty;
        EXPECT_EQ(content(empty, mail, box(QStringLiteral("INBOX"))).value().messageContentString(),
                  noContent());
    }
}

// Shows when updateMailContent() fetches the mail again and when it keeps the record it was given.
TEST_F(QBIMAPProviderContentTest, UsesTheCacheUnlessPushed) {
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), partsMessage()));
    QBMailModel mail = fetchOne(1, *m_provider);
    ASSERT_TRUE(m_provider->isMessageCached(QStringLiteral("INBOX"), 1));
    // Differs from the subject on the server, so the value afterwards tells whether the headers
    // were fetched again.
    mail.setSubject(QStringLiteral("As stored here"));
    // A local record id the server knows nothing about; it has to survive the second fetch.
    mail.setUid(77);

    // From the cache: the mail is not fetched again, so what it holds stays.
    Result<QBMailModel> cached;
    const QBMailModel fromCache = content(cached, mail, box(QStringLiteral("INBOX"))).value();
    // The local subject is still there, so only the body was loaded.
    EXPECT_EQ(fromCache.subject(), QStringLiteral("As stored here"));
    EXPECT_EQ(fromCache.messageContentString(), QStringLiteral("Café menu Earlier note"));

    // Pushed: fetched again first, from the mail's own folder when the folder has no path.
    mail.setIsPush(true);
    Result<QBMailModel> pushed;
    // The mailbox passed in is empty, so the folder has to come from the mail itself.
    const QBMailModel refetched = content(pushed, mail, QBMailBox()).value();
    // The server's subject has replaced the local one, the sign of a new fetch.
    EXPECT_EQ(refetched.subject(), QStringLiteral("Plans"));
    EXPECT_EQ(refetched.uid(), 77);
    EXPECT_EQ(refetched.folder(), QStringLiteral("INBOX"));
    // The empty mailbox has no such ids to give, so account and box id come from the mail.
    EXPECT_EQ(refetched.accountId(), 7);
    EXPECT_EQ(refetched.boxId(), 3);
    EXPECT_EQ(refetched.messageContentString(), QStringLiteral("Café menu Earlier note"));

    // Never fetched by this provider: fetched first too.
    QBMailModel unknown;
    unknown.setMessageUid(1);
    unknown.setFolder(QStringLiteral("INBOX"));
    QBIMAPProvider fresh(makeAccount(m_dovecot.host(), m_dovecot.imapsPort(), 2));
    Result<QBMailModel> first;
    // Called directly because content() uses the fixture's provider, which has this message
    // cached.
    fresh.updateMailContent(unknown, box(QStringLiteral("INBOX")), false, first.success(),
                            first.failure());
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(first.error().isNull()) << first.error().description().toStdString();
    EXPECT_EQ(first.value().subject(), QStringLiteral("Plans"));
    EXPECT_EQ(first.value().messageContentString(), QStringLiteral("Café menu Earlier note"));

    // A mail the server does not have fails, once.
    QBMailModel gone = unknown;
    // Not in the cache and not on the server, so the fetch that comes first finds nothing and the
    // operation has to end with an error.
    gone.setMessageUid(42);
    Result<QBMailModel> missing;
    m_provider->updateMailContent(gone, box(QStringLiteral("INBOX")), false, missing.success(),
                                  missing.failure());
    ASSERT_TRUE(missing.wait());
    EXPECT_EQ(missing.calls(), 1);
    EXPECT_FALSE(missing.error().isNull());
}

// UIDs are unique within one folder only, so the cache needs the folder as part of its key.
TEST_F(QBIMAPProviderContentTest, CacheKeepsFoldersApart) {
    // UID 1 in two folders: the content of one must never be read with the structure of the
    // other.
    ASSERT_TRUE(m_dovecot.addMessage(kUser, QStringLiteral("INBOX"), partsMessage()));
    ASSERT_TRUE(
        m_dovecot.addMessage(kUser, QStringLiteral("Archive"),
                             message(QStringLiteral("Archived"), QStringLiteral("bob@example.test"),
                                     {}, "Archived words\r\n")));
    const QBMailModel inbox = fetchOne(1, *m_provider);
    // Fetched after the INBOX mail, so a cache keyed by UID alone would now hold this message's
    // structure in its place.
    ASSERT_EQ(
        fetchByNumbers(QStringLiteral("Archive"), QBMailProviderProtocol::kRequestHeaders, 1, 1)
            .size(),
        1);
    Result<QBMailModel> result;
    // Had the structures been mixed up, the INBOX message would be read as a single plain part and
    // give another text.
    EXPECT_EQ(content(result, inbox, box(QStringLiteral("INBOX"))).value().messageContentString(),
              QStringLiteral("Café menu Earlier note"));
}

TEST_F(QBIMAPProviderContentTest, CacheKeepsTheMostRecentMessagesOnly) {
    addThreeMessages();
    // Two places for three messages, so one has to be pushed out.
    m_provider->setMessageCacheCapacity(2);
    const QList<QBMailModel> mails =
        fetchByNumbers(QStringLiteral("INBOX"), QBMailProviderProtocol::kRequestHeaders, 1, 3);
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(m_provider->cachedMessageCount(), 2);
    // UID 1, the oldest, has lost its place, while UID 3 is still held.
    EXPECT_FALSE(m_provider->isMessageCached(QStringLiteral("INBOX"), 1));
    EXPECT_TRUE(m_provider->isMessageCached(QStringLiteral("INBOX"), 3));
    // A mail pushed out is fetched again for its content.
    Result<QBMailModel> result;
    // Index 2 is UID 1, the mail no longer cached. Its content still arrives, because a missing
    // entry causes a fetch and not an error.
    EXPECT_EQ(
        content(result, mails[2], box(QStringLiteral("INBOX"))).value().messageContentString(),
        QStringLiteral("Hello there."));
    EXPECT_TRUE(m_provider->isMessageCached(QStringLiteral("INBOX"), 1));
    // The mail fetched again is cached once more, and another had to leave: the limit holds for
    // these fetches too.
    EXPECT_EQ(m_provider->cachedMessageCount(), 2);
}

}  // namespace
