/*
 * Moves message files to and from an object store, with one transfer serving the models that ask
 * for the same object key. An upload first hashes its file on a pool thread to learn the key, then
 * joins or creates a status on the main thread; a download knows its key and reserves a
 * destination before it starts. Progress and completion return through the main thread, where
 * applyReport and finishStatus update the models. State keeps the waiting lists and tables behind
 * one mutex. Whichever of finishStatus and cancelModel takes a waiter out of its list also ends
 * its task.
 */
#include "im/QBIMFileTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <mutex>

#include "foundation/QBBackground.h"
#include "foundation/QBClock.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBFObjectKey.h"
#include "foundation/QBFileManager.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBPathHelper.h"
#include "foundation/QBString.h"
#include "model/im/QBIMModelEnvironment.h"
#include "server/QBFAliyunSign.h"
#include "server/QBObjectStoreSettings.h"

// Held by shared pointer in the pool job, the handlers and the posted steps, so they can finish
// their work even after the QBIMFileTransfer that started them is gone. The mutex also guards each
// status's list of models and its progress counters. It is not recursive, so model setters and
// task completions run after it is released: code they trigger may call isUploading or
// isDownloading.
struct QBIMFileTransfer::State {
    mutable std::mutex mutex;
    QHash<QString, std::shared_ptr<QBIMFileTransferStatus>> uploadStatus;
    QHash<QString, std::shared_ptr<QBIMFileTransferStatus>> downloadStatus;
    // Uploads whose file is still being hashed: not yet joined to a status.
    QList<QBIMFileTransferStatus::Waiter> preparing;
    // Destinations chosen by running downloads, so two downloads never pick the same name.
    QSet<QString> reservedPaths;
};

