// KeyringKeychain: keychain items in the session's Secret Service keyring (the gnome-keyring of
// scripts/test-session) under a keychain service of their own, as the app keeps them, so that the
// tests running at once, and the computers of one test, never see each other's items. Their
// insert-if-absent lock is a file of their own too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "VaultFixtures.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "storage/LocalKeychain.h"

namespace tallykeep {

class KeyringKeychain {
public:
    // Items of a new service, named after what holds them and this process.
    explicit KeyringKeychain(const std::string& name);
    // The items of that service and lock file, which another process made.
    KeyringKeychain(std::string service, std::filesystem::path lockFile);
    KeyringKeychain(const KeyringKeychain&) = delete;
    KeyringKeychain& operator=(const KeyringKeychain&) = delete;

    // A service no other test process, nor another one of this process, uses.
    static std::string newService(const std::string& name);

    LocalKeychain& keychain() noexcept { return m_keychain; }
    const std::string& service() const noexcept { return m_keychain.serviceName(); }
    const std::filesystem::path& lockFile() const noexcept { return m_lockFile; }

private:
    std::optional<VaultFixtures::TemporaryFolder> m_lockFolder;
    std::filesystem::path m_lockFile;
    SecretServiceKeychain m_secretService;
    EmptyKeychain m_legacy;
    LocalKeychain m_keychain;
};

} // namespace tallykeep
