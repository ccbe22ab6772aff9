/*
 * Passes a cancellation on to the storage request whichever of the two arrives first, by keeping
 * the flag and the pointer under one mutex.
 */
#include "server/QBFRequest.h"

void QBFRequest::cancel() {
    std::shared_ptr<QBOSSRequest> running;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        running = m_ossRequest;
    }
    // The mutex is not recursive, so the call happens after its release.
    if (running) {
        running->cancel();
    }
}

bool QBFRequest::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

std::shared_ptr<QBOSSRequest> QBFRequest::ossRequest() const {
    std::lock_guard lock(m_mutex);
    return m_ossRequest;
}

void QBFRequest::setOssRequest(std::shared_ptr<QBOSSRequest> ossRequest) {
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        m_ossRequest = ossRequest;
        cancelled = m_cancelled;
    }
    if (cancelled && ossRequest) {
        ossRequest->cancel();
    }
}