namespace {

using StatePtr = std::shared_ptr<QBIMFileTransfer::State>;
using StatusPtr = std::shared_ptr<QBIMFileTransferStatus>;
using Waiter = QBIMFileTransferStatus::Waiter;
using Table = QHash<QString, StatusPtr>;

// Received names may be long; leave room for "(9999)" within the file system's 255 bytes.
constexpr qsizetype kMaxNameBytes = 200;
// A longer tail after the last dot is part of the name, not a file type.
constexpr qsizetype kMaxExtensionLength = 16;

// The caller must hold the state's mutex for as long as it uses the returned reference.
Table& tableOf(QBIMFileTransfer::State& state, bool upload) {
    return upload ? state.uploadStatus : state.downloadStatus;
}

QBError transferError(QBFAliyunClient::ErrorCode code, const QString& text) {
    return QBError(QBFAliyunClient::kErrorDomain, code, text, {{QBError::kTextKey, text}});
}

// For requests that end before they have a status: the model takes its final state first, so
// whoever reacts to the failed task already sees Failed.
void failAtOnce(const std::shared_ptr<QBIMFileModel>& model,
                const QBFTaskCompletionSource<QBFNone>& source, const QBError& error) {
    model->setTransferState(QBIMFileTransferState::Failed);
    source.trySetError(error);
}

// Compares by pointer, not by key or content, because two messages with the same file wait as
// separate models and each can cancel alone. Returns -1 when the model is not in the list.
qsizetype indexOfModel(const QList<Waiter>& waiters, const QBIMFileModel* model) {
    for (qsizetype i = 0; i < waiters.size(); ++i) {
        if (waiters.at(i).model.get() == model) {
            return i;
        }
    }
    return -1;
}

// Shows a report on the models that still wait when it arrives on the main thread.
void applyReport(const StatePtr& state, const StatusPtr& status,
                 const QBIMFileTransferStatus::Report& report, bool upload) {
    // The list is read when the report lands, not when it was made. A model that has cancelled is
    // no longer in it, and after finishStatus the list is empty, so a late report cannot overwrite
    // a final state or the progress of 1.0.
    QList<Waiter> waiters;
    {
        std::lock_guard lock(state->mutex);
        waiters = status->models;
    }
    for (const Waiter& waiter : waiters) {
        waiter.model->setSpeed(report.speed);
        waiter.model->setProgress(report.progress);
        if (upload) {
            waiter.model->setTransferState(QBIMFileTransferState::Running);
        }
    }
}

std::function<void(qint64, qint64, qint64)> progressHandler(const StatePtr& state,
                                                            const StatusPtr& status, bool upload) {
    std::weak_ptr<QBIMFileTransferStatus> weak = status;  // the request inside holds this handler
    return [state, weak, upload](qint64 now, qint64 soFar, qint64 expected) {
        StatusPtr strong = weak.lock();
        if (!strong) {
            return;
        }
        std::optional<QBIMFileTransferStatus::Report> report;
        {
            // Counting and throttling share the lock because the store may report from another
            // thread. Only a report that passes the interval is posted, which keeps a fast
            // transfer from flooding the main thread.
            std::lock_guard lock(state->mutex);
            report = strong->reportProgress(QBClock::now(), now, soFar, expected);
        }
        if (report) {
            QBMainThread::runOnMain([state, strong, report = *report, upload] {
                applyReport(state, strong, report, upload);
            });
        }
    };
}

// Main thread: the transfer ended; every model still waiting gets its final state.
void finishStatus(const StatePtr& state, const StatusPtr& status, const QBFTask<QBFNone>& task,
                  bool upload, const QString& objectKey) {
    QList<Waiter> waiters;
    {
        std::lock_guard lock(state->mutex);
        // Emptying the list under the lock settles a race with cancelling: a cancelModel that
        // comes later finds no waiter and leaves the finished model alone.
        waiters.swap(status->models);
        Table& table = tableOf(*state, upload);
        // The key may already belong to a newer transfer. If the last model cancels and another
        // asks for the same object, the old transfer can still end afterwards; comparing the
        // pointers keeps it from removing its successor's entry.
        if (table.value(objectKey) == status) {
            table.remove(objectKey);
        }
        if (!status->downloadPath.isEmpty()) {
            state->reservedPaths.remove(status->downloadPath);
        }
    }
    const bool failed = task.isFaulted();
    // All models get their final state before the first task completes in the second loop, so a
    // completion that looks at another waiting model does not find it still running.
    for (const Waiter& waiter : waiters) {
        waiter.model->setTransferState(failed ? QBIMFileTransferState::Failed
                                              : QBIMFileTransferState::Done);
        if (!failed) {
            // The last progress report may have been held back by the interval, so success sets
            // the full value itself.
            waiter.model->setProgress(1.0);
        }
    }
    for (const Waiter& waiter : waiters) {
        if (failed) {
            waiter.source.trySetError(task.error());
        } else {
            waiter.source.trySetResult(QBFNone{});
        }
    }
}

// Keeps the store's transfer as the status's task and finishes the status on the main thread
// once it ends.
template <typename Response>
void finishWhenDone(const QBFTask<Response>& transfer, const StatePtr& state,
                    const StatusPtr& status, bool upload, const QString& objectKey) {
    QBFTaskCompletionSource<QBFNone> done;
    // Set before the continuation is attached, because finishStatus later reads the outcome from
    // status->task. The adapter drops the response value, so uploads and downloads can share one
    // finishing path.
    status->task = done.task();
    // The closure holds the status strongly. This keeps it alive until the transfer ends, even
    // when cancelModel has already removed it from the table.
    transfer.continueWith([state, status, done, upload, objectKey](const QBFTask<Response>& ended) {
        if (ended.isFaulted()) {
            done.trySetError(ended.error());
        } else {
            done.trySetResult(QBFNone{});
        }
        // Posted after done has its result, so finishStatus sees an ended task when it asks
        // isFaulted.
        QBMainThread::runOnMain([state, status, upload, objectKey] {
            finishStatus(state, status, status->task, upload, objectKey);
        });
    });
}

// Main thread: the model leaves; the transfer stops when it was the last one waiting.
void cancelModel(const StatePtr& state, const std::shared_ptr<QBIMFileModel>& model, bool upload) {
    std::optional<Waiter> leaving;
    StatusPtr stopped;
    {
        std::lock_guard lock(state->mutex);
        if (upload) {
            // A model whose file is still being hashed has no status yet, and its url may not be
            // the key of this upload. The preparing list is therefore searched first, and a hit
            // there leaves the tables untouched.
            const qsizetype i = indexOfModel(state->preparing, model.get());
            if (i >= 0) {
                leaving = state->preparing.takeAt(i);
            }
        }
        Table& table = tableOf(*state, upload);
        const StatusPtr status = table.value(model->url());
        if (!leaving && status) {
            const qsizetype i = indexOfModel(status->models, model.get());
            if (i >= 0) {
                leaving = status->models.takeAt(i);
                // With two models on one object, the first to cancel only leaves the list and the
                // transfer runs on for the second. When the second cancels too, the list is empty
                // and the request is stopped.
                if (status->models.isEmpty()) {
                    // A new request for the object starts afresh instead of joining a cancelled
                    // one.
                    table.remove(model->url());
                    if (!status->downloadPath.isEmpty()) {
                        state->reservedPaths.remove(status->downloadPath);
                    }
                    stopped = status;
                }
            }
        }
    }
    if (!leaving) {
        return;
    }
    // Cancelled outside the lock, since handlers of the request take the same mutex. The waiter
    // has left the list by now, so the error that ends the transfer cannot turn this model from
    // Cancelled into Failed.
    if (stopped && stopped->request) {
        stopped->request->cancel();
    }
    model->setTransferState(QBIMFileTransferState::Cancelled);
    leaving->source.trySetError(QBOSSClient::cancellationError());
}

bool isInsideFolder(const QString& folder, const QString& path) {
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps a sibling such as "/a/Downloads2/x" from passing for "/a/Downloads".
    // The second test demands a direct child, so "/a/Downloads/sub/x" is refused as well.
    return cleaned.startsWith(root + u'/') && QFileInfo(cleaned).dir() == QDir(root);
}

}  // namespace

