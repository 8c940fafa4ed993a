// CloudKitShareTicket: the owner's answer to one share request. A shared vault's id is also the
// name of its CloudKit zone: "vault-" and 64 lower-case hexadecimal digits.
#pragma once

#include <string_view>

namespace tallykeep {

struct CloudKitShareTicket {
    // "vault-" followed by exactly 64 of "0"-"9" and "a"-"f"; upper-case digits are refused.
    static bool validVaultID(std::string_view vaultID);
};

} // namespace tallykeep
