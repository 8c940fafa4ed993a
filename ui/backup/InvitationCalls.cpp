// InvitationCalls: the engine's entry points once it has them; the refusal until then.
#include "backup/InvitationCalls.h"

#include "errors/VaultError.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

// Waiting for AuthenticatorVault::checkInvitation() (public, without arguments).
QCoro::Task<void> refuseCheck(AuthenticatorVault&)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return;
}

// Waiting for AuthenticatorVault::invitationVerificationCode().
QCoro::Task<std::string> refuseCode(AuthenticatorVault&)
{
    throw VaultError(VaultError::Case::syncUnavailable);
    co_return std::string();
}

// Waiting for AuthenticatorVault::discardInvitation().
void refuseDiscard(AuthenticatorVault&)
{
    throw VaultError(VaultError::Case::syncUnavailable);
}

} // namespace

InvitationCalls InvitationCalls::engine()
{
    return { refuseCheck, refuseCode, refuseDiscard };
}

} // namespace tallykeep
