#pragma once

#include <QString>

#include <memory>

#include "foundation/QBError.h"
#include "server/QBFDownloadFileRequest.h"
#include "server/QBFFileResponse.h"
#include "server/QBFMultipartStatus.h"
#include "server/QBFTask.h"
#include "server/QBFUploadFileRequest.h"
#include "server/QBOSSClient.h"
#include "server/QBObjectStoreSettings.h"

// The object-storage file service: uploads and downloads of content-addressed objects.
//
// An upload first asks whether the key exists (off the calling thread) and skips the transfer
// when it does; files at or above the multipart threshold go up in parts numbered from 1,
// resumable through their upload id. A download checks the key, streams the object into a
// temporary file beside the destination, keeps it only when its MD5 matches the key, and never
// replaces an existing file. Every task completes exactly once; completions and progress
// reports arrive on the storage client's network thread. Cancelling a request stops the
// existence check as well as the transfer; the task then fails with the storage client's
// cancellation error.
//
// Each user makes its own instance; a transfer keeps what it needs alive, so an instance may
// go away while its transfers run.
class QBFAliyunClient {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.file");
    static inline const QString kDescriptionKey = QStringLiteral("desc");
    enum ErrorCode {
        ObjectKeyNotFound = 1,
        InvalidObjectKey = 2,     // not prefix + "/" + 32 lower-case hex digits
        ChecksumMismatch = 3,     // the downloaded bytes do not have the key's MD5
        UnusableDestination = 4,  // cannot write there, or a file of that name appeared
        NoContent = 5,            // an upload without data or a readable file
        InvalidUpload = 6,        // the store's answer to a part does not match the part
    };
    // The largest object a single PUT may carry; larger files go multipart.
    static constexpr quint64 kSinglePutLimit = 5ULL * 1024 * 1024 * 1024;
    static inline const QString kCacheFolderName = QStringLiteral("oss");

    explicit QBFAliyunClient(const QBObjectStoreSettings& settings,
                             QBOSSClientConfiguration configuration = {});

    const QString& bucket() const { return m_bucket; }
    // The cache folder + "oss" (multipart plans), created on first use.
    QString cacheDir() const;
    quint64 multipartThreshold() const { return m_multipartThreshold; }
    void setMultipartThreshold(quint64 bytes) { m_multipartThreshold = bytes; }

    QBFTask<QBFUploadFileResponse> uploadFileAsync(
        const std::shared_ptr<QBFUploadFileRequest>& request);
    // The single PUT of an upload whose key is missing.
    void uploadFileWithTaskSource(const QBFTaskCompletionSource<QBFUploadFileResponse>& source,
                                  const std::shared_ptr<QBFUploadFileRequest>& request);
    // The multipart path: start (or resume), list, upload the missing parts, complete.
    void uploadMultiPartFileWithTaskSource(
        const QBFTaskCompletionSource<QBFUploadFileResponse>& source,
        const std::shared_ptr<QBFUploadFileRequest>& request);
    // The request's upload id, or a new one from the store.
    QBFTask<QString> multipartInitAsync(const std::shared_ptr<QBFUploadFileRequest>& request);
    // The part plan (archived, else made) with the entity tags of the parts already stored.
    QBFTask<QBFMultipartStatus> listMultipartsAsync(
        const std::shared_ptr<QBFUploadFileRequest>& request);
    // Uploads the parts without an entity tag, then completes the upload.
    QBFTask<QBFUploadFileResponse> uploadPartsWithRequest(
        const std::shared_ptr<QBFUploadFileRequest>& request, const QBFMultipartStatus& status);
    QBFTask<QBFDownloadFileResponse> downloadFileAsync(
        const std::shared_ptr<QBFDownloadFileRequest>& request);

    static QString encodedString(const QString& text);
    static QBError objectKeyNotFoundError(const QString& objectKey);
    // "attachment; filename*=UTF-8''<percent-encoded name>": any name fits in the header.
    static QByteArray contentDisposition(const QString& name);

    std::shared_ptr<QBOSSClient> client() const { return m_client; }
    void setClient(std::shared_ptr<QBOSSClient> client) { m_client = std::move(client); }

    struct Context;

private:
    std::shared_ptr<const Context> context() const;

    std::shared_ptr<QBOSSClient> m_client;
    QString m_bucket;
    mutable QString m_cacheDir;
    quint64 m_multipartThreshold = kSinglePutLimit;
};
