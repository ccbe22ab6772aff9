/*
 * Moves files to and from one bucket of an object store through QBOSSClient. uploadFileAsync first
 * asks whether the key exists, then sends the content in one PUT or in parts; the parts path runs
 * multipartInit, listMultiparts and uploadParts, each needing the result of the one before. A
 * download asks the same question, checks the MD5 where the key holds one, and gives the file its
 * final name last. Outcomes travel through completion sources, while pool jobs and continuations
 * share one Context per call and one cancel handle per request.
 */
#include "server/QBFAliyunClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include "foundation/QBBackground.h"
#include "foundation/QBFObjectKey.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"

// What a transfer needs from the client object, gathered when the call begins. Pool jobs and
// continuations hold this and not the QBFAliyunClient, so they can outlive it and keep the
// threshold and folder they started with.
struct QBFAliyunClient::Context {
    std::shared_ptr<QBOSSClient> client;
    QString bucket;
    QString cacheDir;
    quint64 multipartThreshold = kSinglePutLimit;
};

namespace {

using Context = QBFAliyunClient::Context;
using ContextPtr = std::shared_ptr<const Context>;
using UploadSource = QBFTaskCompletionSource<QBFUploadFileResponse>;
using UploadRequestPtr = std::shared_ptr<QBFUploadFileRequest>;

const QString kTempDownloadPattern = QStringLiteral(".qbdownload-XXXXXX");

// The text is also stored under two keys, so a reader of either one finds it.
QBError fileError(QBFAliyunClient::ErrorCode code, const QString& text) {
    return QBError(QBFAliyunClient::kErrorDomain, code, text,
                   {{QBError::kTextKey, text}, {QBFAliyunClient::kDescriptionKey, text}});
}

// The request object that every call of this transfer shares, so one cancel reaches them all.
std::shared_ptr<QBOSSRequest> transferHandle(QBFRequest& request) {
    // Made on first use and stored back in the request, so later steps and a second pass of
    // multipartUpload get the same object.
    std::shared_ptr<QBOSSRequest> handle = request.ossRequest();
    if (!handle) {
        handle = std::make_shared<QBOSSRequest>();
        request.setOssRequest(handle);
    }
    return handle;
}

// Sends the whole content in one PUT. The response carries the MD5 the request gave before
// sending, not a value from the store's reply. The existence, null and cancel checks are left to
// uploadFileAsync.
void putObject(const ContextPtr& ctx, const UploadSource& source, const UploadRequestPtr& request) {
    const QString md5 = request->md5();
    QBOSSCall call;
    call.verb = "PUT";
    call.bucket = ctx->bucket;
    call.objectKey = request->objectKey();
    call.contentType = "application/octet-stream";
    // The store compares this header with the bytes it receives and refuses the PUT when they
    // differ.
    call.contentMd5 = QBOSSClient::contentMd5FromHex(md5);
    if (const QString name = request->name(); !name.isEmpty()) {
        call.extraHeaders.append(
            {"Content-Disposition", QBFAliyunClient::contentDisposition(name)});
    }
    // Bytes in memory win over the file; the path is used only when there are none.
    if (!request->data().isEmpty()) {
        call.body = request->data();
    } else {
        call.bodyFile = request->url();
    }
    call.uploadProgress = [progress = request->progress()](qint64 now, qint64 soFar,
                                                           qint64 expected) {
        QB_LOG_VERBOSE("net", "{}, {}, {}", now, soFar, expected);
        if (progress) {
            progress(now, soFar, expected);
        }
    };
    ctx->client->send(std::move(call), transferHandle(*request))
        .continueWith([ctx, source, md5](const QBFTask<QBOSSResponse>& task) {
            if (task.isFaulted()) {
                source.trySetError(task.error());
            } else {
                source.trySetResult(QBFUploadFileResponse{md5});
            }
        });
}

// Gives the id of the upload to work on: the one the request already carries, without a network
// call, or a new one from the store. The request is not changed here; multipartUpload puts a new
// id into it.
QBFTask<QString> multipartInit(const ContextPtr& ctx, const UploadRequestPtr& request) {
    if (!request->uploadId().isEmpty()) {
        return QBFTask<QString>::withResult(request->uploadId());
    }
    const QString name = request->name();
    QBFTaskCompletionSource<QString> source;
    ctx->client
        ->initiateMultipartUpload(
            ctx->bucket, request->objectKey(),
            name.isEmpty() ? QByteArray() : QBFAliyunClient::contentDisposition(name),
            transferHandle(*request))
        .continueWith(
            [ctx, source](const QBFTask<QString>& task) { source.trySetOutcomeOf(task); });
    return source.task();
}

// Builds the plan that uploadParts works from: a part with an ETag is done, one with an empty ETag
// is still to be sent. The request must already hold its upload id.
QBFTask<QBFMultipartStatus> listMultiparts(const ContextPtr& ctx, const UploadRequestPtr& request) {
    const qint64 size = static_cast<qint64>(request->fileSize());
    const QString uploadId = request->uploadId();
    // An archived plan of this upload is preferred because the parts already stored were cut by
    // it; without one the file is divided from its size.
    QBFMultipartStatus plan = QBFMultipartStatus::load(ctx->cacheDir, uploadId, size)
                                  .value_or(QBFMultipartStatus::planWithFileSize(size));
    plan.uploadId = uploadId;
    QBFTaskCompletionSource<QBFMultipartStatus> source;
    ctx->client->listParts(ctx->bucket, request->objectKey(), uploadId, transferHandle(*request))
        .continueWith([ctx, source, plan](const QBFTask<QList<QBOSSPartInfo>>& task) mutable {
            if (task.isFaulted()) {
                source.trySetError(task.error());
                return;
            }
            for (auto& part : plan.parts) {
                part.eTag.clear();  // only what the store holds counts
            }
            // A stored part counts only when its number and size both match the plan. With parts 1
            // to 3 planned, and the store listing 1 at its planned size and 2 at another, part 1
            // is done while 2 and 3 are sent. A listed number outside the plan is ignored.
            for (const QBOSSPartInfo& listed : task.result()) {
                auto it = plan.parts.find(listed.partNumber);
                if (it != plan.parts.end() && it->partSize == listed.partSize) {
                    it->eTag = listed.eTag;
                }
            }
            source.trySetResult(plan);
        });
    return source.task();
}

// Brings an ETag into the form of a lower-case hex digest: "9A0F" with its quotes becomes 9a0f.
// Without this a quoted ETag would look like a damaged part in next(). The size test leaves a lone
// quote mark alone, since it would count as both the opening and the closing one.
QString bareETag(QString eTag) {
    eTag = eTag.trimmed();
    if (eTag.size() >= 2 && eTag.startsWith(u'"') && eTag.endsWith(u'"')) {
        eTag = eTag.mid(1, eTag.size() - 2);
    }
    return eTag.toLower();
}

// Uploads the missing parts one after the other, archiving the plan after each, then completes.
struct PartsRun : std::enable_shared_from_this<PartsRun> {
    ContextPtr ctx;
    UploadRequestPtr request;
    QBFMultipartStatus status;
    UploadSource source;
    QString md5;
    QString objectKey;
    QString file;
    qint64 total = 0;
    // Bytes of finished parts: those stored before this run plus those sent since. The part in
    // flight is not included.
    qint64 done = 0;

