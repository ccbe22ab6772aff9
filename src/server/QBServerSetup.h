#pragma once

#include <functional>
#include <memory>

#include "foundation/QBDate.h"
#include "foundation/QBError.h"

class QBAppSetting;
class QBDeployment;
class QBServerAPI;

// Wires the app-server client to the installation: its base URL from the settings (production
// or test host of the deployment), the deployment's extra CA, the device user's credentials and
// the installation's client id.
class QBServerSetup {
public:
    // A client for these settings; the settings must outlive it.
    static std::unique_ptr<QBServerAPI> makeClient(QBAppSetting& settings,
                                                   const QBDeployment& deployment);
    // Makes QBServerAPI::shared() such a client on the process's settings and deployment.
    // Call at start-up, before the first shared().
    static void installSharedClient();
    // Measures the server clock through the shared client and sets QBDate's offset.
    static void syncServerTime(std::function<void()> success,
                               std::function<void(const QBError&)> failure);
};
