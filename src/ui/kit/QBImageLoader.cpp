/*
 * Answers requests for pictures from memory, then disk, then network. Each request is a Waiter
 * under its ticket; requests with the same cache key share a Job, which goes from the disk read,
 * through a download if needed, to one or more decodes. Both tables are used on the main thread
 * only: pool tasks work on copies and post results back with runOnMain. Each step finds its job
 * again by key, because a hash iterator does not survive insertions made in between.
 */
#include "ui/kit/QBImageLoader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "foundation/QBBackground.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBImageCacheKey.h"
#include "foundation/QBImageDecoder.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "server/QBServerAPI.h"

// The empty deleter keeps the shared_ptr from destroying the process-wide cache, and release()
// leaves the loader itself undestroyed until the process ends.
QBImageLoader& QBImageLoader::shared() {
    // Not owned by a static: the cache shares its life with work still on the pool at exit.
    static QBImageLoader* const instance =
        forDeployment(std::shared_ptr<QBImageCache>(&QBImageCache::shared(), [](QBImageCache*) {}),
                      QBDeployment::shared())
            .release();
    return *instance;
}

std::unique_ptr<QBImageLoader> QBImageLoader::forDeployment(std::shared_ptr<QBImageCache> cache,
                                                            const QBDeployment& deployment) {
    auto loader = std::make_unique<QBImageLoader>(std::move(cache));
    loader->setExtraCaCertificates(QBServerAPI::certificatesFromFile(deployment.caFile()));
    return loader;
}

QBImageLoader::QBImageLoader(std::shared_ptr<QBImageCache> cache, QObject* parent)
    : QObject(parent), m_cache(std::move(cache)), m_network(new QNetworkAccessManager(this)) {}

// Dropping m_alive first makes results still queued for the main thread return before they touch
// this object. Each reply is disconnected before abort(), which emits finished and would otherwise
// run downloadFinished during this loop. Completions still waiting are discarded without being
// called.
QBImageLoader::~QBImageLoader() {
    m_alive.reset();
    for (auto& job : m_jobs) {
        if (job.reply) {
            job.reply->disconnect(this);
            job.reply->abort();
        }
    }
}

// Read when a download starts, so a transfer already running keeps the certificates it began with.
void QBImageLoader::setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    m_extraCertificates = certificates;
}

QBImageLoader::Ticket QBImageLoader::loadImage(const QString& address, Completion completion) {
    return loadImage(address, 0, std::move(completion));
}

QBImageLoader::Ticket QBImageLoader::loadImage(const QString& address, int maxPixelSize,
                                               Completion completion) {
    QBMainThread::assertMainThread("QBImageLoader::loadImage");
    const Ticket ticket = m_nextTicket++;
    const QString key = QBImageCacheKey::keyForAddress(address);
    // Sizes are compared as numbers later, so every "full size" request has to become the same 0.
    maxPixelSize = std::max(0, maxPixelSize);
    // Stored before any branch, because each way out below finds the completion by its ticket.
    m_waiters.insert(ticket, Waiter{key, maxPixelSize, std::move(completion)});

    if (!QBString::isWebAddress(QUrl(address, QUrl::StrictMode))) {
        failLater(ticket, QBError(kErrorDomain, kErrorInvalidAddress,
                                  QStringLiteral("The image address is not valid.")));
        return ticket;
    }
    if (QImage image = m_cache->memoryImageForAddress(address, maxPixelSize); !image.isNull()) {
        // Taken out before the call, so a completion that starts or cancels loads meets a table
        // without this entry.
        Waiter waiter = m_waiters.take(ticket);
        if (waiter.completion) {
            waiter.completion(image, QBError());
        }
        return ticket;
    }
    if (auto job = m_jobs.find(key); job != m_jobs.end()) {
        // The ticket joins the running job and causes no second disk read or transfer. While the
        // bytes are still on their way nothing more is needed: decodeJob collects the sizes of all
        // tickets when they arrive.
        job->tickets.append(ticket);
        // Bytes already at hand are decoded at the new size; a decode under way comes back
        // for it when it ends.
        if (!job->data.isEmpty() && !job->decoding) {
            decodeJob(key);
        }
        return ticket;
    }
    // Inserted before the pool task starts, so further calls for this key join it. The job keeps
    // the first caller's address, and a download uses that one for everybody.
    m_jobs.insert(key, Job{address, {ticket}, {}, {}, false, false, false});

    QBBackground::startOnPool(
        [this, alive = std::weak_ptr<int>(m_alive), cache = m_cache, address, key] {
            QByteArray data = cache->diskDataForAddress(address);
            QBMainThread::runOnMain([this, alive, key, data = std::move(data)]() mutable {
                // Must come before any use of a member. It holds because the loader is used on the
                // main thread, where this runs too, so it cannot disappear between the check and
                // the work.
                if (alive.expired()) {
                    return;
                }
                const auto job = m_jobs.find(key);
                if (job == m_jobs.end()) {
                    return;
                }
                // No bytes means the disk has no copy.
                if (data.isEmpty()) {
                    startDownload(key);
                    return;
                }
                job->data = std::move(data);
                job->fromDisk = true;
                decodeJob(key);
            });
        });
    return ticket;
}