    // Handles one part and is called again from the continuation once that part is stored, so a
    // single part is in flight at a time and status and done are not changed by two parts at once.
    // The first error settles the source and ends the chain.
    void next() {
        auto it = std::find_if(status.parts.begin(), status.parts.end(),
                               [](const QBFPartInfo& part) { return part.eTag.isEmpty(); });
        if (it == status.parts.end()) {
            complete();
            return;
        }
        const qint32 number = it->partNumber;
        const qint64 offset = status.offsetOfPart(number);
        const qint64 length = it->partSize;
        // Nothing else holds the run once uploadParts has returned; the copies of this pointer in
        // the lambdas keep it alive until the chain ends.
        auto self = shared_from_this();
        // Reading the part for its MD5 is disk work; keep it off the network thread.
        QBBackground::startOnPool([self, number, offset, length] {
            const QString partMd5 = QBOSSClient::md5HexOfFile(self->file, offset, length);
            if (partMd5.isEmpty()) {
                self->source.trySetError(fileError(
                    QBFAliyunClient::NoContent, QStringLiteral("Cannot read the file to upload")));
                return;
            }
            // Progress arrives for the part but is passed on for the whole file. With 10 MB of 25
            // MB done, 2 MB into the next part is reported as 12 of 25; the part's own expected
            // size is dropped.
            auto progress = [self](qint64 now, qint64 soFar, qint64) {
                const auto& callback = self->request->progress();
                QB_LOG_VERBOSE("net", "{}, {}, {}", now, self->done + soFar, self->total);
                if (callback) {
                    callback(now, self->done + soFar, self->total);
                }
            };
            self->ctx->client
                ->uploadPart(self->ctx->bucket, self->objectKey, self->status.uploadId, number,
                             self->file, offset, length, QBOSSClient::contentMd5FromHex(partMd5),
                             progress, transferHandle(*self->request))
                .continueWith([self, number, length, partMd5](const QBFTask<QString>& task) {
                    if (task.isFaulted()) {
                        self->source.trySetError(task.error());
                        return;
                    }
                    // The ETag of an uploaded part is the MD5 of its bytes, so a difference means
                    // that other content was stored. The part then stays without an ETag in the
                    // plan and the upload fails.
                    if (bareETag(task.result()) != partMd5) {
                        self->source.trySetError(
                            fileError(QBFAliyunClient::InvalidUpload,
                                      QStringLiteral("The store did not keep the part intact")));
                        return;
                    }
                    // The ETag is kept as received, because complete() sends it back to the store.
                    // It must be set before next(), which would otherwise pick the same part
                    // again.
                    self->status.parts[number].eTag = task.result();
                    self->done += length;
                    self->status.save(self->ctx->cacheDir);
                    self->next();
                });
        });
    }

