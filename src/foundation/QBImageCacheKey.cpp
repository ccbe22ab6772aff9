/*
 * Rebuilds an address from its parsed scheme, host and path; text that fails strict parsing or
 * lacks a scheme or host comes back unchanged.
 */
#include "foundation/QBImageCacheKey.h"

namespace QBImageCacheKey {

QString keyForUrl(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return url.toString(QUrl::FullyEncoded);
    }
    return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) +
           url.path(QUrl::FullyEncoded);
}

QString keyForAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return address;
    }
    return keyForUrl(url);
}

}  // namespace QBImageCacheKey
