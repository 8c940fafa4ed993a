// VaultRemoteAccess: the account context of one VaultRemote call, built by the vault model just
// before the call (the session first, then the backend's own account id).
#pragma once

#include <optional>
#include <string>

namespace tallykeep {

struct VaultRemoteAccess {
    // The cloud account's id; absent when the backend needs no account.
    std::optional<std::string> uid;
    // That session's ID token; absent when the backend needs no account.
    std::optional<std::string> idToken;
    // The backend's own account id (the iCloud user record name); absent for the hosted service.
    std::optional<std::string> providerAccountID;

    bool operator==(const VaultRemoteAccess&) const = default;
};

} // namespace tallykeep