    // Reached when no part lacks an ETag. The archived plan is removed only after the store has
    // joined the parts; if that call fails, the plan remains for a later resume.
    void complete() {
        auto self = shared_from_this();
        const QList<QBFPartInfo> parts = status.parts.values();
        QList<QBOSSPartInfo> listed(parts.cbegin(), parts.cend());
        ctx->client
            ->completeMultipartUpload(ctx->bucket, objectKey, status.uploadId, listed,
                                      transferHandle(*request))
            .continueWith([self](const QBFTask<QBOSSResponse>& task) {
                if (task.isFaulted()) {
                    self->source.trySetError(task.error());
                    return;
                }
                QBFMultipartStatus::remove(self->ctx->cacheDir, self->status.uploadId);
                self->source.trySetResult(QBFUploadFileResponse{self->md5});
            });
    }
};

QBFTask<QBFUploadFileResponse> uploadParts(const ContextPtr& ctx, const UploadRequestPtr& request,
                                           const QBFMultipartStatus& status) {
    auto run = std::make_shared<PartsRun>();
    run->ctx = ctx;
    run->request = request;
    run->status = status;
    run->md5 = request->md5();
    run->objectKey = request->objectKey();
    run->file = request->url();
    run->total = status.totalSize();
    // Parts stored earlier count from the start: with parts of 10, 10 and 5 MB and the first one
    // stored, progress begins at 10 of 25.
    for (const QBFPartInfo& part : status.parts) {
        if (!part.eTag.isEmpty()) {
            run->done += part.partSize;
        }
    }
    QBFTask<QBFUploadFileResponse> task = run->source.task();
    // An empty plan has no missing part, so next() would go straight to complete() with nothing to
    // join.
    if (status.parts.isEmpty() || run->file.isEmpty()) {
        run->source.trySetError(
            fileError(QBFAliyunClient::NoContent, QStringLiteral("Nothing to upload in parts")));
        return task;
    }
    run->next();
    return task;
}

// Chains the three steps and settles the source from the first that fails or from the last.
// mayRestart is false in the pass this method starts itself, which limits restarts to one.
void multipartUpload(const ContextPtr& ctx, const UploadSource& source,
                     const UploadRequestPtr& request, bool mayRestart) {
    if (request->isCancelled()) {
        source.trySetError(QBOSSClient::cancellationError());
        return;
    }
    // Noted before the request gets a new id, after which a new and a resumed upload look alike.
    const bool resumed = !request->uploadId().isEmpty();
    multipartInit(ctx, request)
        .continueWith([ctx, source, request, resumed, mayRestart](const QBFTask<QString>& init) {
            if (init.isFaulted()) {
                source.trySetError(init.error());
                return;
            }
            const QString uploadId = init.result();
            if (!resumed) {
                // Must come before listMultiparts, which reads the id from the request. The
                // callback runs for a new id, not for a resumed one.
                request->setUploadId(uploadId);
                if (const auto& callback = request->multiPartInit()) {
                    callback(uploadId);
                }
            }
            listMultiparts(ctx, request)
                .continueWith([ctx, source, request, resumed, mayRestart,
                               uploadId](const QBFTask<QBFMultipartStatus>& listing) {
                    if (listing.isFaulted()) {
                        // The store forgot an upload we resumed (aborted or expired): start afresh
                        // once.
                        if (resumed && mayRestart &&
                            QBOSSClient::serverStatus(listing.error()) == 404) {
                            // With the id cleared, the second pass gets a new upload from the
                            // store and runs the multiPartInit callback with its id.
                            QBFMultipartStatus::remove(ctx->cacheDir, uploadId);
                            request->setUploadId(QString());
                            multipartUpload(ctx, source, request, false);
                            return;
                        }
                        source.trySetError(listing.error());
                        return;
                    }
                    uploadParts(ctx, request, listing.result())
                        .continueWith([source](const QBFTask<QBFUploadFileResponse>& parts) {
                            source.trySetOutcomeOf(parts);
                        });
                });
        });
}

}  // namespace