// ------------------------------------------------------------------------------------ status

std::optional<QBIMFileTransferStatus::Report> QBIMFileTransferStatus::reportProgress(
    const QDateTime& now, qint64 bytesThisTime, qint64 soFar, qint64 expected) {
    // Bytes are added even when this call shows nothing, so the next report covers them; a
    // negative count adds nothing.
    m_bytesSinceReport += std::max<qint64>(0, bytesThisTime);
    // Without an earlier time the interval counts as over, so the first call reports at once and
    // its speed is worked out over 100 ms.
    const qint64 elapsedMs = lastSpeedTime.isValid() ? lastSpeedTime.msecsTo(now)
                                                     : QBIMFileTransfer::kProgressIntervalMs;
    if (elapsedMs < 0) {
        lastSpeedTime = now;  // the clock went back: start the interval again
        return std::nullopt;
    }
    if (elapsedMs < QBIMFileTransfer::kProgressIntervalMs) {
        return std::nullopt;
    }
    Report report;
    // Example: 65536 bytes arrive 50 ms after the last report and are only counted. Another 65536
    // arrive at 125 ms, which gives 131072 bytes in 0.125 s, or 1048576 per second, shown as
    // "1MB/S".
    report.speed =
        QBIMFileTransfer::formatSpeed(m_bytesSinceReport, static_cast<double>(elapsedMs) / 1000.0);
    // An unknown or zero total shows 0 instead of dividing by it, and the clamp holds the value at
    // 1 when more bytes arrive than were expected.
    report.progress =
        expected > 0
            ? std::clamp(static_cast<double>(soFar) / static_cast<double>(expected), 0.0, 1.0)
            : 0.0;
    m_bytesSinceReport = 0;
    lastSpeedTime = now;
    return report;
}

// ---------------------------------------------------------------------------------- transfer

QBIMFileTransfer& QBIMFileTransfer::shared() {
    // The instance is created on first use and never deleted, so it stays usable during static
    // destruction at exit. Incomplete settings only log a warning; the client is built all the
    // same.
    static QBIMFileTransfer* instance = [] {
        const QBObjectStoreSettings settings =
            QBObjectStoreSettings::fromDeployment(QBDeployment::shared());
        if (!settings.isComplete()) {
            QB_LOG_WARN("im",
                        "the object-storage settings are incomplete; file transfers will fail");
        }
        return new QBIMFileTransfer(std::make_shared<QBFAliyunClient>(settings));
    }();
    return *instance;
}

