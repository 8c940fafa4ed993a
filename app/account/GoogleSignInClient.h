// GoogleSignInClient: the platform's Google sign-in, which proves the user's Google identity and
// returns the ID token that CloudAccount::signIn exchanges with the identity platform. Declared
// here, implemented in platform/ (the browser flow), faked in tests.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class GoogleSignInClient {
public:
    virtual ~GoogleSignInClient() = default;

    // The signed-in user's Google ID token, for the OAuth client id and the optional server
    // client id of the account's configuration. Throws VaultError (signInFailed,
    // signInUnavailable), transport errors, and OperationCancelled when cancellation stops it.
    virtual QCoro::Task<std::string> idToken(std::string clientID,
        std::optional<std::string> serverClientID, CancellationToken cancellation)
        = 0;

    // How the account's sign-in with the token idToken gave last ended, so that a flow that
    // left the user looking at a page of its own (the browser's) can tell them. Called once per
    // token, also when the sign-in failed or was cancelled.
    virtual void signInEnded(bool signedIn) { static_cast<void>(signedIn); }

    // Forgets the signed-in Google user, where the client keeps one; called after the account
    // signed out. The browser flow keeps none.
    virtual void signOut() { }
};

} // namespace tallykeep