QBFAliyunClient::QBFAliyunClient(const QBObjectStoreSettings& settings,
                                 QBOSSClientConfiguration configuration)
    : m_client(std::make_shared<QBOSSClient>(settings.endpoint, settings.accessKeyId,
                                             settings.accessKeySecret, configuration)),
      m_bucket(settings.bucket) {
    m_client->setExtraCaCertificates(settings.extraCaCertificates);
}

// Works out and creates the default folder on first use, then remembers it. A path already in
// m_cacheDir is returned as it is, without creating the folder.
QString QBFAliyunClient::cacheDir() const {
    if (m_cacheDir.isEmpty()) {
        m_cacheDir = QDir(QBPathHelper::cacheDir()).filePath(kCacheFolderName);
        QDir().mkpath(m_cacheDir);  // a failure only costs resuming
    }
    return m_cacheDir;
}

std::shared_ptr<const QBFAliyunClient::Context> QBFAliyunClient::context() const {
    auto ctx = std::make_shared<Context>();
    ctx->client = m_client;
    ctx->bucket = m_bucket;
    ctx->cacheDir = cacheDir();
    ctx->multipartThreshold = m_multipartThreshold;
    return ctx;
}

// Null and cancelled requests are settled before the call returns; the rest is settled later
// through the returned task.
QBFTask<QBFUploadFileResponse> QBFAliyunClient::uploadFileAsync(
    const std::shared_ptr<QBFUploadFileRequest>& request) {
    UploadSource source;
    QBFTask<QBFUploadFileResponse> task = source.task();
    if (!request) {
        source.trySetError(fileError(NoContent, QStringLiteral("No upload request")));
        return task;
    }
    if (request->isCancelled()) {
        source.trySetError(QBOSSClient::cancellationError());
        return task;
    }
    // Taken before the job starts because cacheDir() may write m_cacheDir; the pool thread then
    // does not touch the client object.
    const ContextPtr ctx = context();
    QBBackground::startOnPool([ctx, source, request] {
        const std::shared_ptr<QBOSSRequest> handle = transferHandle(*request);
        const QString objectKey = request->objectKey();
        const QString md5 = request->md5();
        if (objectKey.isEmpty()) {
            source.trySetError(fileError(NoContent, QStringLiteral("There is nothing to upload")));
            return;
        }
        const QBFTask<bool> exists = ctx->client->doesObjectExist(ctx->bucket, objectKey, handle);
        if (exists.isFaulted()) {
            source.trySetError(exists.error());
            return;
        }
        // An object already under the key counts as success: nothing is sent and its content is
        // not compared.
        if (exists.result()) {
            source.trySetResult(QBFUploadFileResponse{md5});
            return;
        }
        // Parts are read as ranges of a file, so bytes in memory go in one PUT whatever their
        // size. A file exactly as long as the threshold already goes in parts.
        const bool multipart = request->data().isEmpty() && !request->url().isEmpty() &&
                               request->fileSize() >= ctx->multipartThreshold;
        if (multipart) {
            multipartUpload(ctx, source, request, true);
        } else {
            putObject(ctx, source, request);
        }
    });
    return task;
}