void QBIMFileTransfer::installModelSigner() {
    installModelSigner(QBObjectStoreSettings::fromDeployment(QBDeployment::shared()));
}

void QBIMFileTransfer::installModelSigner(const QBObjectStoreSettings& settings) {
    QBIMModelEnvironment::setObjectStoreAddresses(
        settings.publicBaseUrl, settings.endpoint.toString(QUrl::StripTrailingSlash));
    const QString accessKeyId = settings.accessKeyId;
    const QString secret = settings.accessKeySecret;
    const QString bucket = settings.bucket;
    // The signer outlives this call, so it captures copies of the strings. The settings reference
    // may point to a temporary, as it does in the overload without arguments.
    QBIMModelEnvironment::setUrlSigner(
        accessKeyId,
        [accessKeyId, secret, bucket](const QString& objectKey, bool thumbnail, qint64 expires) {
            // A negative expiry becomes 0 before the cast; as an unsigned number, -1 would turn
            // into 18446744073709551615.
            return QBFAliyunSign::authrozationUrlSignatureWithObjectKey(
                objectKey, thumbnail, static_cast<quint64>(std::max<qint64>(0, expires)),
                accessKeyId, secret, bucket);
        });
}

QBIMFileTransfer::QBIMFileTransfer(std::shared_ptr<QBFAliyunClient> client, QString downloadDir)
    : m_client(std::move(client)),
      m_downloadDir(downloadDir.isEmpty() ? QBPathHelper::downloadDir() : std::move(downloadDir)),
      m_state(std::make_shared<State>()) {}

bool QBIMFileTransfer::isUploading(const QString& objectKey) const {
    std::lock_guard lock(m_state->mutex);
    // False while a file is still being hashed, because the upload enters the table only once its
    // key is known.
    return m_state->uploadStatus.contains(objectKey);
}

bool QBIMFileTransfer::isDownloading(const QString& objectKey) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->downloadStatus.contains(objectKey);
}

QString QBIMFileTransfer::formatSpeed(qint64 bytes, double seconds) {
    // Division truncates at each step: 1023 gives "1023B/S", 1536 gives "1KB/S" and 2097151 gives
    // "1MB/S". A duration of zero or less gives "0B/S".
    const qint64 rate = seconds > 0 ? static_cast<qint64>(static_cast<double>(bytes) / seconds) : 0;
    if (rate < 1024) {
        return QStringLiteral("%1B/S").arg(rate);
    }
    if (rate < 1048576) {
        return QStringLiteral("%1KB/S").arg(rate / 1024);
    }
    return QStringLiteral("%1MB/S").arg(rate / 1048576);
}

