// ManagedInvitation: parsing comes with the hosted-service client.
#include "managed/ManagedInvitation.h"

#include "errors/VaultError.h"

namespace tallykeep {

ManagedInvitation ManagedInvitation::parse(std::string_view text)
{
    static_cast<void>(text);
    throw VaultError(VaultError::Case::syncUnavailable);
}

} // namespace tallykeep
