// Fuzzes the invitation-link reader: it must refuse with VaultError only, and every link it
// accepts must be rebuilt into a link that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "vault/VaultInvitationLink.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    ParsedVaultInvitationLink parsed;
    try {
        parsed = parseVaultInvitationLink(text);
    } catch (const VaultError&) {
        return 0;
    }
    if (size > maximumInvitationLinkSize || parsed.code.empty())
        std::abort();
    const std::string rebuilt = url(parsed.route, parsed.code);
    if (rebuilt.size() <= maximumInvitationLinkSize && parseVaultInvitationLink(rebuilt) != parsed)
        std::abort();
    return 0;
}
