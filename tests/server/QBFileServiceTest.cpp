// The object-storage file service against the object-store stand-in.
#include <QDirIterator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>

#include "foundation/QBClock.h"
#include "foundation/QBFObjectKey.h"
#include "im/QBIMFileTransfer.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMModelEnvironment.h"
#include "server/QBFAliyunSign.h"
#include "server/QBFileTestSizes.h"
#include "server/QBObjectStoreTestSupport.h"

namespace {

// Collects the progress callbacks of one transfer. The mutex lets a test poll count() while
// callbacks may still be arriving; the plain fields are read without it, which is sound only after
// the task has finished.
struct ProgressLog {
    std::mutex mutex;
    qint64 calls = 0;
    qint64 lastSoFar = 0;
    qint64 lastExpected = 0;
    bool decreasing = false;

    // The first argument is dropped because the tests check running totals. decreasing sticks once
    // set: totals 5, 9, 7, 12 leave it true although the last step rises again. An equal total
    // does not count as a decrease.
    void add(qint64, qint64 soFar, qint64 expected) {
        std::lock_guard lock(mutex);
        if (soFar < lastSoFar) {
            decreasing = true;
        }
        ++calls;
        lastSoFar = soFar;
        lastExpected = expected;
    }
    // Takes the lock because the cancel tests call this in a wait loop while the transfer is still
    // running.
    qint64 count() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class QBFileServiceTest : public QBObjectStoreTestBase {
protected:
    // A failed ASSERT leaves a test early and skips its own resetSource() call. Resetting here
    // keeps a shifted clock from reaching the next test.
    void TearDown() override { QBClock::resetSource(); }

    // Builds an upload of a file on disk. The log is captured as a raw pointer, so it has to
    // outlive the transfer; with a null log no progress handler is installed at all.
    std::shared_ptr<QBFUploadFileRequest> uploadRequest(const QString& path,
                                                        ProgressLog* log = nullptr) {
        auto request = std::make_shared<QBFUploadFileRequest>();
        request->setUrl(path);
        if (log) {
            request->setProgress([log](qint64 a, qint64 b, qint64 c) { log->add(a, b, c); });
        }
        return request;
    }

    // Waits until the stand-in has recorded a request of this operation.
    static bool waitForOp(const QString& op) {
        // The wait is bounded and its outcome returned, so a caller has to assert on it; otherwise
        // a cancel that follows could run before the request is in flight.
        return QBTest::waitUntil([&] { return !requests(op).isEmpty(); }, std::chrono::seconds(20));
    }

    // A plain GET of an address through the network stack (what the image cache does).
    static int statusOfGet(const QString& address) {
        QNetworkAccessManager manager;
        // StrictMode makes QUrl reject a malformed address instead of repairing it, so wrong
        // escaping in a signed query is not silently corrected before it is sent.
        QNetworkRequest request{QUrl(address, QUrl::StrictMode)};
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        request.setSslConfiguration(ssl);
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the loop if the reply does not finish within 15 seconds. When no response has
        // arrived by then, the status attribute is missing and toInt() gives 0, which matches
        // neither 200 nor 403, so the caller's check fails instead of hanging.
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    // QDir::Hidden is needed because the names start with a dot and would otherwise be left out on
    // Unix. The search does not enter subdirectories, which is enough because the tests place
    // their downloads directly in workDir.
    bool tempFilesLeft() const {
        QDirIterator it(workDir, {QStringLiteral(".qbdownload-*")}, QDir::Files | QDir::Hidden);
        return it.hasNext();
    }
};

// Uploads the same file twice through one client. The object key holds the MD5 of the content, so
// the second upload can find the first one's object by a HEAD request and send no body.
TEST_F(QBFileServiceTest, UploadThenRepeatedUploadIsSkipped) {
    const QByteArray data = randomBytes(300 * 1024, 1);
    const QString path = writeFile(QStringLiteral("报告.bin"), data);
    auto client = makeClient();
    ProgressLog progress;
    auto request = uploadRequest(path, &progress);
    // The key is already known before the upload starts, because it depends on the content and not
    // on anything the store returns.
    const QString key = request->objectKey();
    EXPECT_EQ(key, QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData(data));

    const auto task = client->uploadFileAsync(request);
    ASSERT_TRUE(waitFor(task));
    ASSERT_FALSE(task.isFaulted()) << task.error().text().toStdString();
    EXPECT_EQ(task.result().eTag, request->md5());
    EXPECT_GT(progress.count(), 0);
    // These fields are read without the log's lock, which is why they come after waitFor(). The
    // final callback must report the full 307,200 bytes both as sent and as expected.
    EXPECT_EQ(progress.lastSoFar, data.size());
    EXPECT_EQ(progress.lastExpected, data.size());
    EXPECT_FALSE(progress.decreasing);
    const QJsonObject stored = objectWithKey(key);
    EXPECT_EQ(stored.value(QStringLiteral("md5")).toString(), request->md5());
    // The two characters of the name are six UTF-8 bytes, E6 8A A5 and E5 91 8A, each
    // percent-encoded; the ASCII ending stays readable. A header cannot carry the raw name
    // reliably, hence the filename* form.
    EXPECT_EQ(stored.value(QStringLiteral("content_disposition")).toString(),
              QStringLiteral("attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.bin"));
    ASSERT_EQ(requests(QStringLiteral("put")).size(), 1);
    // Covers the existence check as well as the PUT: both have to be signed in a header, not in
    // the address.
    for (const auto& r : requests()) {
        EXPECT_EQ(r.toObject().value(QStringLiteral("auth")).toString(), QStringLiteral("header"));
    }

    // Empties the request record but leaves the stored object, so the count further down covers
    // the second upload alone while that upload still finds its object.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("requests/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    ProgressLog again;
    auto repeat = uploadRequest(path, &again);
    const auto second = client->uploadFileAsync(repeat);
    ASSERT_TRUE(waitFor(second));
    ASSERT_FALSE(second.isFaulted());
    // A skipped upload still has to fill in the eTag, since callers read the result in the same
    // way whether or not bytes were sent.
    EXPECT_EQ(second.result().eTag, request->md5());
    // No body was sent, so the progress handler must not have been called, not even with a final
    // total.
    EXPECT_EQ(again.count(), 0);
    const QJsonArray made = requests();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first().toObject().value(QStringLiteral("op")).toString(),
              QStringLiteral("head"));
}

TEST_F(QBFileServiceTest, DownloadGivesTheUploadedBytes) {
    // The size is 716,800 + 3 = 716,803 bytes. The three extra bytes keep it off a round chunk
    // boundary, so a lost or padded last chunk would show in the comparison.
    const QByteArray data = randomBytes(700 * 1024 + 3, 2);
    auto client = makeClient();
    auto up = std::make_shared<QBFUploadFileRequest>();
    up->setData(data);
    up->setIsImage(true);
    const auto upload = client->uploadFileAsync(up);
    ASSERT_TRUE(waitFor(upload));
    ASSERT_FALSE(upload.isFaulted());

    ProgressLog progress;
    auto down = std::make_shared<QBFDownloadFileRequest>();
    down->setObjectKey(up->objectKey());
    down->setDownloadToFilePath(QDir(workDir).filePath(QStringLiteral("copy.bin")));
    down->setProgress([&progress](qint64 a, qint64 b, qint64 c) { progress.add(a, b, c); });
    const auto download = client->downloadFileAsync(down);
    ASSERT_TRUE(waitFor(download));
    ASSERT_FALSE(download.isFaulted()) << download.error().text().toStdString();
    EXPECT_EQ(readFile(down->downloadToFilePath()), data);
    // With a destination path the bytes go to the file and the result's downloadData stays empty.
    // The request further down sets no path and gets the same bytes in memory instead.
    EXPECT_TRUE(download.result().downloadData.isEmpty());
    EXPECT_EQ(progress.lastSoFar, data.size());
    EXPECT_EQ(progress.lastExpected, data.size());
    EXPECT_FALSE(tempFilesLeft());

    auto memory = std::make_shared<QBFDownloadFileRequest>();
    memory->setObjectKey(up->objectKey());
    const auto inMemory = client->downloadFileAsync(memory);
    ASSERT_TRUE(waitFor(inMemory));
    EXPECT_EQ(inMemory.result().downloadData, data);
}

TEST_F(QBFileServiceTest, MissingKeyFailsWithCodeOne) {
    auto client = makeClient();
    auto down = std::make_shared<QBFDownloadFileRequest>();
    // The key is well formed, a known prefix and a full MD5, so it gets past the key check that
    // InvalidKeyIsRefusedWithoutAsking covers and the store itself reports it missing.
    const QString key = QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData("nothing here");
    down->setObjectKey(key);
    down->setDownloadToFilePath(QDir(workDir).filePath(QStringLiteral("missing.bin")));
    const auto task = client->downloadFileAsync(down);
    ASSERT_TRUE(waitFor(task));
    ASSERT_TRUE(task.isFaulted());
    EXPECT_EQ(task.error().domain(), QStringLiteral("com.quillbox.error.file"));
    EXPECT_EQ(task.error().code(), 1);
    EXPECT_EQ(task.error().userInfo().value(QStringLiteral("desc")).toString(),
              QStringLiteral("Object key '%1' doesn't exist").arg(key));
    EXPECT_FALSE(QFile::exists(down->downloadToFilePath()));
    // The existence check settles the matter, so no GET is sent and no temporary file is left
    // behind.
    EXPECT_TRUE(requests(QStringLiteral("get")).isEmpty());
    EXPECT_FALSE(tempFilesLeft());
}

TEST_F(QBFileServiceTest, InvalidKeyIsRefusedWithoutAsking) {
    auto client = makeClient();
    // The first key climbs out of the store's folders, and the second has a known prefix but six
    // characters where an MD5 has 32.
    for (const char* key : {"../../etc/passwd", "smallfile/ABCDEF", ""}) {
        auto down = std::make_shared<QBFDownloadFileRequest>();
        down->setObjectKey(QString::fromLatin1(key));
        const auto task = client->downloadFileAsync(down);
        // There is no wait here on purpose: the task has to be complete when downloadFileAsync()
        // returns, which shows that the key was checked before any work was queued.
        ASSERT_TRUE(task.isCompleted()) << key;
        EXPECT_EQ(task.error().code(), QBFAliyunClient::InvalidObjectKey) << key;
    }
    EXPECT_TRUE(requests().isEmpty());
}

// One run of the retry test: how many leading requests of this operation answer 500, and whether
// the transfer is expected to survive them.
struct RetryCase {
    const char* op;
    int failures;
    bool succeeds;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the struct's raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.op << " fails " << c.failures << " times";
}

class QBFileServiceRetryTest : public QBFileServiceTest,
                               public ::testing::WithParamInterface<RetryCase> {};

// One attempt and three retries make four requests at most. With three failures the fourth request
// succeeds; with four failures the last retry fails too and the task ends with that error.
TEST_P(QBFileServiceRetryTest, ServerErrorsAreRetriedThreeTimes) {
    const RetryCase& c = GetParam();
    const QByteArray data = randomBytes(64 * 1024, 3);
    auto client = makeClient();
    const QString key = QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData(data);
    // A download needs its object in place to get past the existence check. For the upload cases
    // it must be absent, or the upload would be skipped and no PUT would be sent.
    if (QByteArray(c.op) == "get") {
        seedObject(key, data);
    }
    addBehavior({{"op", c.op}, {"mode", "fail"}, {"status", 500}, {"count", c.failures}});
    QBError error;
    if (QByteArray(c.op) == "get") {
        auto down = std::make_shared<QBFDownloadFileRequest>();
        down->setObjectKey(key);
        down->setDownloadToFilePath(QDir(workDir).filePath(QStringLiteral("retry.bin")));
        const auto task = client->downloadFileAsync(down);
        ASSERT_TRUE(waitFor(task));
        error = task.error();
        if (c.succeeds) {
            EXPECT_EQ(readFile(down->downloadToFilePath()), data);
        }
    } else {
        auto up = std::make_shared<QBFUploadFileRequest>();
        up->setData(data);
        const auto task = client->uploadFileAsync(up);
        ASSERT_TRUE(waitFor(task));
        error = task.error();
    }
    // A task that succeeded gives a null error, so this one comparison covers both outcomes.
    EXPECT_EQ(error.isNull(), c.succeeds) << error.text().toStdString();
    if (!c.succeeds) {
        EXPECT_EQ(QBOSSClient::serverStatus(error), 500);
    }
    // Counts the failed attempts too: 3 failures give min(4, 4) = 4 requests and 4 failures give
    // min(5, 4) = 4, so a fifth attempt would be caught.
    EXPECT_EQ(requests(QString::fromLatin1(c.op)).size(), std::min(c.failures + 1, 4));
}

INSTANTIATE_TEST_SUITE_P(Operations, QBFileServiceRetryTest,
                         ::testing::Values(RetryCase{"head", 3, true}, RetryCase{"put", 3, true},
                                           RetryCase{"get", 3, true}, RetryCase{"put", 4, false},
                                           RetryCase{"head", 4, false}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) {
                             // Test names have to be unique within the suite and may hold only
                             // letters, digits and underscores. "put" and "head" both occur twice,
                             // so the failure count is what tells their runs apart, as in
                             // put_fails_3_times.
                             return std::string(info.param.op) + "_fails_" +
                                    std::to_string(info.param.failures) + "_times";
                         });

TEST_F(QBFileServiceTest, DroppedConnectionIsRetried) {
    auto client = makeClient();
    auto up = std::make_shared<QBFUploadFileRequest>();
    up->setData(randomBytes(10 * 1024, 4));
    addBehavior({{"op", "put"}, {"mode", "drop"}, {"count", 1}});
    const auto task = client->uploadFileAsync(up);
    ASSERT_TRUE(waitFor(task));
    EXPECT_FALSE(task.isFaulted()) << task.error().text().toStdString();
    // The dropped attempt was recorded before the connection closed, so one drop and one success
    // make two. A lost connection is thus retried like a server error.
    EXPECT_EQ(requests(QStringLiteral("put")).size(), 2);
}

TEST_F(QBFileServiceTest, RequestTimeOutEndsTheCall) {
    QBOSSClientConfiguration configuration = fastConfiguration();
    // Two attempts of 300 ms end well inside the 4-second wait below, while an answer delayed by 5
    // seconds would miss it. If the limit were ignored, the wait itself would fail.
    configuration.requestTimeoutMs = 300;
    configuration.maxRetryCount = 1;
    auto client = makeClient(configuration);
    addBehavior({{"op", "head"}, {"mode", "delay"}, {"seconds", 5}});
    auto up = std::make_shared<QBFUploadFileRequest>();
    up->setData("late");
    const auto task = client->uploadFileAsync(up);
    ASSERT_TRUE(waitFor(task, std::chrono::seconds(4)));
    EXPECT_EQ(task.error().domain(), QBOSSClient::kClientErrorDomain);
    EXPECT_EQ(task.error().code(), QBOSSClient::TimedOut);
    // One retry follows the first time-out, so two requests are recorded before TimedOut is
    // reported.
    EXPECT_EQ(requests(QStringLiteral("head")).size(), 2);
}

TEST_F(QBFileServiceTest, CancelDuringTheExistenceCheck) {
    auto client = makeClient();
    // The answer is held back for 30 seconds and the waits after cancel() last 5, so the tasks can
    // end in time only because of the cancellation.
    addBehavior({{"op", "head"}, {"mode", "delay"}, {"seconds", 30}});
    auto up = std::make_shared<QBFUploadFileRequest>();
    up->setData(randomBytes(1024, 5));
    const auto upload = client->uploadFileAsync(up);
    // Cancelling before the request has reached the store would test the case of
    // CancelBeforeStartNeverAsks instead.
    ASSERT_TRUE(waitForOp(QStringLiteral("head")));
    up->cancel();
    ASSERT_TRUE(waitFor(upload, std::chrono::seconds(5)));
    EXPECT_TRUE(QBOSSClient::isCancellation(upload.error()));
    EXPECT_TRUE(up->isCancelled());

    auto down = std::make_shared<QBFDownloadFileRequest>();
    down->setObjectKey(up->objectKey());
    down->setDownloadToFilePath(QDir(workDir).filePath(QStringLiteral("never.bin")));
    const auto download = client->downloadFileAsync(down);
    // The record was not cleared, so the upload's HEAD request is still in it and the download's
    // is the second.
    ASSERT_TRUE(QBTest::waitUntil([] { return requests(QStringLiteral("head")).size() == 2; }));
    down->cancel();
    ASSERT_TRUE(waitFor(download, std::chrono::seconds(5)));
    EXPECT_TRUE(QBOSSClient::isCancellation(download.error()));
    // Neither transfer got beyond its existence check: no body was sent, none was fetched, and no
    // file was created.
    EXPECT_TRUE(requests(QStringLiteral("put")).isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("get")).isEmpty());
    EXPECT_FALSE(QFile::exists(down->downloadToFilePath()));
}

TEST_F(QBFileServiceTest, CancelBeforeStartNeverAsks) {
    auto client = makeClient();
    auto up = std::make_shared<QBFUploadFileRequest>();
    up->setData("x");
    // The flag is set before the request is handed over and has to be honoured then, without even
    // an existence check. The task still completes, with a cancellation error, so a caller waiting
    // on it is released.
    up->cancel();
    const auto task = client->uploadFileAsync(up);
    ASSERT_TRUE(waitFor(task));
    EXPECT_TRUE(QBOSSClient::isCancellation(task.error()));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(QBFileServiceTest, CancelDuringTheUpload) {
    auto client = makeClient();
    // The store takes the body slowly, so most of the 8 MiB is still to come when the first
    // progress callback arrives.
    addBehavior({{"op", "put"}, {"mode", "slow"}, {"rate", 256 * 1024}});
    const QString path = writeFile(QStringLiteral("big.bin"), randomBytes(8 * MiB, 6));
    ProgressLog progress;
    auto up = uploadRequest(path, &progress);
    const auto task = client->uploadFileAsync(up);
    // Waits for progress and not just for a recorded request, so that the body is known to be
    // moving when cancel() is called.
    ASSERT_TRUE(QBTest::waitUntil([&] { return progress.count() > 0; }, std::chrono::seconds(20)));
    up->cancel();
    ASSERT_TRUE(waitFor(task, std::chrono::seconds(5)));
    EXPECT_TRUE(QBOSSClient::isCancellation(task.error()));
    // An interrupted PUT must not leave a partial object under the key; a later upload of the same
    // file would find it and be skipped.
    EXPECT_TRUE(objectWithKey(up->objectKey()).isEmpty());
}

TEST_F(QBFileServiceTest, CancelDuringTheDownload) {
    auto client = makeClient();
    const QByteArray data = randomBytes(2 * MiB, 7);
    const QString key = QStringLiteral("middlefile/") + QBOSSClient::md5HexOfData(data);
    seedObject(key, data);
    // Slows the answer so that the cancellation falls in the middle of the body, after the first
    // bytes have been received.
    addBehavior({{"op", "get"}, {"mode", "slow"}, {"rate", 128 * 1024}});
    ProgressLog progress;
    auto down = std::make_shared<QBFDownloadFileRequest>();
    down->setObjectKey(key);
    down->setDownloadToFilePath(QDir(workDir).filePath(QStringLiteral("slow.bin")));
    down->setProgress([&progress](qint64 a, qint64 b, qint64 c) { progress.add(a, b, c); });
    const auto task = client->downloadFileAsync(down);
    ASSERT_TRUE(QBTest::waitUntil([&] { return progress.count() > 0; }, std::chrono::seconds(20)));
    down->cancel();
    ASSERT_TRUE(waitFor(task, std::chrono::seconds(5)));
    EXPECT_TRUE(QBOSSClient::isCancellation(task.error()));
    // Neither the destination nor the temporary file may survive, since a file at the destination
    // path would look like a finished download.
    EXPECT_FALSE(QFile::exists(down->downloadToFilePath()));
    EXPECT_FALSE(tempFilesLeft());
}

TEST_F(QBFileServiceTest, DamagedDownloadIsNotKept) {
    auto client = makeClient();
    const QByteArray data = randomBytes(50 * 1024, 8);
    const QString key = QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData(data);
    seedObject(key, data);
    // The object is stored intact and only the answer to the GET is altered, so the existence
    // check passes and the difference shows up in the received bytes.
    addBehavior({{"op", "get"}, {"mode", "corrupt"}});
    auto down = std::make_shared<QBFDownloadFileRequest>();
    down->setObjectKey(key);
    down->setDownloadToFilePath(QDir(workDir).filePath(QStringLiteral("damaged.bin")));
    const auto task = client->downloadFileAsync(down);
    ASSERT_TRUE(waitFor(task));
    EXPECT_EQ(task.error().code(), QBFAliyunClient::ChecksumMismatch);
    // The bytes are checked before the file takes its final name, so damaged content does not
    // appear at the destination.
    EXPECT_FALSE(QFile::exists(down->downloadToFilePath()));
    EXPECT_FALSE(tempFilesLeft());
}

TEST_F(QBFileServiceTest, ExistingDestinationIsNeverReplaced) {
    auto client = makeClient();
    const QByteArray data = randomBytes(1000, 9);
    const QString key = QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData(data);
    seedObject(key, data);
    const QString path = writeFile(QStringLiteral("mine.txt"), "keep me");
    auto down = std::make_shared<QBFDownloadFileRequest>();
    down->setObjectKey(key);
    down->setDownloadToFilePath(path);
    const auto task = client->downloadFileAsync(down);
    ASSERT_TRUE(waitFor(task));
    // Downloading does not overwrite: a file already at the path makes the destination unusable,
    // and the check below confirms that its content is untouched.
    EXPECT_EQ(task.error().code(), QBFAliyunClient::UnusableDestination);
    EXPECT_EQ(readFile(path), QByteArray("keep me"));
    EXPECT_FALSE(tempFilesLeft());
}

TEST_F(QBFileServiceTest, WrongSecretAndClockSkewAreRefused) {
    QBObjectStoreSettings wrong = settings();
    // The secret is the one setting that differs; key id and bucket stay right, so the refusal can
    // come from the signature alone.
    wrong.accessKeySecret = QStringLiteral("0").repeated(30);
    auto refused = makeClient(fastConfiguration(), wrong);
    QBOSSCall call;
    call.bucket = wrong.bucket;
    call.objectKey = QStringLiteral("smallfile/") + QBOSSClient::md5HexOfData("x");
    // Sent through the inner client, without the upload and download steps around it, so that the
    // store's own answer can be read from the error.
    const auto bad = refused->client()->send(call);
    ASSERT_TRUE(waitFor(bad));
    EXPECT_EQ(QBOSSClient::serverStatus(bad.error()), 403);
    EXPECT_EQ(bad.error().userInfo().value(QBOSSClient::kServerCodeKey).toString(),
              QStringLiteral("SignatureDoesNotMatch"));

    auto client = makeClient();
    // Puts the client 20 minutes, or 1,200 seconds, behind. Requests are signed with QBClock's
    // time, so the stated date is too old for the store although the secret is right.
    QBClock::setSourceForTesting([] { return QDateTime::currentDateTime().addSecs(-20 * 60); });
    const auto skewed = client->client()->send(call);
    ASSERT_TRUE(waitFor(skewed));
    EXPECT_EQ(skewed.error().userInfo().value(QBOSSClient::kServerCodeKey).toString(),
              QStringLiteral("RequestTimeTooSkewed"));
    QBClock::resetSource();
    // The same call with the true time gets NoSuchKey. That answer means the signature was
    // accepted and only the object is absent, so the earlier refusal was due to the clock.
    const auto fine = client->client()->send(call);
    ASSERT_TRUE(waitFor(fine));
    EXPECT_EQ(fine.error().userInfo().value(QBOSSClient::kServerCodeKey).toString(),
              QStringLiteral("NoSuchKey"));
}

TEST_F(QBFileServiceTest, ExistenceCheckNeverBlocksTheMainThread) {
    auto client = makeClient();
    const auto task =
        client->client()->doesObjectExist(client->bucket(), QStringLiteral("smallfile/x"));
    // The call is made on the test's own thread and has to return a task that is already complete,
    // with an error and without a request, so no network wait can have held the thread.
    ASSERT_TRUE(task.isCompleted());
    EXPECT_EQ(task.error().code(), QBOSSClient::InvalidArgument);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(QBFileServiceTest, SignedAddressAcceptedWithinItsLifetimeOnly) {
    const QBObjectStoreSettings s = settings();
    const QByteArray data = randomBytes(4096, 10);
    const QString key = QStringLiteral("image/") + QBOSSClient::md5HexOfData(data);
    seedObject(key, data);
    // The expiry is fixed once, before the loop; the tests below move the store's clock and leave
    // the address as it is.
    const quint64 expires = static_cast<quint64>(QDateTime::currentSecsSinceEpoch()) +
                            QBFAliyunSign::kSignedUrlLifetimeSeconds;
    for (const bool thumbnail : {false, true}) {
        const QString url = QBFAliyunSign::signedUrl(s.publicBaseUrl, key, thumbnail, expires,
                                                     s.accessKeyId, s.accessKeySecret, s.bucket);
        // The previous pass left the store's clock 610 seconds ahead, so it has to be set back
        // before a fresh address can be accepted.
        setStoreClockOffset(0);
        EXPECT_EQ(statusOfGet(url), 200) << thumbnail;
        // 590 is accepted and 610 refused, which fits a lifetime of about 600 seconds with ten
        // seconds to spare for the test's own running time. A change to kSignedUrlLifetimeSeconds
        // has to move both offsets.
        setStoreClockOffset(590);
        EXPECT_EQ(statusOfGet(url), 200) << thumbnail;
        setStoreClockOffset(610);
        EXPECT_EQ(statusOfGet(url), 403) << thumbnail;
    }
    for (const auto& r : requests()) {
        EXPECT_EQ(r.toObject().value(QStringLiteral("auth")).toString(), QStringLiteral("url"));
    }
}

class QBObjectStoreSignedUrlTest : public QBFileServiceTest {
protected:
    // The signer and the addresses are process-wide, so they are cleared for later tests. This
    // override replaces the one in QBFileServiceTest, which has to be called explicitly or the
    // clock would stay shifted.
    void TearDown() override {
        QBIMModelEnvironment::setUrlSigner(QString(), {});
        QBIMModelEnvironment::setObjectStoreAddresses(QString(), QString());
        QBFileServiceTest::TearDown();
    }
};

TEST_F(QBObjectStoreSignedUrlTest, ImageModelAddressesThroughTheSigningSeam) {
    const QBObjectStoreSettings s = settings();
    QBIMFileTransfer::installModelSigner(s);
    const QByteArray data = randomBytes(2048, 11);
    const QString key = QStringLiteral("image/") + QBOSSClient::md5HexOfData(data);
    seedObject(key, data);
    auto image = QBIMDataModel::create<QBIMImageModel>();
    image->setUrl(key);
    // Only the fixed start is compared, because the expiry and signature after it change with the
    // time of signing; the GET requests below test those.
    EXPECT_TRUE(image->imageOssUrl().startsWith(s.publicBaseUrl + u'/' + key +
                                                QStringLiteral("?OSSAccessKeyId=")));
    EXPECT_EQ(statusOfGet(image->imageOssUrl()), 200);
    EXPECT_EQ(statusOfGet(image->thumbOssUrl()), 200);

    // Signed now, fetched after its lifetime.
    const QString signedNow = image->imageOssUrl();
    // The same stored address is fetched ten seconds after and ten seconds before its end. The
    // refusal followed by success shows that time alone decides, not a fault in the signature.
    setStoreClockOffset(QBFAliyunSign::kSignedUrlLifetimeSeconds + 10);
    EXPECT_EQ(statusOfGet(signedNow), 403);
    setStoreClockOffset(QBFAliyunSign::kSignedUrlLifetimeSeconds - 10);
    EXPECT_EQ(statusOfGet(signedNow), 200);
    setStoreClockOffset(0);

    // Signed by a client whose clock is a lifetime behind.
    QBClock::setSourceForTesting([] {
        // The expiry is this clock plus the lifetime, so it comes out ten seconds before the
        // present and the address has expired before it is used.
        return QDateTime::currentDateTime().addSecs(-QBFAliyunSign::kSignedUrlLifetimeSeconds - 10);
    });
    // Calling imageOssUrl() again signs anew with the shifted clock. The address is a plain string
    // from then on, so the clock can be reset before it is fetched.
    const QString stale = image->imageOssUrl();
    QBClock::resetSource();
    EXPECT_EQ(statusOfGet(stale), 403);
}

TEST_F(QBFileServiceTest, MultipartAboveTheThreshold) {
    auto client = makeClient();
    client->setMultipartThreshold(MiB);
    const QByteArray data = randomBytes(11 * MiB + 12345, 12);
    const QString path = writeFile(QStringLiteral("large.bin"), data);
    ProgressLog progress;
    auto up = uploadRequest(path, &progress);
    QString initId;
    // Atomic because the callback may run on another thread. Both captured variables have to
    // outlive the task, and initId is read only after waitFor().
    std::atomic<int> initCalls = 0;
    up->setMultiPartInit([&](const QString& id) {
        initId = id;
        ++initCalls;
    });
    const auto task = client->uploadFileAsync(up);
    ASSERT_TRUE(waitFor(task));
    ASSERT_FALSE(task.isFaulted()) << task.error().text().toStdString();
    // The result has to carry the MD5 of the whole file, as with a simple PUT, and not a value
    // derived from the separate parts.
    EXPECT_EQ(task.result().eTag, QBOSSClient::md5HexOfData(data));
    EXPECT_EQ(initCalls.load(), 1);
    EXPECT_EQ(up->uploadId(), initId);
    EXPECT_EQ(objectWithKey(up->objectKey()).value(QStringLiteral("md5")).toString(),
              QBOSSClient::md5HexOfData(data));
    EXPECT_TRUE(requests(QStringLiteral("put")).isEmpty());
    // Three equal parts with a shorter last one fit a part size from about 3.7 to 5.5 MiB for
    // these 11 MiB and 12,345 bytes. A part size outside that range changes this count.
    EXPECT_EQ(requests(QStringLiteral("upload_part")).size(), 3);
    EXPECT_EQ(requests(QStringLiteral("complete")).size(), 1);
    // Completing the upload has to leave no open multipart upload in the store.
    EXPECT_TRUE(stack->objectStoreControl(QStringLiteral("uploads"), {}, false)
                    .value(QStringLiteral("uploads"))
                    .toArray()
                    .isEmpty());
    EXPECT_EQ(progress.lastSoFar, data.size());
    EXPECT_EQ(progress.lastExpected, data.size());
    // Progress runs over the whole file, so the total must not fall back when one part ends and
    // the next begins.
    EXPECT_FALSE(progress.decreasing);
    // The archive exists to resume an unfinished upload, so it is removed once the upload has
    // completed.
    EXPECT_FALSE(QFile::exists(QBFMultipartStatus::archivePath(client->cacheDir(), initId)));
}

TEST_F(QBFileServiceTest, MultipartFailureEndsTheTaskAndResumes) {
    auto client = makeClient();
    client->setMultipartThreshold(MiB);
    const QByteArray data = randomBytes(11 * MiB, 13);
    const QString path = writeFile(QStringLiteral("resume.bin"), data);
    // The second part is refused for good (not retried).
    addBehavior(
        {{"op", "upload_part"}, {"mode", "fail"}, {"status", 403}, {"after", 1}, {"count", 1}});
    auto first = uploadRequest(path);
    const auto failed = client->uploadFileAsync(first);
    ASSERT_TRUE(waitFor(failed));
    ASSERT_TRUE(failed.isFaulted());
    EXPECT_EQ(QBOSSClient::serverStatus(failed.error()), 403);
    // The id remains on the request after the failure, and together with the archived state it is
    // all the second attempt needs.
    const QString uploadId = first->uploadId();
    ASSERT_FALSE(uploadId.isEmpty());
    EXPECT_TRUE(QFile::exists(QBFMultipartStatus::archivePath(client->cacheDir(), uploadId)));

    // The failed attempt recorded an initiate request and parts of its own; without clearing them
    // the counts below would mix both attempts.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("requests/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    // A new request for the same file, given only the old id, stands for a caller that resumes
    // later.
    auto again = uploadRequest(path);
    again->setUploadId(uploadId);
    const auto resumed = client->uploadFileAsync(again);
    ASSERT_TRUE(waitFor(resumed));
    ASSERT_FALSE(resumed.isFaulted()) << resumed.error().text().toStdString();
    EXPECT_TRUE(requests(QStringLiteral("initiate")).isEmpty());
    EXPECT_EQ(requests(QStringLiteral("upload_part")).size(), 2);  // part 1 was kept
    EXPECT_EQ(objectWithKey(again->objectKey()).value(QStringLiteral("md5")).toString(),
              QBOSSClient::md5HexOfData(data));
    EXPECT_FALSE(QFile::exists(QBFMultipartStatus::archivePath(client->cacheDir(), uploadId)));
}

TEST_F(QBFileServiceTest, MultipartWithAForgottenUploadIdStartsAfresh) {
    auto client = makeClient();
    client->setMultipartThreshold(MiB);
    const QString path = writeFile(QStringLiteral("forgotten.bin"), randomBytes(6 * MiB, 14));
    auto up = uploadRequest(path);
    // The id has a plausible form but was not issued by this store, and nothing is archived for
    // it. The client has to start a new upload and not fail.
    up->setUploadId(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    const auto task = client->uploadFileAsync(up);
    ASSERT_TRUE(waitFor(task));
    ASSERT_FALSE(task.isFaulted()) << task.error().text().toStdString();
    // The new id replaces the unusable one on the request, so a later resume would use the right
    // upload.
    EXPECT_NE(up->uploadId(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(requests(QStringLiteral("initiate")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("upload_part")).size(), 2);
}

TEST_F(QBFileServiceTest, MultipartCancelledBetweenParts) {
    auto client = makeClient();
    client->setMultipartThreshold(MiB);
    addBehavior({{"op", "upload_part"}, {"mode", "slow"}, {"rate", 1024 * 1024}});
    const QString path = writeFile(QStringLiteral("cancel.bin"), randomBytes(11 * MiB, 15));
    ProgressLog progress;
    auto up = uploadRequest(path, &progress);
    const auto task = client->uploadFileAsync(up);
    ASSERT_TRUE(QBTest::waitUntil([&] { return progress.count() > 0; }, std::chrono::seconds(20)));
    up->cancel();
    ASSERT_TRUE(waitFor(task, std::chrono::seconds(10)));
    EXPECT_TRUE(QBOSSClient::isCancellation(task.error()));
    // Without a complete request the store does not assemble the parts into an object, even if
    // some of them had already arrived.
    EXPECT_TRUE(requests(QStringLiteral("complete")).isEmpty());
}

}  // namespace
