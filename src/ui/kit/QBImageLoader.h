#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/QBError.h"

class QBDeployment;

class QBImageCache;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads pictures (avatars, chat images) and keeps them in the image cache, memory and
// disk, under the cache key of their address: scheme, host and path, so the addresses of one
// object signed at different times share one entry.
//
// One download per cache key at a time, however many callers wait for it. A caller may ask for
// the picture at a display size (its longest side in pixels): it is decoded at that size and
// kept in memory apart from the other sizes, while the disk keeps the original bytes once. The
// disk is read, and pictures decoded (with an allocation limit, QBImageDecoder) and written, on
// the global pool; the network transfer is asynchronous; every answer comes on the main thread.
// Certificates are verified; a test store's CA can be added. The operations are main-thread only.
class QBImageLoader : public QObject {
    Q_OBJECT

public:
    // The picture, or a null image with the error that kept it away.
    using Completion = std::function<void(const QImage& image, const QBError& error)>;
    // Names one load, for cancelLoad. Never 0.
    using Ticket = quint64;

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.image");
    enum ErrorCode {
        kErrorInvalidAddress = 1,
        kErrorDownloadFailed = 2,
        kErrorNotAnImage = 3,
        kErrorTooLarge = 4,
    };
    // Larger answers are dropped: no picture of a chat or an avatar comes near this.
    static constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
    static constexpr std::chrono::seconds kTransferTimeout{60};

    // The loader of the process, on the shared image cache, trusting the deployment's CA.
    static QBImageLoader& shared();
    // A loader on the cache that trusts the deployment's own certificate authority (caFile) as
    // well as the system's, as the server clients do: a local service signs with its own.
    static std::unique_ptr<QBImageLoader> forDeployment(std::shared_ptr<QBImageCache> cache,
                                                        const QBDeployment& deployment);

    explicit QBImageLoader(std::shared_ptr<QBImageCache> cache, QObject* parent = nullptr);
    ~QBImageLoader() override;

    // Certificates trusted in addition to the system's (test stacks).
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);

    // Loads the picture of the address: from memory at once (the completion runs before this
    // returns), else from disk, else from the network. The completion runs exactly once on the
    // main thread unless the load is cancelled first.
    Ticket loadImage(const QString& address, Completion completion);
    // The same, no side of the picture longer than maxPixelSize pixels (never enlarged; 0 or
    // less: the full size).
    Ticket loadImage(const QString& address, int maxPixelSize, Completion completion);
    // The completion of the load will not run; a download others wait for goes on, and one that
    // nobody waits for any more still fills the cache.
    void cancelLoad(Ticket ticket);

    // Whether the cache holds a picture for the address (memory or disk); answers on the main
    // thread, never before this returns.
    void cachedImageExists(const QString& address, std::function<void(bool)> done);
    // The picture in memory, decoded for that size (0: full size); null when it is not there.
    // Never reads the disk.
    QImage memoryImage(const QString& address, int maxPixelSize = 0) const;

    // Downloads started so far (not cache hits).
    int downloadCount() const { return m_downloadCount; }

private:
    struct Waiter {
        QString key;
        int maxPixelSize = 0;
        Completion completion;
    };
    struct Job {
        QString address;
        QList<Ticket> tickets;
        QPointer<QNetworkReply> reply;
        // The encoded picture, once read from disk or downloaded.
        QByteArray data;
        // Downloaded bytes go to disk once a decode shows they are a picture.
        bool unsaved = false;
        // The bytes came from disk: when they are no picture, the network is asked instead.
        bool fromDisk = false;
        bool decoding = false;
    };
    // A decoded size: the picture, or the error of that size.
    struct Decoded {
        QImage image;
        QBError error;
    };

    void startDownload(const QString& key);
    void downloadFinished(const QString& key, QNetworkReply* reply);
    // Decodes the job's bytes at every size its waiters asked for, on the pool.
    void decodeJob(const QString& key);
    void deliverDecoded(const QString& key, const QHash<int, Decoded>& decoded);
    void finishJob(const QString& key, const QImage& image, const QBError& error);
    void failLater(Ticket ticket, const QBError& error);

    std::shared_ptr<QBImageCache> m_cache;
    QNetworkAccessManager* m_network;
    QList<QSslCertificate> m_extraCertificates;
    QHash<Ticket, Waiter> m_waiters;
    QHash<QString, Job> m_jobs;
    Ticket m_nextTicket = 1;
    int m_downloadCount = 0;
    // Work on the pool holds a weak link to this and answers only while it is alive.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
