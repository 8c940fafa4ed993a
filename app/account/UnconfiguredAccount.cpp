// UnconfiguredAccount: see the header.
#include "account/UnconfiguredAccount.h"

#include "errors/VaultError.h"

namespace tallykeep {

QCoro::Task<CloudAccountSession> UnconfiguredAccount::authorizedSession()
{
    throw VaultError(VaultError::Case::signInUnavailable);
    co_return CloudAccountSession {};
}

void UnconfiguredAccount::signOut()
{
    // Operations that started before still compare generations, as after any sign-out.
    ++m_generation;
}

} // namespace tallykeep
