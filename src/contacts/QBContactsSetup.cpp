/*
 * Installs a deployment's account values first, then hands the contact model a provider of
 * callbacks, so the model reaches the avatar functions through the provider it was given.
 */
#include "contacts/QBContactsSetup.h"

#include "accounts/QBAccountDeployment.h"
#include "contacts/QBAvatarHelper.h"
#include "model/contacts/QBContactModel.h"
#include "foundation/QBDeployment.h"

namespace QBContactsSetup {

void setup(const QBDeployment& deployment) {
    QBAccountDeployment::install(QBAccountDeployment::fromDeployment(deployment));
    installAvatarProvider();
}

void setup() {
    setup(QBDeployment::shared());
}

void installAvatarProvider() {
    QBContactAvatarProvider provider;
    provider.smallUrl = &QBAvatarHelper::avatarUrlWithChecksum;
    provider.largeUrl = &QBAvatarHelper::largeAvatarUrlWithChecksum;
    // Wrapped in a lambda rather than passed by address, which pins the call to these two
    // arguments.
    provider.letterAvatar = [](const QString& name, const QString& colorHex) {
        return QBAvatarHelper::avatarForName(name, colorHex);
    };
    provider.randomColor = &QBAvatarHelper::randomColorHexString;
    QBContactModel::setAvatarProvider(std::move(provider));
}

}  // namespace QBContactsSetup
