#pragma once

class QBDeployment;

// Start-up wiring of accounts and contacts: run once on the main thread after the deployment
// file is loaded and before any account or contact is used.
namespace QBContactsSetup {

// Installs the account deployment values (sign-on key, anonymous, operator and corporate
// domains, free-mail list, broker secret, stored-password key) and the avatar provider of
// contacts.
void setup(const QBDeployment& deployment);
// setup() with the process's deployment.
void setup();

// Contacts then get signed avatar addresses, drawn letter avatars and random avatar colours
// from QBAvatarHelper.
void installAvatarProvider();

}  // namespace QBContactsSetup
