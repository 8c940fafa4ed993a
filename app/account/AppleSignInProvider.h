// AppleSignInProvider: Sign in with Apple, where the platform has it. The provider is given the
// digest of a nonce and returns an identity token bound to it; the raw nonce never leaves the
// app except towards the identity platform. Linux has no provider; tests fake one.
#pragma once

#include <string>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class AppleSignInProvider {
public:
    virtual ~AppleSignInProvider() = default;

    // The identity token of an authorization whose request carried hashedNonce. Throws on a
    // failed or refused authorization, OperationCancelled when the user or cancellation stops it.
    virtual QCoro::Task<std::string> identityToken(
        std::string hashedNonce, CancellationToken cancellation)
        = 0;
};

} // namespace tallykeep
