// VaultIdentitySource: what a vault model needs of the app's cloud account: whether a session
// exists, the account generation that every sign-in and sign-out changes, and a session whose ID
// token is valid. Main thread only.
#pragma once

#include <cstdint>

#include <qcoro/qcorotask.h>

#include "account/CloudAccountSession.h"

namespace tallykeep {

class VaultIdentitySource {
public:
    virtual ~VaultIdentitySource() = default;

    // True while a session is held, valid ID token or not.
    virtual bool hasSession() const = 0;
    // Captured before a suspension and compared after it: a different value means the user
    // signed in or out meanwhile.
    virtual std::int64_t generation() const = 0;
    // A session whose ID token has more than 60 seconds left, refreshed first when needed.
    // Throws VaultError.signInRequired when signed out, OperationCancelled when the account
    // changed during the refresh, and transport errors as they come.
    virtual QCoro::Task<CloudAccountSession> authorizedSession() = 0;
};

} // namespace tallykeep
