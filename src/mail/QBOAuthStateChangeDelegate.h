#pragma once

class QBOAuthState;

// Told by a token state whenever it changed (a refresh brought new tokens, or the server
// refused the grant), before the actions waiting for the refresh run.
class QBOAuthStateChangeDelegate {
public:
    virtual ~QBOAuthStateChangeDelegate() = default;
    virtual void authStateDidChange(QBOAuthState& state) = 0;
};
