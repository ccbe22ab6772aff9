/*
 * Builds the app-server client from the installation's settings and deployment, and registers that
 * recipe as the factory behind the process-wide client. The credentials and the client id go in as
 * callbacks that refer to the settings, so the client holds no copies of them.
 */
#include "server/QBServerSetup.h"

#include <QUrl>

#include "foundation/QBDeployment.h"
#include "server/QBAppSetting.h"
#include "server/QBServerAPI.h"

std::unique_ptr<QBServerAPI> QBServerSetup::makeClient(QBAppSetting& settings,
                                                       const QBDeployment& deployment) {
    auto client = std::make_unique<QBServerAPI>(QUrl(settings.apiBaseUrl()));
    client->setExtraCaCertificates(QBServerAPI::certificatesFromFile(deployment.caFile()));
    // Read at each call: the device user is created or replaced after the client exists.
    client->setCredentialsProvider([&settings] {
        const std::optional<QBUserInfo> user = settings.user();
        // Without a device user the credentials are two empty strings, not an error.
        return user ? QBDeviceCredentials{user->userId(), user->password()} : QBDeviceCredentials{};
    });
    client->setClientIdProvider([&settings] { return settings.clientId(); });
    return client;
}

// Stores only the recipe: the settings and the deployment are looked up when the factory runs.
void QBServerSetup::installSharedClient() {
    QBServerAPI::setSharedFactory(
        [] { return makeClient(QBAppSetting::shared(), QBDeployment::shared()); });
}

void QBServerSetup::syncServerTime(std::function<void()> success,
                                   std::function<void(const QBError&)> failure) {
    QBServerAPI::shared().syncServerTime(std::move(success), std::move(failure));
}
