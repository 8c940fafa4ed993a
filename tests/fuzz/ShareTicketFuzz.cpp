// Feeds arbitrary text, bare or as an invitation link, to the ticket parser. It must refuse with
// VaultError only, and every ticket it accepts must hold fields within their bounds.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "errors/VaultError.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    CloudKitShareTicket ticket;
    try {
        ticket = CloudKitShareTicket::parse(text);
    } catch (const VaultError&) {
        return 0;
    }
    FuzzSupport::check(CloudKitShareTicket::isShareURL(ticket.url));
    FuzzSupport::check(CloudKitShareTicket::validVaultID(ticket.vaultID));
    FuzzSupport::check(ticket.ownerPublicKey.size() == 32 && ticket.requestID.size() == 32);
    FuzzSupport::check(ticket.generation >= 1 && ticket.generation < (std::uint64_t { 1 } << 63));
    const auto code = CloudKitShareCode::encode(ticket, CloudKitShareCode::ticketPrefix);
    FuzzSupport::check(CloudKitShareTicket::parse(code) == ticket);
    return 0;
}
