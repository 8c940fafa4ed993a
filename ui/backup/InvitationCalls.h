// InvitationCalls: the vault engine's operations on a pending managed-vault invitation that the
// backup screen calls: checking whether the owner approved this computer, this computer's
// verification code for the owner to compare, and discarding the request. They come with the
// engine's managed-vault operations; until then each refuses the way the engine's other unbuilt
// entry points do, with VaultError.syncUnavailable, which the screen shows like any failure.
// Tests replace them to hold a call in flight.
#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tallykeep {

class AuthenticatorVault;

struct InvitationCalls {
    std::function<QCoro::Task<void>(AuthenticatorVault&)> checkInvitation;
    std::function<QCoro::Task<std::string>(AuthenticatorVault&)> verificationCode;
    std::function<void(AuthenticatorVault&)> discardInvitation;

    // The engine's.
    static InvitationCalls engine();
};

} // namespace tallykeep