void QBImageLoader::cancelLoad(Ticket ticket) {
    const auto waiter = m_waiters.constFind(ticket);
    if (waiter == m_waiters.constEnd()) {
        return;
    }
    // An address refused as invalid has a waiter but no job, so finding none here is normal. The
    // job is looked up before the erase because the key is read from the waiter.
    if (auto job = m_jobs.find(waiter->key); job != m_jobs.end()) {
        job->tickets.removeAll(ticket);
    }
    m_waiters.erase(waiter);
}

void QBImageLoader::cachedImageExists(const QString& address, std::function<void(bool)> done) {
    if (!done) {
        return;
    }
    if (!m_cache->memoryImageForAddress(address).isNull()) {
        QBMainThread::runOnMain([done = std::move(done)] { done(true); });
        return;
    }
    // Neither closure refers to the loader, so the answer still comes if it is destroyed
    // meanwhile.
    QBBackground::startOnPool([cache = m_cache, address, done = std::move(done)]() mutable {
        const bool exists = cache->diskImageExists(address);
        QBMainThread::runOnMain([done = std::move(done), exists] { done(exists); });
    });
}

QImage QBImageLoader::memoryImage(const QString& address, int maxPixelSize) const {
    return m_cache->memoryImageForAddress(address, maxPixelSize);
}

