// SecretServiceKeychain: keychain items in the user's Secret Service keyring, through libsecret's
// synchronous API. One item per service and account, the data as a binary secret; the attributes
// hold only the two names, so that other Secret Service tools find the items.
#pragma once

#include <filesystem>

#include "storage/KeychainBackend.h"

namespace tallykeep {

class SecretServiceKeychain : public KeychainBackend {
public:
    // Adds are serialised across processes by an exclusive lock on this file.
    explicit SecretServiceKeychain(std::filesystem::path lockFile = defaultLockFile());

    // $XDG_RUNTIME_DIR/tallykeep-keychain.lock, else the same name in the XDG data home.
    static std::filesystem::path defaultLockFile();

    Match copyData(std::string_view service, std::string_view account) override;
    // One search of the service, its secrets in one call and each item's attributes, all in
    // flight together: a few round trips for all items instead of several for each. Absent when
    // the default collection is missing or locked, an item of the service is locked, or any
    // call fails.
    std::optional<Items> copyAll(std::string_view service) override;
    Status add(std::string_view service, std::string_view account, ByteView data) override;
    Status update(std::string_view service, std::string_view account, ByteView data) override;
    Status remove(std::string_view service, std::string_view account) override;

private:
    std::filesystem::path m_lockFile;
};

} // namespace tallykeep