// Sends at once without asking whether the object exists, and settles the caller's source. The
// request must not be null.
void QBFAliyunClient::uploadFileWithTaskSource(
    const QBFTaskCompletionSource<QBFUploadFileResponse>& source,
    const std::shared_ptr<QBFUploadFileRequest>& request) {
    putObject(context(), source, request);
}

// Enters the parts path whatever the file size, and resumes when the request carries an upload id.
void QBFAliyunClient::uploadMultiPartFileWithTaskSource(
    const QBFTaskCompletionSource<QBFUploadFileResponse>& source,
    const std::shared_ptr<QBFUploadFileRequest>& request) {
    multipartUpload(context(), source, request, true);
}

QBFTask<QString> QBFAliyunClient::multipartInitAsync(
    const std::shared_ptr<QBFUploadFileRequest>& request) {
    return multipartInit(context(), request);
}

QBFTask<QBFMultipartStatus> QBFAliyunClient::listMultipartsAsync(
    const std::shared_ptr<QBFUploadFileRequest>& request) {
    return listMultiparts(context(), request);
}

// Trusts the given status: parts that have an ETag in it are not sent or asked about again, so it
// should come from a recent listing.
QBFTask<QBFUploadFileResponse> QBFAliyunClient::uploadPartsWithRequest(
    const std::shared_ptr<QBFUploadFileRequest>& request, const QBFMultipartStatus& status) {
    return uploadParts(context(), request, status);
}

