// LocalKeychain: the program's only access to keychain items. Every secret kept on this computer
// is one item of a single service, looked for first in the data-protection keychain and then in
// the legacy keychain; all operations are synchronous and throw VaultError.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

class KeychainBackend;

class LocalKeychain {
public:
    static constexpr std::string_view defaultBundleIdentifier = "io.quorvane.authenticator";

    // The bundle identifier followed by ".vault"; an absent or empty identifier uses the default.
    static std::string service(std::optional<std::string_view> bundleIdentifier);

    // Both keychains must outlive this object. On a platform without a data-protection keychain
    // the first answers missingEntitlement and every operation falls back to the second.
    LocalKeychain(std::string service, KeychainBackend& dataProtection, KeychainBackend& legacy);

    const std::string& serviceName() const noexcept { return m_service; }

    // Absent when neither keychain holds the item.
    std::optional<Bytes> read(std::string_view account) const;
    // False when an item of that account already exists; it is left unchanged.
    bool insert(ByteView data, std::string_view account);
    // Clears the item from both keychains; an absent item is no error.
    void remove(std::string_view account);
    // Inserts or replaces.
    void save(ByteView data, std::string_view account);

private:
    bool replaceExisting(ByteView data, std::string_view account);

    std::string m_service;
    KeychainBackend& m_dataProtection;
    KeychainBackend& m_legacy;
};

} // namespace tallykeep
