// VaultLibrary: finding the vault whose stored iCloud share request a ticket answers, from the
// vault files alone, without the network or an account.
#include "cloudkit/CloudKitShareTicket.h"
#include "errors/VaultError.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"

namespace tallykeep {

AuthenticatorVault* VaultLibrary::cloudKitShareRecipient(
    const CloudKitShareTicket& ticket, RequestWindow::TimePoint now)
{
    if (!m_catalog) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    for (const VaultSummary& summary : m_catalog->vaults) {
        const std::optional<LocalVault> stored = storedVault(summary.id);
        if (stored && stored->pendingCloudKitShare
            && stored->pendingCloudKitShare->id() == ticket.requestID) {
            ticket.check(*stored->pendingCloudKitShare, now);
            return model(summary);
        }
    }
    throw VaultError(VaultError::Case::cloudKitInvitationNeedsRequest);
}

} // namespace tallykeep
