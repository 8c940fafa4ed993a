// VaultFixtures: one valid vault record of every kind the vault store's load rules tell apart,
// vaults of many codes, a private temporary folder and an in-memory keychain, for the tests and
// benchmarks of the vault store and the layers above it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeKeychainBackend.h"
#include "storage/LocalKeychain.h"
#include "vault/LocalVault.h"

namespace tallykeep::VaultFixtures {

// A fresh folder, removed with everything in it on destruction.
class TemporaryFolder {
public:
    // Under $TMPDIR, or /tmp.
    TemporaryFolder();
    explicit TemporaryFolder(const std::filesystem::path& base);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const std::filesystem::path& path() const noexcept { return m_path; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path m_path;
};

// LocalKeychain over two fakes, the way it walks the keychains on Linux: the first holds every
// item, the second is the empty legacy keychain.
struct FakeKeychain {
    static constexpr const char* service = "io.example.tests.vault";

    FakeKeychainBackend items;
    FakeKeychainBackend legacy;
    LocalKeychain keychain { service, items, legacy };

    // The data of the item of that account, if there is one.
    std::optional<Bytes> item(std::string_view account) const
    {
        return items.item(service, account);
    }
};

struct NamedVault {
    std::string name;
    LocalVault vault;
};

// Each record passes the load rules: on this device; plain snapshot backup; owner's iCloud vault;
// managed owner before the first write; managed editor; managed owner with a pending rotation;
// iCloud participant; pending iCloud share request; pending iCloud device approval; pending
// managed invitation.
std::vector<NamedVault> validVaults();
// One of the above by name; throws std::out_of_range for an unknown name.
LocalVault validVault(std::string_view name);

// A code entry with a fresh id and a valid otpauth link for the account number.
CodeEntry codeEntry(std::size_t account);
// An on-device vault holding that many codes.
LocalVault vaultWithCodes(std::size_t count);
// A code entry with a fresh id whose link is a little longer than secretSize bytes: its setup key
// has that many Base32 letters (rounded down to a multiple of 8). A link may have up to 1 MiB.
CodeEntry longCodeEntry(std::size_t account, std::size_t secretSize);
// A vault backed up to the hosted service whose JSON has exactly that many bytes (at least a few
// hundred), nearly all of them in its account pin, which no load rule reads: large vaults
// without the cost of reading megabytes of links.
LocalVault vaultOfSize(std::size_t bytes);

} // namespace tallykeep::VaultFixtures
