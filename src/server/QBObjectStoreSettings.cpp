/*
 * Builds the store settings from deployment JSON without rejecting anything, so callers learn of
 * missing values only through isComplete().
 */
#include "server/QBObjectStoreSettings.h"

#include "foundation/QBDeployment.h"
#include "server/QBServerAPI.h"

QBObjectStoreSettings QBObjectStoreSettings::fromJson(const QJsonObject& values) {
    QBObjectStoreSettings settings;
    // A missing or non-string value reads as an empty string, hence an empty URL here.
    settings.endpoint = QUrl(values.value(kEndpointKey).toString());
    settings.bucket = values.value(kBucketKey).toString();
    QString publicBase = values.value(kPublicBaseUrlKey).toString();
    // Addresses are joined with "/" later; a trailing one would double it.
    while (publicBase.endsWith(u'/')) {
        publicBase.chop(1);
    }
    settings.publicBaseUrl = publicBase;
    settings.accessKeyId = values.value(kAccessKeyIdKey).toString();
    settings.accessKeySecret = values.value(kAccessKeySecretKey).toString();
    return settings;
}

QBObjectStoreSettings QBObjectStoreSettings::fromDeployment(const QBDeployment& deployment) {
    QBObjectStoreSettings settings = fromJson(deployment.object(kDeploymentKey));
    // fromJson() leaves this list empty; an unset CA path keeps it so.
    settings.extraCaCertificates = QBServerAPI::certificatesFromFile(deployment.caFile());
    return settings;
}

bool QBObjectStoreSettings::isComplete() const {
    return endpoint.isValid() && endpoint.scheme() == QStringLiteral("https") &&
           !endpoint.host().isEmpty() && !bucket.isEmpty() && !publicBaseUrl.isEmpty() &&
           !accessKeyId.isEmpty() && !accessKeySecret.isEmpty();
}
