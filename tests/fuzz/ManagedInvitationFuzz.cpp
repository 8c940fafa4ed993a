// Fuzzes the invitation reader ("QVI-" codes and "invite" links): it must refuse with
// invalidInvite only, and every invitation it accepts must write a code that reads back the same,
// alone and inside a link.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "managed/ManagedInvitation.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/VaultInvitationLink.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ManagedInvitation invitation;
    try {
        invitation = ManagedInvitation::parse(FuzzSupport::textOf(data, size));
    } catch (const VaultError& error) {
        FuzzSupport::check(error.errorCase() == VaultError::Case::invalidInvite);
        return 0;
    }
    const std::string code = invitation.code();
    FuzzSupport::check(code.size() == 91 && ManagedKeyEncoding::decode(invitation.vaultID)
        && ManagedKeyEncoding::decode(invitation.token));
    FuzzSupport::check(ManagedInvitation::parse(code) == invitation);
    FuzzSupport::check(
        ManagedInvitation::parse(url(VaultInvitationLink::invite, code)) == invitation);
    return 0;
}
