#pragma once

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QBDeployment;

// Where the object store is and how to sign for it. Deployment data, never in the source:
// the deployment file's "objectStore" object holds
//   "endpoint"        "https://" + the region's service host (requests go here),
//   "bucket"          the one bucket,
//   "publicBaseUrl"   scheme and host under which the bucket's objects are fetched,
//   "accessKeyId"     the key id (also "OSSAccessKeyId" of signed addresses),
//   "accessKeySecret" the HMAC key; never logged.
// The deployment's extra CA file (test stacks) is trusted in addition to the system's.
struct QBObjectStoreSettings {
    static inline const QString kDeploymentKey = QStringLiteral("objectStore");
    static inline const QString kEndpointKey = QStringLiteral("endpoint");
    static inline const QString kBucketKey = QStringLiteral("bucket");
    static inline const QString kPublicBaseUrlKey = QStringLiteral("publicBaseUrl");
    static inline const QString kAccessKeyIdKey = QStringLiteral("accessKeyId");
    static inline const QString kAccessKeySecretKey = QStringLiteral("accessKeySecret");

    QUrl endpoint;
    QString bucket;
    QString publicBaseUrl;
    QString accessKeyId;
    QString accessKeySecret;
    QList<QSslCertificate> extraCaCertificates;

    static QBObjectStoreSettings fromDeployment(const QBDeployment& deployment);
    static QBObjectStoreSettings fromJson(const QJsonObject& values);

    // Every value present and the endpoint an https address.
    bool isComplete() const;
};
