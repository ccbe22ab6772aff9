#pragma once

#include <QString>
#include <QUrl>

// The image cache's key of an address: scheme + "://" + host + path. The query (signed
// addresses change theirs at every signing), the fragment, the port and any user info are
// left out, so a picture cached under one signed address is found under the next.
namespace QBImageCacheKey {

QString keyForUrl(const QUrl& url);
// An address given as text; text that is not an absolute address with a host is its own key.
QString keyForAddress(const QString& address);

}  // namespace QBImageCacheKey
