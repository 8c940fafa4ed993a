// GoogleSignInClient: the platform's Google sign-in, which proves the user's Google identity and
// returns the ID token that CloudAccount::signIn exchanges with the identity platform. Declared
// here, implemented in platform/ (the browser flow), faked in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class GoogleSignInClient {
public:
    // How the account's sign-in with a token ended.
    enum class Outcome {
        signedIn,
        failed,
        // Given up by the user, or replaced by a newer sign-in or a sign-out.
        cancelled,
    };

    // One sign-in's token, with where to say how the account's sign-in with it ended, so that a
    // flow that left the user looking at a page of its own (the browser's) can tell them. Each
    // sign-in has its own: sign-ins that overlap never hear each other's outcome.
    struct Token {
        std::string idToken;
        // Called once, also when the sign-in failed or was cancelled; empty where nobody waits.
        std::function<void(Outcome)> signInEnded;
    };

    virtual ~GoogleSignInClient() = default;

    // The signed-in user's Google ID token, for the OAuth client id and the optional server
    // client id of the account's configuration. Throws VaultError (signInFailed,
    // signInUnavailable), transport errors, and OperationCancelled when cancellation stops it.
    virtual QCoro::Task<Token> idToken(std::string clientID,
        std::optional<std::string> serverClientID, CancellationToken cancellation)
        = 0;

    // Forgets the signed-in Google user, where the client keeps one; called after the account
    // signed out. The browser flow keeps none.
    virtual void signOut() { }
};

} // namespace tallykeep
