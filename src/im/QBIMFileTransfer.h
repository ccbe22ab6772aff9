#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "model/im/QBIMFileModel.h"
#include "server/QBFAliyunClient.h"
#include "server/QBFTask.h"

struct QBObjectStoreSettings;

// One object being transferred and the file messages waiting on it, in the order they asked.
class QBIMFileTransferStatus {
public:
    // A throttled progress report for the waiting models.
    struct Report {
        QString speed;
        double progress = 0;
    };
    struct Waiter {
        std::shared_ptr<QBIMFileModel> model;
        QBFTaskCompletionSource<QBFNone> source;
        // Uploads: called once the model has its checksum, key, size and name.
        std::function<void()> prepared;
    };

    std::shared_ptr<QBFRequest> request;
    QBFTask<QBFNone> task;  // the store's transfer, without a value
    QList<Waiter> models;
    QDateTime lastSpeedTime;
    QString downloadPath;  // downloads: the reserved destination

    // Counts the bytes of a progress report; returns what to show when at least the report
    // interval has passed since the last one shown. Speed covers all bytes since then.
    std::optional<Report> reportProgress(const QDateTime& now, qint64 bytesThisTime, qint64 soFar,
                                         qint64 expected);

private:
    qint64 m_bytesSinceReport = 0;
};

// Runs the uploads and downloads of file messages through the object store, one transfer per
// object key however many messages carry it, and reports state, progress and speed into the
// file models. Received files land in the Downloads folder under a safe, free name.
//
// Calls, model updates and task completions are on the main thread: progress and
// completions of the store are moved there, and each returned task completes after its model
// has its final state. A model that cancels gets state 3 and its task fails with the storage
// client's cancellation error; the transfer itself stops when no model waits on it any more.
class QBIMFileTransfer {
public:
    static constexpr qint64 kProgressIntervalMs = 100;
    static constexpr int kMaxNameNumber = 9999;
    // Used when a received name has nothing usable left.
    static inline const QString kFallbackFileName = QStringLiteral("file");

    // The instance of the process, on the deployment's object-storage settings.
    static QBIMFileTransfer& shared();
    // Gives the payload models the object store's addresses and the signer of GET addresses;
    // without settings, the deployment's. Run once at start-up.
    static void installModelSigner(const QBObjectStoreSettings& settings);
    static void installModelSigner();

    explicit QBIMFileTransfer(std::shared_ptr<QBFAliyunClient> client,
                              QString downloadDir = QString());
    QBIMFileTransfer(const QBIMFileTransfer&) = delete;
    QBIMFileTransfer& operator=(const QBIMFileTransfer&) = delete;

    // Uploads the model's local file (its MD5 is worked out off the main thread); the model's
    // checksum, url (object key), size and name are filled before the transfer starts, and
    // prepared (when given) is called on the main thread right after, so the caller can store
    // them. It is not called when the file cannot be read or the upload is cancelled first.
    QBFTask<QBFNone> uploadFile(const std::shared_ptr<QBIMFileModel>& model,
                                std::function<void()> prepared = {});
    void cancelUpload(const std::shared_ptr<QBIMFileModel>& model);
    // Downloads the model's object into the Downloads folder and sets its localPath.
    QBFTask<QBFNone> downloadFile(const std::shared_ptr<QBIMFileModel>& model);
    void cancelDownload(const std::shared_ptr<QBIMFileModel>& model);

    // A free path in the Downloads folder for the model's name: the name, else "name(1).ext"
    // ... "name(9999).ext"; empty when all are taken or the name cannot be made safe.
    QString defaultDownloadPathForModel(const std::shared_ptr<QBIMFileModel>& model) const;
    // "%ldB/S", "%ldKB/S" or "%ldMB/S" of bytes per second.
    static QString formatSpeed(qint64 bytes, double seconds);
    // A received name reduced to one safe, visible path component (QBFileManager::safeFileName)
    // that does not start with a dot, shortened to fit the file system with its extension
    // kept; the fallback when nothing usable is left.
    static QString safeDownloadName(const QString& name);

    std::shared_ptr<QBFAliyunClient> client() const { return m_client; }
    const QString& downloadDir() const { return m_downloadDir; }
    bool isUploading(const QString& objectKey) const;
    bool isDownloading(const QString& objectKey) const;

    struct State;

private:
    std::shared_ptr<QBFAliyunClient> m_client;
    QString m_downloadDir;
    std::shared_ptr<State> m_state;
};
