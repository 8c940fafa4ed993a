// InvitationCalls: the engine's entry points.
#include "backup/InvitationCalls.h"

#include "vault/AuthenticatorVault.h"

namespace tallykeep {

InvitationCalls InvitationCalls::engine()
{
    return {
        [](AuthenticatorVault& vault) { return vault.checkInvitation(); },
        [](AuthenticatorVault& vault) { return vault.invitationVerificationCode(); },
        [](AuthenticatorVault& vault) { vault.discardInvitation(); },
    };
}

} // namespace tallykeep
