#pragma once

#include <memory>
#include <mutex>

#include "server/QBOSSClient.h"

// The base of the upload and download requests: a transfer that the user can cancel. The
// file service hands its storage-client request object in here when the transfer starts, so
// cancel() reaches the existence check as well as the transfer itself. Thread-safe.
class QBFRequest {
public:
    virtual ~QBFRequest() = default;

    // Cancels the request in flight, if any; the request stays cancelled.
    void cancel();
    bool isCancelled() const;

    std::shared_ptr<QBOSSRequest> ossRequest() const;
    // Installs the request object; when this request was already cancelled, it is cancelled at
    // once.
    void setOssRequest(std::shared_ptr<QBOSSRequest> ossRequest);

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::shared_ptr<QBOSSRequest> m_ossRequest;
};
