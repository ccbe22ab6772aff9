// File messages' transfers against the object-store stand-in.
#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>

#include <chrono>
#include <ctime>

#include "foundation/QBFObjectKey.h"
#include "im/QBIMFileTransfer.h"
#include "server/QBObjectStoreTestSupport.h"

namespace {

// Checks uploads, downloads, file naming and speed reporting of file messages. The tests built on
// the object-store fixture first queue behaviours such as a delay, a slow rate or an error status,
// then start transfers on models and compare the returned tasks, the model fields, the files on
// disk and the store's request log. A behaviour has to be queued before the transfer it shapes,
// because a small file could otherwise finish before a test can join or cancel it. The naming and
// speed tests at the end call static functions and a status object directly and need no store.
constexpr qint64 KiB = 1024;

class QBIMFileTransferTest : public QBObjectStoreTestBase {
protected:
    // The base fixture goes first, because the work directory and the client used below come from
    // it. A failed assertion here makes GoogleTest skip the test body, so no test runs with a null
    // transfer.
    void SetUp() override {
        QBObjectStoreTestBase::SetUp();
        downloads = QDir(workDir).filePath(QStringLiteral("Downloads"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        transfer = std::make_unique<QBIMFileTransfer>(makeClient(), downloads);
    }

    // The object key is stored as the model's URL, which is what a download uses to find the
    // object. The name is passed on uncleaned, so tests can hand in paths and control characters.
    std::shared_ptr<QBIMFileModel> fileModel(const QString& key, const QString& name) {
        auto model = QBIMDataModel::create<QBIMFileModel>();
        model->setUrl(key);
        model->setName(name);
        return model;
    }

    // Seeds an object and returns its key.
    QString seeded(const QByteArray& data) {
        // The key is the MD5 of the content under a fixed prefix, the same form an upload gives
        // its model. Equal bytes give equal keys, so tests that need separate transfers must seed
        // different data.
        const QString key = QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData(data);
        seedObject(key, data);
        return key;
    }

    // Creates an empty file only to occupy a name in the download folder. Opening for writing is
    // enough to create it, and the file closes when the local object goes out of scope.
    void touch(const QString& name) {
        QFile file(QDir(downloads).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString downloads;
    std::unique_ptr<QBIMFileTransfer> transfer;
};

TEST_F(QBIMFileTransferTest, TwoMessagesWithOneFileUploadItOnce) {
    const QByteArray data = randomBytes(200 * KiB, 21);
    const QString path = writeFile(QStringLiteral("shared.pdf"), data);
    auto first = QBIMDataModel::create<QBIMFileModel>();
    auto second = QBIMDataModel::create<QBIMFileModel>();
    first->setLocalPath(path);
    second->setLocalPath(path);
    // Holds the first existence check for half a second, so the second upload is requested while
    // the first is still under way. Without the delay the first could finish early and nothing
    // would be shared.
    addBehavior({{"op", "head"}, {"mode", "delay"}, {"seconds", 0.5}, {"count", 1}});
    const auto a = transfer->uploadFile(first);
    const auto b = transfer->uploadFile(second);
    // No waiting has happened yet, so the state must already change inside the upload call itself.
    EXPECT_EQ(first->transferState(), QBIMFileTransferState::Running);
    EXPECT_TRUE(first->isUpload());
    ASSERT_TRUE(waitFor(a));
    ASSERT_TRUE(waitFor(b));
    EXPECT_FALSE(a.isFaulted()) << a.error().text().toStdString();
    EXPECT_FALSE(b.isFaulted());
    // Both models must be filled in completely, including the one that merely joined. Checksum,
    // URL, size and name are all derived from the local file, as neither model was given more than
    // a path.
    for (const auto& model : {first, second}) {
        EXPECT_EQ(model->transferState(), QBIMFileTransferState::Done);
        EXPECT_EQ(model->checksum(), QBOSSClient::md5HexOfData(data));
        EXPECT_EQ(model->url(), QStringLiteral("smallfile/") + model->checksum());
        EXPECT_EQ(model->size(), static_cast<quint64>(data.size()));
        EXPECT_EQ(model->name(), QStringLiteral("shared.pdf"));
    }
    // One put and one head for two messages show that the existence check is shared as well as the
    // upload.
    EXPECT_EQ(requests(QStringLiteral("put")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("head")).size(), 1);
    EXPECT_FALSE(transfer->isUploading(first->url()));
}

TEST_F(QBIMFileTransferTest, TwoRequestsForOneKeyShareOneDownload) {
    const QByteArray data = randomBytes(256 * KiB, 22);
    const QString key = seeded(data);
    // Slows the transfer so that the second request finds the first still running. A finished
    // download would not be joined.
    addBehavior({{"op", "get"}, {"mode", "slow"}, {"rate", 512 * KiB}});
    auto first = fileModel(key, QStringLiteral("report.pdf"));
    auto second = fileModel(key, QStringLiteral("report.pdf"));
    const auto a = transfer->downloadFile(first);
    const auto b = transfer->downloadFile(second);
    EXPECT_TRUE(transfer->isDownloading(key));
    ASSERT_TRUE(waitFor(a));
    ASSERT_TRUE(waitFor(b));
    EXPECT_FALSE(a.isFaulted()) << a.error().text().toStdString();
    EXPECT_FALSE(b.isFaulted());
    EXPECT_EQ(requests(QStringLiteral("get")).size(), 1);
    EXPECT_EQ(first->localPath(), QDir(downloads).filePath(QStringLiteral("report.pdf")));
    // The second model gets the path of the shared file. A separate download would have been saved
    // as report(1).pdf.
    EXPECT_EQ(second->localPath(), first->localPath());
    EXPECT_EQ(readFile(first->localPath()), data);
    EXPECT_EQ(first->transferState(), QBIMFileTransferState::Done);
    EXPECT_EQ(second->transferState(), QBIMFileTransferState::Done);
    EXPECT_DOUBLE_EQ(second->progress(), 1.0);
    EXPECT_FALSE(transfer->isDownloading(key));
}

TEST_F(QBIMFileTransferTest, ProgressAndSpeedReachTheModels) {
    const QString key = seeded(randomBytes(384 * KiB, 23));
    addBehavior({{"op", "get"}, {"mode", "slow"}, {"rate", 256 * KiB}});
    auto model = fileModel(key, QStringLiteral("p.bin"));
    double firstProgress = -1;
    QString speedSeen;
    // The handler keeps just the first report that arrives while the transfer is running; -1 marks
    // that none has been seen. Speed is read inside the progress signal, so the model must have
    // its speed set before that signal is emitted.
    QObject::connect(model.get(), &QBIMFileModel::progressChanged, [&] {
        if (model->transferState() == QBIMFileTransferState::Running && firstProgress < 0) {
            firstProgress = model->progress();
            speedSeen = model->speed();
        }
    });
    const auto task = transfer->downloadFile(model);
    ASSERT_TRUE(waitFor(task));
    ASSERT_FALSE(task.isFaulted());
    // A part of the file, shown while it still arrives, with its speed.
    EXPECT_GT(firstProgress, 0.0);
    // Strictly between 0 and 1 proves a partial report: a lone final jump to 1.0 would fail here.
    EXPECT_LT(firstProgress, 1.0);
    EXPECT_TRUE(speedSeen.endsWith(QStringLiteral("B/S"))) << speedSeen.toStdString();
    EXPECT_DOUBLE_EQ(model->progress(), 1.0);
}

struct NameCase {
    const char* received;
    const char* saved;
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter. Without it
// a failing case would be printed as the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.received;
}

// Value-parameterized tests need a fixture with the parameter interface. A separate class adds it
// without turning the plain tests of the base fixture into parameterized ones.
class QBIMFileTransferNameTest : public QBIMFileTransferTest,
                                 public ::testing::WithParamInterface<NameCase> {};

TEST_P(QBIMFileTransferNameTest, HostileNamesLandAsSafeNamesInsideDownloads) {
    const QByteArray data = randomBytes(4 * KiB, 24);
    const QString key = seeded(data);
    auto model = fileModel(key, QString::fromUtf8(GetParam().received));
    const auto task = transfer->downloadFile(model);
    ASSERT_TRUE(waitFor(task));
    ASSERT_FALSE(task.isFaulted()) << task.error().text().toStdString();
    EXPECT_EQ(model->localPath(), QDir(downloads).filePath(QString::fromUtf8(GetParam().saved)));
    // Compares the parent directory on its own, so a name that climbs out is caught wherever it
    // would land. For "../../x" that would be above the work directory, out of reach of the
    // listing below.
    EXPECT_EQ(QFileInfo(model->localPath()).absolutePath(), QDir(downloads).absolutePath());
    EXPECT_EQ(readFile(model->localPath()), data);
    // Hidden entries are listed too, since a stray file starting with a dot would otherwise go
    // unnoticed. The download folder must remain the single entry.
    const QStringList entries =
        QDir(workDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{QStringLiteral("Downloads")});
}

INSTANTIATE_TEST_SUITE_P(
    Names, QBIMFileTransferNameTest,
    ::testing::Values(NameCase{"../../x", "x"}, NameCase{"/etc/x", "x"}, NameCase{"a/b", "b"},
                      NameCase{"..\\..\\win.txt", "win.txt"},
                      NameCase{"bad\x01\x1f.txt", "bad.txt"}, NameCase{"..", "file"},
                      NameCase{"", "file"}, NameCase{"docs/", "file"},
                      NameCase{"报告.pdf", "报告.pdf"}, NameCase{".bashrc", "bashrc"},
                      NameCase{"invoice\u202Efdp.desktop", "invoicefdp.desktop"},
                      NameCase{"\u200B\u200C", "file"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        // Test names may hold only letters, digits and underscores, so the index is used in place
        // of the received name.
        return "case" + std::to_string(info.index);
    });

// The number goes before the last dot, so a.tar.gz becomes a.tar(1).gz, and at the end when there
// is no extension. Numbers in use are skipped: with a.txt and a(1).txt present the result is
// a(2).txt. Cleaning comes before the search, which is why .hidden collides with an existing file
// named hidden.
TEST_F(QBIMFileTransferTest, FreeNamesAreNumbered) {
    struct Case {
        QStringList existing;
        const char* name;
        const char* expected;
    } cases[] = {
        {{}, "a.txt", "a.txt"},
        {{"a.txt", "a(1).txt"}, "a.txt", "a(2).txt"},
        {{"README"}, "README", "README(1)"},
        {{"hidden"}, ".hidden", "hidden(1)"},
        {{"a.tar.gz"}, "a.tar.gz", "a.tar(1).gz"},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, so files made for one case cannot take names in the
        // next.
        const QString dir = QBTest::makeTempDir(QStringLiteral("names"));
        QBIMFileTransfer local(transfer->client(), dir);
        for (const QString& name : c.existing) {
            QFile file(QDir(dir).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(
            local.defaultDownloadPathForModel(fileModel(QString(), QString::fromUtf8(c.name))),
            QDir(dir).filePath(QString::fromUtf8(c.expected)))
            << c.name;
    }
}

TEST_F(QBIMFileTransferTest, AllNamesTakenFailsWithoutAskingTheStore) {
    touch(QStringLiteral("a.txt"));
    // Fills a(1) up to one below the limit, leaving exactly one free name. The following check
    // expects that name to be a(9999), so the limit itself is still a usable number.
    for (int i = 1; i < QBIMFileTransfer::kMaxNameNumber; ++i) {
        touch(QStringLiteral("a(%1).txt").arg(i));
    }
    auto model = fileModel(seeded("abc"), QStringLiteral("a.txt"));
    EXPECT_EQ(transfer->defaultDownloadPathForModel(model),
              QDir(downloads).filePath(QStringLiteral("a(9999).txt")));
    touch(QStringLiteral("a(9999).txt"));
    // An empty path is the signal that no name is left.
    EXPECT_TRUE(transfer->defaultDownloadPathForModel(model).isEmpty());
    // Empties the request log after the seeding, so the final check sees only what the download
    // itself asks for.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("requests/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    const auto task = transfer->downloadFile(model);
    // The task must be complete without any waiting: the failure is found before a request is
    // sent, inside the call.
    ASSERT_TRUE(task.isCompleted());
    EXPECT_TRUE(task.isFaulted());
    EXPECT_EQ(model->transferState(), QBIMFileTransferState::Failed);
    EXPECT_TRUE(requests().isEmpty());
}

// Different content means different keys, so these are two transfers that compete for one name.
// The second call must see same.txt as taken although the first download is still arriving;
// otherwise both would write to the same file. Names follow the order of the calls, not the order
// of completion.
TEST_F(QBIMFileTransferTest, ConcurrentDownloadsOfOneNameGetDifferentFiles) {
    const QByteArray one = randomBytes(64 * KiB, 25);
    const QByteArray two = randomBytes(64 * KiB, 26);
    addBehavior({{"op", "get"}, {"mode", "slow"}, {"rate", 256 * KiB}});
    auto first = fileModel(seeded(one), QStringLiteral("same.txt"));
    auto second = fileModel(seeded(two), QStringLiteral("same.txt"));
    const auto a = transfer->downloadFile(first);
    const auto b = transfer->downloadFile(second);
    ASSERT_TRUE(waitFor(a));
    ASSERT_TRUE(waitFor(b));
    EXPECT_EQ(readFile(QDir(downloads).filePath(QStringLiteral("same.txt"))), one);
    EXPECT_EQ(readFile(QDir(downloads).filePath(QStringLiteral("same(1).txt"))), two);
}

TEST_F(QBIMFileTransferTest, CancellingOneOfTwoLeavesTheOtherDownloading) {
    const QByteArray data = randomBytes(256 * KiB, 27);
    const QString key = seeded(data);
    addBehavior({{"op", "get"}, {"mode", "slow"}, {"rate", 256 * KiB}});
    auto first = fileModel(key, QStringLiteral("c.bin"));
    auto second = fileModel(key, QStringLiteral("c.bin"));
    const auto a = transfer->downloadFile(first);
    const auto b = transfer->downloadFile(second);
    transfer->cancelDownload(first);
    EXPECT_EQ(first->transferState(), QBIMFileTransferState::Cancelled);
    // Cancelling completes this caller's task at once, with a cancellation error, while the shared
    // transfer goes on for the other model.
    ASSERT_TRUE(a.isCompleted());
    EXPECT_TRUE(QBOSSClient::isCancellation(a.error()));
    EXPECT_TRUE(transfer->isDownloading(key));
    ASSERT_TRUE(waitFor(b));
    EXPECT_FALSE(b.isFaulted());
    EXPECT_EQ(second->transferState(), QBIMFileTransferState::Done);
    // Checked again after the shared transfer has finished, because its completion must not turn
    // the cancelled model into a done one.
    EXPECT_EQ(first->transferState(), QBIMFileTransferState::Cancelled);
    EXPECT_EQ(readFile(second->localPath()), data);
}

TEST_F(QBIMFileTransferTest, CancellingTheLastRemovesTheTransferAtOnce) {
    const QByteArray data = randomBytes(512 * KiB, 28);
    const QString key = seeded(data);
    // The count of 1 spends the slow behaviour on the first request, so the repeated download runs
    // at normal speed.
    addBehavior({{"op", "get"}, {"mode", "slow"}, {"rate", 64 * KiB}, {"count", 1}});
    auto model = fileModel(key, QStringLiteral("last.bin"));
    const auto first = transfer->downloadFile(model);
    // The request must have reached the store before the cancel. If it had not, the log would not
    // hold two gets at the end, and the slow behaviour would be left for the second download.
    ASSERT_TRUE(QBTest::waitUntil([] { return !requests(QStringLiteral("get")).isEmpty(); }));
    transfer->cancelDownload(model);
    // The key must be free as soon as the cancel returns, so that the next request starts a new
    // transfer instead of joining the cancelled one.
    EXPECT_FALSE(transfer->isDownloading(key));
    EXPECT_EQ(model->transferState(), QBIMFileTransferState::Cancelled);
    transfer->cancelDownload(model);  // nothing running: nothing happens
    const auto again = transfer->downloadFile(model);
    ASSERT_TRUE(waitFor(again));
    EXPECT_FALSE(again.isFaulted()) << again.error().text().toStdString();
    EXPECT_EQ(requests(QStringLiteral("get")).size(), 2);
    EXPECT_EQ(model->transferState(), QBIMFileTransferState::Done);
    EXPECT_EQ(readFile(model->localPath()), data);
    // The cancelled transfer left nothing behind under the name it had reserved.
    EXPECT_EQ(QFileInfo(model->localPath()).fileName(), QStringLiteral("last.bin"));
}

// The head reply is held back long enough for the cancel to arrive while the upload is still
// asking whether the object exists. The task is read straight after the cancel, so it has to
// complete without waiting for that reply, and no put may follow.
TEST_F(QBIMFileTransferTest, CancelUploadDuringTheExistenceCheck) {
    addBehavior({{"op", "head"}, {"mode", "delay"}, {"seconds", 30}});
    auto model = QBIMDataModel::create<QBIMFileModel>();
    model->setLocalPath(writeFile(QStringLiteral("u.bin"), randomBytes(KiB, 29)));
    const auto task = transfer->uploadFile(model);
    ASSERT_TRUE(QBTest::waitUntil([] { return !requests(QStringLiteral("head")).isEmpty(); }));
    transfer->cancelUpload(model);
    EXPECT_EQ(model->transferState(), QBIMFileTransferState::Cancelled);
    EXPECT_TRUE(QBOSSClient::isCancellation(task.error()));
    EXPECT_FALSE(transfer->isUploading(model->url()));
    EXPECT_TRUE(requests(QStringLiteral("put")).isEmpty());
}

TEST_F(QBIMFileTransferTest, FailedUploadMarksEveryWaitingModel) {
    addBehavior({{"op", "put"}, {"mode", "fail"}, {"status", 403}});
    auto model = QBIMDataModel::create<QBIMFileModel>();
    model->setLocalPath(writeFile(QStringLiteral("f.bin"), randomBytes(KiB, 30)));
    const auto task = transfer->uploadFile(model);
    ASSERT_TRUE(waitFor(task));
    // The store's status must survive in the task's error, so a caller can tell a refusal from a
    // local problem.
    EXPECT_EQ(QBOSSClient::serverStatus(task.error()), 403);
    EXPECT_EQ(model->transferState(), QBIMFileTransferState::Failed);

    auto missing = QBIMDataModel::create<QBIMFileModel>();
    missing->setLocalPath(QDir(workDir).filePath(QStringLiteral("gone.bin")));
    const auto none = transfer->uploadFile(missing);
    ASSERT_TRUE(waitFor(none));
    // A local file that does not exist fails with its own error code, and the model is marked as
    // failed just as it is after a server error.
    EXPECT_EQ(none.error().code(), QBFAliyunClient::NoContent);
    EXPECT_EQ(missing->transferState(), QBIMFileTransferState::Failed);
}

TEST_F(QBIMFileTransferTest, MultipartUploadGivesTheModelItsUploadId) {
    // Lowers the threshold on the client that the transfer already uses, so a 6 MiB file is sent
    // in parts.
    transfer->client()->setMultipartThreshold(256 * KiB);
    auto model = QBIMDataModel::create<QBIMFileModel>();
    model->setLocalPath(writeFile(QStringLiteral("m.bin"), randomBytes(6 * 1024 * KiB, 31)));
    const auto task = transfer->uploadFile(model);
    ASSERT_TRUE(waitFor(task));
    ASSERT_FALSE(task.isFaulted()) << task.error().text().toStdString();
    EXPECT_FALSE(model->uploadId().isEmpty());
    EXPECT_EQ(model->transferState(), QBIMFileTransferState::Done);
    // Two parts for 6 MiB. A changed part size that no longer splits the file in two would need a
    // new count here.
    EXPECT_EQ(requests(QStringLiteral("upload_part")).size(), 2);
}

// Three emoji tied by zero-width joiners: one visible character of 8 UTF-16 units and 18 UTF-8
// bytes. It must survive cleaning whole, although other zero-width characters are removed.
constexpr const char* kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
constexpr qsizetype kNameMax = 255;  // bytes of one name on Linux file systems
// The longest number a taken name can receive. It takes 6 bytes, which leaves 249 of the 255 for
// the shortened name.
const QString kNumberSuffix = QStringLiteral("(9999)");

TEST(QBIMFileTransferNamingTest, NamesAreVisibleAndNeverHidden) {
    // Pairs of received and saved name. Only the part after the last separator counts, and
    // invisible characters have to go before leading dots and spaces: in the case of a zero-width
    // space followed by .profile, the other order would leave a hidden file. A combining mark with
    // no letter before it is dropped too. When nothing is left, the name becomes "file".
    const std::pair<const char*, const char*> cases[] = {
        {".bashrc", "bashrc"},
        {".desktop", "desktop"},
        {"..hidden.txt", "hidden.txt"},
        {"invoice\u202Efdp.desktop", "invoicefdp.desktop"},
        {"\u0085\u0090name", "name"},
        {"\u200B\u200C", "file"},
        {"\u200B.profile", "profile"},
        {" .\u200E.x", "x"},
        {"\u0301x.txt", "x.txt"},
        {"../../etc/passwd", "passwd"},
        {"a/b", "b"},
        {"..", "file"},
        {"...", "file"},
        {". . .", "file"},
        {"   ", "file"},
        {"", "file"},
        {"\u202E", "file"},
        {"😀.png", "😀.png"},
        {"报告 2024.pdf", "报告 2024.pdf"},
        {"❤️ 👍🏽.jpg", "❤️ 👍🏽.jpg"},
        {kFamily, kFamily},
        {"a.b.tar.gz", "a.b.tar.gz"},
    };
    for (const auto& [received, saved] : cases) {
        EXPECT_EQ(QBIMFileTransfer::safeDownloadName(QString::fromUtf8(received)),
                  QString::fromUtf8(saved))
            << received;
    }
}

// The name fits with room for a number, is valid UTF-16, keeps the extension, and its base is
// the received base cut between two user-perceived characters.
void expectShortened(const QString& received, const QString& saved, const QString& extension) {
    // The limit is in UTF-8 bytes, not in QString units: one Chinese character is a single unit
    // but three bytes.
    EXPECT_LE((saved + kNumberSuffix).toUtf8().size(), kNameMax);
    EXPECT_TRUE(saved.isValidUtf16());
    // An assertion that fails here leaves just this helper, so the calling loop carries on with
    // its next name. With an empty extension the check holds trivially and the base is the whole
    // saved name.
    ASSERT_TRUE(saved.endsWith(extension)) << saved.right(20).toStdString();
    const QString base = saved.chopped(extension.size());
    ASSERT_FALSE(base.isEmpty());
    ASSERT_TRUE(received.startsWith(base));
    // The finder runs over the received text, because the end of the saved base is a boundary of
    // that string in any case. Only the longer text shows whether the cut falls inside an emoji
    // sequence or between a letter and its accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, received);
    finder.setPosition(base.size());
    EXPECT_TRUE(finder.isAtBoundary()) << "cut at " << base.size();
}

TEST(QBIMFileTransferNamingTest, LongNamesAreCutBetweenWholeCharacters) {
    const char* pieces[] = {"a", "报", "😀", "❤️", "👍🏽", "e\u0301", "🇩🇪", kFamily, "ab😀"};
    const char* extensions[] = {".pdf", ".文档", ""};
    for (const char* piece : pieces) {
        for (const char* extension : extensions) {
            // Every alignment of the piece against the cut.
            for (int shift = 0; shift < 8; ++shift) {
                QString received(shift, u'x');
                // At least 1000 UTF-16 units are always more than 255 bytes, so shortening cannot
                // be avoided. Whole pieces are appended, so the received name itself never ends in
                // half a character.
                while (received.size() < 1000) {
                    received += QString::fromUtf8(piece);
                }
                received += QString::fromUtf8(extension);
                const QString saved = QBIMFileTransfer::safeDownloadName(received);
                // The helper's failures carry no input of their own, so the trace names the piece,
                // extension and shift.
                SCOPED_TRACE(std::string(piece) + extension + " shifted " + std::to_string(shift));
                expectShortened(received, saved, QString::fromUtf8(extension));
            }
        }
    }
    // A tail too long for a file type is part of the name.
    const QString received = QString(300, u'n') + QStringLiteral(". not a file type at all");
    const QString saved = QBIMFileTransfer::safeDownloadName(received);
    expectShortened(received, saved, QString());
    // The 24 characters from the dot on are dropped rather than kept as an extension, and the 300
    // letters are cut to 200.
    EXPECT_EQ(saved, QString(200, u'n'));
}

// Processor time of this thread: other work on the machine does not count.
std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    // Only the difference between two readings on the same thread has a meaning here.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(QBIMFileTransferNamingTest, VeryLongNamesAreShortenedQuickly) {
    // Linear work takes milliseconds even with sanitizers; redoing the whole name for every
    // character takes seconds.
    constexpr qint64 kQuicklyMs = 200;
    // The name comes from a peer and is named on the main thread.
    for (const char* piece : {"a", "😀", "👍🏽"}) {
        const QString unit = QString::fromUtf8(piece);
        // Dividing by the unit's length keeps the names equally long: 160,000, 80,000 or 40,000
        // repeats of 1, 2 or 4 UTF-16 units all make 160,000 before the extension.
        const QString received = unit.repeated(160'000 / unit.size()) + QStringLiteral(".pdf");
        const std::chrono::nanoseconds before = threadCpuTime();
        const QString saved = QBIMFileTransfer::safeDownloadName(received);
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(threadCpuTime() - before);
        EXPECT_LT(spent.count(), kQuicklyMs) << piece;
        expectShortened(received, saved, QStringLiteral(".pdf"));
    }
}

// The speed is bytes divided by seconds, shown in steps of 1024 and cut down, not rounded: 1048575
// bytes in one second is 1023KB/S, and one byte more is 1MB/S. Zero seconds must give 0B/S instead
// of a division by zero.
TEST(QBIMFileTransferSpeedTest, SpeedText) {
    struct Case {
        qint64 bytes;
        double seconds;
        const char* text;
    } cases[] = {
        {500, 1, "500B/S"},       {2097152, 1, "2MB/S"}, {1024, 0.5, "2KB/S"}, {1023, 1, "1023B/S"},
        {1048575, 1, "1023KB/S"}, {1048576, 1, "1MB/S"}, {0, 0, "0B/S"},       {10, 0.1, "100B/S"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBIMFileTransfer::formatSpeed(c.bytes, c.seconds), QString::fromLatin1(c.text))
            << c.bytes << " in " << c.seconds;
    }
}

TEST(QBIMFileTransferSpeedTest, ProgressIsThrottledToATenthOfASecond) {
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    QBIMFileTransferStatus status;
    // The first interval is measured from this time, so the calls at 50 and 99 ms fall within the
    // tenth of a second and report nothing.
    status.lastSpeedTime = start;
    EXPECT_FALSE(status.reportProgress(start.addMSecs(50), 100, 100, 4096).has_value());
    EXPECT_FALSE(status.reportProgress(start.addMSecs(99), 0, 100, 4096).has_value());
    const auto report = status.reportProgress(start.addMSecs(500), 1024, 1124, 4096);
    ASSERT_TRUE(report.has_value());
    // Both 1024 bytes and 1124, which adds the 100 from the silent call, give 2KB/S over 0.5 s, so
    // this value does not show whether silent bytes are counted.
    EXPECT_EQ(report->speed, QStringLiteral("2KB/S"));
    EXPECT_DOUBLE_EQ(report->progress, 1124.0 / 4096.0);
    EXPECT_EQ(status.lastSpeedTime, start.addMSecs(500));
    // The second report covers just the 500 bytes and the one second since the last one. The
    // expected size of 0 stands in for an unknown total, and progress must then be 0.0 rather than
    // the result of a division by zero.
    const auto next = status.reportProgress(start.addMSecs(1500), 500, 1624, 0);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->speed, QStringLiteral("500B/S"));
    EXPECT_DOUBLE_EQ(next->progress, 0.0);
    // A clock that goes back starts the interval again.
    EXPECT_FALSE(status.reportProgress(start, 10, 1634, 4096).has_value());
    EXPECT_FALSE(status.reportProgress(start.addMSecs(50), 10, 1644, 4096).has_value());
}

}  // namespace
