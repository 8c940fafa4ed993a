// VaultIdentityCredential: the account id and current ID token of one managed-vault operation;
// it lives only while that operation runs and is never stored.
#pragma once

#include <string>

namespace tallykeep {

struct VaultIdentityCredential {
    std::string accountID;
    std::string idToken;

    bool operator==(const VaultIdentityCredential&) const = default;
};

} // namespace tallykeep
