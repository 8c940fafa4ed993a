// CloudSignIn: the sign-in actions the sign-in screen offers: a provider's identity token in,
// CloudAccount::signIn out. A provider is offered only when the configuration enables it and the
// platform has it (Linux has no Sign in with Apple).
#pragma once

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class AppleSignInProvider;
class CloudAccount;
class GoogleSignInClient;

class CloudSignIn {
public:
    // Every pointer may be null; the account and the providers must outlive this object.
    CloudSignIn(CloudAccount& account, GoogleSignInClient* google, AppleSignInProvider* apple);

    bool offersGoogle() const;
    bool offersApple() const;

    // Throws VaultError.signInUnavailable when the provider is not offered,
    // VaultError.signInFailed for an empty token, and the errors of the provider and of
    // CloudAccount::signIn. The provider hears how the account's sign-in with its token ended.
    QCoro::Task<void> signInWithGoogle(CancellationToken cancellation = {});
    // A fresh nonce per attempt: its digest goes to the provider, its raw text with the token
    // to the identity platform.
    QCoro::Task<void> signInWithApple(CancellationToken cancellation = {});

    // After the account signed out: the providers forget their users too.
    void signOutProviders();

private:
    CloudAccount& m_account;
    GoogleSignInClient* m_google;
    AppleSignInProvider* m_apple;
};

} // namespace tallykeep