QString QBIMFileTransfer::safeDownloadName(const QString& name) {
    const QString safe = QBFileManager::safeFileName(name);
    // A leading dot would hide the file in the Downloads folder; a leading mark has nothing to
    // sit on.
    qsizetype start = 0;
    while (start < safe.size()) {
        const char32_t c = QBString::codePointAt(safe, start);
        if (c != U'.' && !QChar::isSpace(c) && !QChar::isMark(c)) {
            break;
        }
        // Characters outside the basic plane take two UTF-16 units; stepping by one would land in
        // the middle of a pair.
        start += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    if (start == safe.size()) {
        return kFallbackFileName;
    }
    const QString visible = safe.mid(start);
    if (QBString::utf8Prefix(visible, kMaxNameBytes).size() == visible.size()) {
        return visible;
    }
    // Too long: shorten the part before the extension, in one step.
    const qsizetype dot = visible.lastIndexOf(u'.');
    // The extension counts its dot and is at most 16 UTF-16 units, thus at most 48 bytes in UTF-8,
    // which always leaves room for the base. A name of 250 ASCII letters plus ".pdf" keeps 196
    // letters and the 4 bytes of the extension, 200 in all.
    const QString extension =
        dot > 0 && visible.size() - dot <= kMaxExtensionLength ? visible.mid(dot) : QString();
    const QString base = visible.left(visible.size() - extension.size());
    const QString kept = QBString::utf8Prefix(base, kMaxNameBytes - extension.toUtf8().size());
    // Trimming removes a space that the cut may have left just before the extension. The base
    // starts with a visible character, so it does not become empty.
    return kept.trimmed() + extension;
}

QString QBIMFileTransfer::defaultDownloadPathForModel(
    const std::shared_ptr<QBIMFileModel>& model) const {
    const QString name = safeDownloadName(model ? model->name() : QString());
    const QDir folder(m_downloadDir);
    auto taken = [this](const QString& path) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so links are tested separately;
        // otherwise the download could be aimed at a name that a link already holds.
        if (info.exists() || info.isSymLink()) {
            return true;
        }
        std::lock_guard lock(m_state->mutex);
        return m_state->reservedPaths.contains(path);
    };
    const QString first = folder.filePath(name);
    if (!isInsideFolder(m_downloadDir, first)) {
        return QString();
    }
    if (!taken(first)) {
        return first;
    }
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // The number goes before the last dot: "archive.tar.gz" becomes "archive.tar(1).gz". A name
    // without a dot gets it at the end.
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int i = 1; i <= kMaxNameNumber; ++i) {
        const QString candidate =
            folder.filePath(QStringLiteral("%1(%2)").arg(base).arg(i) + extension);
        if (!taken(candidate)) {
            return candidate;
        }
    }
    return QString();
}

QBFTask<QBFNone> QBIMFileTransfer::uploadFile(const std::shared_ptr<QBIMFileModel>& model,
                                              std::function<void()> prepared) {
    QBMainThread::assertMainThread("QBIMFileTransfer::uploadFile");
    Waiter waiter{model, {}, std::move(prepared)};
    // The waiter is copied into the preparing list and into the closure below. Both copies must
    // complete this same task, since cancelModel uses the one in the list.
    const QBFTask<QBFNone> task = waiter.source.task();
    model->setTransferState(QBIMFileTransferState::Running);
    model->setIsUpload(true);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->preparing.append(waiter);
    }
    auto request = std::make_shared<QBFUploadFileRequest>();
    request->setUrl(model->localPath());
    // The model may carry an id from an earlier attempt, because the multipart handler below
    // writes it there.
    request->setUploadId(model->uploadId());
    const StatePtr state = m_state;
    const std::shared_ptr<QBFAliyunClient> client = m_client;
    QBBackground::startOnPool([state, client, request, waiter] {
        // Reading the whole file for its MD5 stays off the main thread.
        const QString objectKey = request->objectKey();
        const QString md5 = request->md5();
        const quint64 size = request->fileSize();
        const QString name = request->name();
        QBMainThread::runOnMain([state, client, request, waiter, objectKey, md5, size, name] {
            const auto& model = waiter.model;
            StatusPtr status;
            {
                std::lock_guard lock(state->mutex);
                // Absence from the list is how a cancellation during hashing shows. Taking the
                // waiter out and adding it to a status happen under one lock, so it is not missing
                // from both lists in between.
                const qsizetype i = indexOfModel(state->preparing, model.get());
                if (i < 0) {
                    return;  // cancelled while hashing; its task has ended
                }
                state->preparing.removeAt(i);
                if (!objectKey.isEmpty()) {
                    if (const StatusPtr running = state->uploadStatus.value(objectKey)) {
                        running->models.append(waiter);
                    } else {
                        status = std::make_shared<QBIMFileTransferStatus>();
                        status->request = request;
                        status->models.append(waiter);
                        // Starting the interval here makes the first report wait its full 100 ms
                        // instead of firing on the first bytes.
                        status->lastSpeedTime = QBClock::now();
                        state->uploadStatus.insert(objectKey, status);
                    }
                }
            }
            if (objectKey.isEmpty()) {
                failAtOnce(model, waiter.source,
                           transferError(QBFAliyunClient::NoContent,
                                         QStringLiteral("The file cannot be read")));
                return;
            }
            model->setChecksum(md5);
            // Needed for models that join as well as for the first one: cancelModel finds the
            // running upload through the model's url.
            model->setUrl(objectKey);
            model->setSize(size);
            model->setName(name);
            if (waiter.prepared) {
                waiter.prepared();
            }
            if (!status) {
                return;  // joined a running upload of the same object
            }
            std::weak_ptr<QBIMFileTransferStatus> weak = status;
            // The handler is set before the upload starts, so an early id is not missed. It goes
            // to the models that are waiting when the main thread gets to it.
            request->setMultiPartInit([state, weak](const QString& uploadId) {
                QBMainThread::runOnMain([state, weak, uploadId] {
                    if (StatusPtr strong = weak.lock()) {
                        QList<Waiter> waiters;
                        {
                            std::lock_guard lock(state->mutex);
                            waiters = strong->models;
                        }
                        for (const Waiter& w : waiters) {
                            w.model->setUploadId(uploadId);
                        }
                    }
                });
            });
            request->setProgress(progressHandler(state, status, true));
            finishWhenDone(client->uploadFileAsync(request), state, status, true, objectKey);
        });
    });
    return task;
}