void QBImageLoader::startDownload(const QString& key) {
    const auto job = m_jobs.find(key);
    if (job == m_jobs.end()) {
        return;
    }
    QNetworkRequest request{QUrl(job->address, QUrl::StrictMode)};
    // Qt takes milliseconds, here 60000, and counts the time without any data moving, not the
    // length of the whole transfer.
    request.setTransferTimeout(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kTransferTimeout).count()));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Added to the default list, so the system's authorities stay trusted.
    if (!m_extraCertificates.isEmpty()) {
        ssl.addCaCertificates(m_extraCertificates);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    // Counts attempts, including failed ones and the second try after a damaged disk copy.
    ++m_downloadCount;
    QNetworkReply* reply = m_network->get(request);
    job->reply = reply;
    // The total is -1 when the server gives no length, so the bytes received are tested as well.
    // Exactly 33554432 bytes still pass.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxImageBytes || total > kMaxImageBytes) {
            // Set before abort(), which emits finished at once: downloadFinished needs the mark to
            // tell this case from a network failure.
            reply->setProperty("qbTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, key, reply] { downloadFinished(key, reply); });
}

void QBImageLoader::downloadFinished(const QString& key, QNetworkReply* reply) {
    // Deferred deletion, since this runs inside the reply's own signal; placed first so that every
    // return below is covered.
    reply->deleteLater();
    const auto job = m_jobs.find(key);
    if (job == m_jobs.end() || job->reply != reply) {
        return;
    }
    // Tested before error(), because an aborted reply reports an error too.
    if (reply->property("qbTooLarge").toBool()) {
        QB_LOG_WARN("net", "an image of more than {} bytes was dropped: {}", kMaxImageBytes,
                    key.toStdString());
        finishJob(key, QImage(),
                  QBError(kErrorDomain, kErrorTooLarge, QStringLiteral("The image is too large.")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // 0 when no HTTP answer arrived at all.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The key, not the address: a signed address is a credential until it expires.
        QB_LOG_WARN("net", "image download failed (HTTP {}, {}): {}", status,
                    static_cast<int>(reply->error()), key.toStdString());
        finishJob(key, QImage(),
                  QBError(kErrorDomain, kErrorDownloadFailed,
                          QStringLiteral("The image could not be downloaded."),
                          {{QStringLiteral("status"), status}}));
        return;
    }
    job->data = reply->readAll();
    job->unsaved = true;
    // Ends the job here, because empty data elsewhere means that the bytes have not arrived yet.
    if (job->data.isEmpty()) {
        finishJob(key, QImage(),
                  QBError(kErrorDomain, kErrorNotAnImage,
                          QStringLiteral("The downloaded file is not an image.")));
        return;
    }
    decodeJob(key);
}

void QBImageLoader::decodeJob(const QString& key) {
    const auto job = m_jobs.find(key);
    if (job == m_jobs.end() || job->decoding) {
        return;
    }
    // Each size is decoded once: waiters for 0, 200 and 200 give the list 0, 200, and two decodes
    // answer three callers.
    QList<int> sizes;
    for (const Ticket ticket : std::as_const(job->tickets)) {
        if (const auto waiter = m_waiters.constFind(ticket); waiter != m_waiters.constEnd()) {
            if (!sizes.contains(waiter->maxPixelSize)) {
                sizes.append(waiter->maxPixelSize);
            }
        }
    }
    // A download nobody waits for any more still fills the cache.
    if (sizes.isEmpty()) {
        sizes.append(0);
    }
    job->decoding = true;
    const bool unsaved = job->unsaved;
    // Cleared as the task takes the duty over, so a later round for another size does not write
    // the same bytes to disk again.
    job->unsaved = false;
    QBBackground::startOnPool([this, alive = std::weak_ptr<int>(m_alive), cache = m_cache,
                               address = job->address, key, data = job->data, sizes, unsaved] {
        QHash<int, Decoded> decoded;
        bool anyImage = false;
        for (const int size : sizes) {
            QBImageDecoder::Result result = QBImageDecoder::decode(data, size);
            if (result.image.isNull()) {
                QB_LOG_WARN("net", "an image could not be decoded ({}): {}",
                            result.error.toStdString(), key.toStdString());
                // The error belongs to this size alone; the remaining sizes are still tried.
                decoded.insert(
                    size,
                    Decoded{QImage(),
                            result.tooLarge
                                ? QBError(kErrorDomain, kErrorTooLarge,
                                          QStringLiteral("The image is too large."))
                                : QBError(kErrorDomain, kErrorNotAnImage,
                                          QStringLiteral("The downloaded file is not an image."))});
                continue;
            }
            anyImage = true;
            // Stored before the image is moved into the result on the next line, which leaves it
            // empty.
            cache->storeMemoryImage(result.image, address, size);
            decoded.insert(size, Decoded{std::move(result.image), QBError()});
        }
        // One size that decodes is enough to prove the bytes are a picture; otherwise nothing
        // reaches the disk.
        if (unsaved && anyImage) {
            cache->storeEncodedData(data, address);
        }
        QBMainThread::runOnMain([this, alive, key, decoded = std::move(decoded)] {
            if (!alive.expired()) {
                deliverDecoded(key, decoded);
            }
        });
    });
}

void QBImageLoader::deliverDecoded(const QString& key, const QHash<int, Decoded>& decoded) {
    const auto job = m_jobs.find(key);
    if (job == m_jobs.end()) {
        return;
    }
    // Reset first, or the decodeJob call below would return at once and the waiting callers would
    // get no answer.
    job->decoding = false;
    const bool anyImage = std::any_of(decoded.cbegin(), decoded.cend(),
                                      [](const Decoded& d) { return !d.image.isNull(); });
    if (job->fromDisk && !anyImage) {
        // A damaged disk copy: fetch the picture again.
        job->fromDisk = false;
        // Emptied so that a caller joining during the download does not start a decode of the
        // damaged bytes. The tickets stay in the job, and with fromDisk now false a second failure
        // is reported instead of retried.
        job->data.clear();
        startDownload(key);
        return;
    }
    QList<Ticket> answered;
    QList<Ticket> waiting;
    for (const Ticket ticket : std::as_const(job->tickets)) {
        const auto waiter = m_waiters.constFind(ticket);
        if (waiter == m_waiters.constEnd()) {
            continue;
        }
        (decoded.contains(waiter->maxPixelSize) ? answered : waiting).append(ticket);
    }
    // If sizes 0 and 200 were decoded and a caller for 400 joined meanwhile, the first two are
    // answered now and only the 400 ticket stays.
    job->tickets = waiting;
    // Callers that came during the decode with a size of their own get another round.
    if (waiting.isEmpty()) {
        // The job is settled before any completion runs, so one that loads the same address again
        // starts afresh or joins the next round.
        m_jobs.erase(job);
    } else {
        decodeJob(key);
    }
    for (const Ticket ticket : answered) {
        // A completion may cancel or start other loads; each waiter is taken out first.
        const auto found = m_waiters.find(ticket);
        // A completion earlier in this loop may have cancelled this ticket.
        if (found == m_waiters.end()) {
            continue;
        }
        const Completion completion = std::move(found->completion);
        const Decoded result = decoded.value(found->maxPixelSize);
        m_waiters.erase(found);
        if (completion) {
            completion(result.image, result.error);
        }
    }
}

void QBImageLoader::finishJob(const QString& key, const QImage& image, const QBError& error) {
    // Taken out before the completions run, so one that retries the address gets a new job instead
    // of joining the failed one. All waiters get the same answer, whatever size they asked for.
    const Job job = m_jobs.take(key);
    for (const Ticket ticket : job.tickets) {
        // A completion may cancel or start other loads; each waiter is taken out first.
        const auto found = m_waiters.find(ticket);
        if (found == m_waiters.end()) {
            continue;
        }
        const Completion completion = std::move(found->completion);
        m_waiters.erase(found);
        if (completion) {
            completion(image, error);
        }
    }
}

void QBImageLoader::failLater(Ticket ticket, const QBError& error) {
    QBMainThread::runOnMain([this, alive = std::weak_ptr<int>(m_alive), ticket, error] {
        if (alive.expired()) {
            return;
        }
        // For a ticket cancelled in the meantime take() gives a default Waiter, whose empty
        // completion is skipped.
        Waiter waiter = m_waiters.take(ticket);
        if (waiter.completion) {
            waiter.completion(QImage(), error);
        }
    });
}