// With a destination path the content goes into that file and the response is empty; without one
// the response carries the bytes.
QBFTask<QBFDownloadFileResponse> QBFAliyunClient::downloadFileAsync(
    const std::shared_ptr<QBFDownloadFileRequest>& request) {
    QBFTaskCompletionSource<QBFDownloadFileResponse> source;
    QBFTask<QBFDownloadFileResponse> task = source.task();
    if (!request || !QBFObjectKey::isValid(request->objectKey())) {
        source.trySetError(
            fileError(InvalidObjectKey, QStringLiteral("The object key is not valid")));
        return task;
    }
    if (request->isCancelled()) {
        source.trySetError(QBOSSClient::cancellationError());
        return task;
    }
    const ContextPtr ctx = context();
    QBBackground::startOnPool([ctx, source, request] {
        const std::shared_ptr<QBOSSRequest> handle = transferHandle(*request);
        const QString objectKey = request->objectKey();
        const QBFTask<bool> exists = ctx->client->doesObjectExist(ctx->bucket, objectKey, handle);
        if (exists.isFaulted()) {
            source.trySetError(exists.error());
            return;
        }
        if (!exists.result()) {
            source.trySetError(objectKeyNotFoundError(objectKey));
            return;
        }
        const QString destination = request->downloadToFilePath();
        QString tempPath;
        if (!destination.isEmpty()) {
            const QString folder = QFileInfo(destination).absolutePath();
            QDir().mkpath(folder);
            // Lying in the destination's own folder, the temporary file can be renamed without
            // crossing file systems, and an unfinished download does not bear the final name.
            // Auto-remove is off because the file must outlive this object, which only reserves a
            // unique name.
            QTemporaryFile temp(QDir(folder).filePath(kTempDownloadPattern));
            temp.setAutoRemove(false);
            if (!temp.open()) {
                source.trySetError(
                    fileError(UnusableDestination, QStringLiteral("Cannot write into the folder")));
                return;
            }
            tempPath = temp.fileName();
            temp.close();
        }
        QBOSSCall call;
        call.verb = "GET";
        call.bucket = ctx->bucket;
        call.objectKey = objectKey;
        call.sinkFile = tempPath;
        call.downloadProgress = request->progress();
        ctx->client->send(std::move(call), handle)
            .continueWith(
                [ctx, source, objectKey, destination, tempPath](const QBFTask<QBOSSResponse>& get) {
                    // Failures after the GET has started go through here, or the temporary file
                    // would stay behind.
                    auto fail = [&](const QBError& error) {
                        if (!tempPath.isEmpty()) {
                            QFile::remove(tempPath);
                        }
                        source.trySetError(error);
                    };
                    if (get.isFaulted()) {
                        fail(get.error());
                        return;
                    }
                    const QBOSSResponse response = get.result();
                    // A key that holds no MD5 gives an empty text and skips the check. The check
                    // comes before the rename, so a damaged file does not reach its final name.
                    const QString expected = QBFObjectKey::md5OfKey(objectKey);
                    if (!expected.isEmpty() && response.bodyMd5 != expected) {
                        fail(fileError(ChecksumMismatch,
                                       QStringLiteral("The downloaded file is damaged")));
                        return;
                    }
                    if (destination.isEmpty()) {
                        source.trySetResult(QBFDownloadFileResponse{response.body});
                        return;
                    }
                    const QFileInfo target(destination);
                    // An existing file is not replaced. isSymLink() is asked as well because
                    // exists() follows links and is false for a link whose target is gone.
                    if (target.exists() || target.isSymLink() ||
                        !QFile::rename(tempPath, destination)) {
                        fail(fileError(UnusableDestination,
                                       QStringLiteral("Cannot save the file under its name")));
                        return;
                    }
                    // QTemporaryFile creates its file for the owner alone and the rename keeps
                    // that, so group and others get read access here. The result is not checked:
                    // the download succeeds even if this step fails.
                    QFile::setPermissions(destination,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
                    source.trySetResult(QBFDownloadFileResponse{});
                });
    });
    return task;
}

QString QBFAliyunClient::encodedString(const QString& text) {
    return QBString::qb_urlEncoded(text);
}

QBError QBFAliyunClient::objectKeyNotFoundError(const QString& objectKey) {
    return fileError(ObjectKeyNotFound,
                     QStringLiteral("Object key '%1' doesn't exist").arg(objectKey));
}

// Percent-encodes the UTF-8 bytes of the name so that any name fits in a header: "a b.txt" gives
// attachment; filename*=UTF-8''a%20b.txt.
QByteArray QBFAliyunClient::contentDisposition(const QString& name) {
    return QByteArrayLiteral("attachment; filename*=UTF-8''") + QUrl::toPercentEncoding(name);
}