void QBIMFileTransfer::cancelUpload(const std::shared_ptr<QBIMFileModel>& model) {
    QBMainThread::assertMainThread("QBIMFileTransfer::cancelUpload");
    cancelModel(m_state, model, true);
}

QBFTask<QBFNone> QBIMFileTransfer::downloadFile(const std::shared_ptr<QBIMFileModel>& model) {
    QBMainThread::assertMainThread("QBIMFileTransfer::downloadFile");
    Waiter waiter{model, {}, {}};
    const QBFTask<QBFNone> task = waiter.source.task();
    model->setTransferState(QBIMFileTransferState::Running);
    model->setIsUpload(false);
    const QString objectKey = model->url();
    {
        std::lock_guard lock(m_state->mutex);
        // A second message with the same key starts no request of its own; it shares the running
        // download and points to the same file.
        if (const StatusPtr running = m_state->downloadStatus.value(objectKey)) {
            running->models.append(waiter);
            model->setLocalPath(running->downloadPath);
            return task;
        }
    }
    if (!QBFObjectKey::isValid(objectKey)) {
        failAtOnce(model, waiter.source,
                   transferError(QBFAliyunClient::InvalidObjectKey,
                                 QStringLiteral("The object key is not valid")));
        return task;
    }
    // Called without the lock, because the search takes the mutex itself for each candidate.
    // Nothing else can claim the path before it is reserved below, since downloads start on the
    // main thread only.
    const QString path = defaultDownloadPathForModel(model);
    if (path.isEmpty()) {
        failAtOnce(model, waiter.source,
                   transferError(QBFAliyunClient::UnusableDestination,
                                 QStringLiteral("No free file name in the Downloads folder")));
        return task;
    }
    auto request = std::make_shared<QBFDownloadFileRequest>();
    request->setObjectKey(objectKey);
    request->setDownloadToFilePath(path);
    auto status = std::make_shared<QBIMFileTransferStatus>();
    status->request = request;
    status->models.append(waiter);
    status->downloadPath = path;
    status->lastSpeedTime = QBClock::now();
    {
        // The entry and the reservation go in before the request starts, so finishStatus finds
        // them however soon the transfer ends.
        std::lock_guard lock(m_state->mutex);
        m_state->downloadStatus.insert(objectKey, status);
        m_state->reservedPaths.insert(path);
    }
    model->setLocalPath(path);
    const StatePtr state = m_state;
    request->setProgress(progressHandler(state, status, false));
    finishWhenDone(m_client->downloadFileAsync(request), state, status, false, objectKey);
    return task;
}

void QBIMFileTransfer::cancelDownload(const std::shared_ptr<QBIMFileModel>& model) {
    QBMainThread::assertMainThread("QBIMFileTransfer::cancelDownload");
    cancelModel(m_state, model, false);
}
