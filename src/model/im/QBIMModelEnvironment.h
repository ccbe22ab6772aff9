#pragma once

#include <QString>

#include <functional>

// What the payload models need from outside the IM engine: the signed-in account (to tell
// one's own recalls apart), the object store's addresses and the signer of GET addresses.
// The account and object-storage layers install these at start-up; until then the models work
// with empty values (no account, unsigned relative addresses).
class QBIMModelEnvironment {
public:
    // Signs a GET of an object key: returns the query parameters' signature for the key, the
    // thumbnail flag and the expiry (whole seconds since 1970).
    using UrlSigner =
        std::function<QString(const QString& objectKey, bool thumbnail, qint64 expires)>;

    static void setCurrentAccountEmailProvider(std::function<QString()> provider);
    static QString currentAccountEmail();

    // publicBaseUrl: where the bucket's objects are fetched (images); endpoint: the
    // object-storage endpoint (file addresses).
    static void setObjectStoreAddresses(const QString& publicBaseUrl, const QString& endpoint);
    static QString objectStorePublicBaseUrl();
    static QString objectStoreEndpoint();

    static void setUrlSigner(const QString& accessKeyId, UrlSigner signer);
    static QString accessKeyId();
    // An empty text while no signer is installed.
    static QString signature(const QString& objectKey, bool thumbnail, qint64 expires);
    static bool hasUrlSigner();
};
