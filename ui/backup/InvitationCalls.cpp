// InvitationCalls: the engine's entry points.
#include "backup/InvitationCalls.h"

#include "vault/AuthenticatorVault.h"
#include "vault/VaultManagedJoining.h"

namespace tallykeep {

// Binds each of the three calls to the managed-joining operations of the vault passed at call
// time, so the returned set holds no vault of its own.
InvitationCalls InvitationCalls::engine()
{
    return {
        [](AuthenticatorVault& vault) { return vault.managedJoining().checkInvitation(); },
        [](AuthenticatorVault& vault) {
            return vault.managedJoining().invitationVerificationCode();
        },
        [](AuthenticatorVault& vault) { vault.managedJoining().discardInvitation(); },
    };
}

} // namespace tallykeep
