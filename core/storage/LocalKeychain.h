// LocalKeychain: the program's only access to keychain items. Every secret kept on this computer
// is one item of a single service, looked for first in the data-protection keychain and then in
// the legacy keychain; all operations are synchronous and throw VaultError.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "storage/KeychainBackend.h"

namespace tallykeep {

class LocalKeychain {
public:
    // Many reads in a row, as opening every vault makes: while a batch lives, the first read
    // fetches every item of the service from the first keychain at once (where it offers that),
    // and each read takes its account from there, once. An account the bulk read did not hold,
    // or one read a second time, is looked up on its own, so that a key added since is found
    // and "not found" keeps its meaning; a write through this keychain drops its account. What
    // the bulk read fetched is wiped when the batch ends. The bulk result is trusted only while
    // the batch lives: the next batch reads again, so an item another process added, changed or
    // deleted in between is seen. An inner batch leaves the outer one in charge.
    class ReadBatch {
    public:
        explicit ReadBatch(const LocalKeychain& keychain);
        ~ReadBatch();
        ReadBatch(const ReadBatch&) = delete;
        ReadBatch& operator=(const ReadBatch&) = delete;

    private:
        // Null when an outer batch is in charge.
        const LocalKeychain* m_keychain;
    };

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
    struct Batch {
        bool fetched = false;
        std::optional<KeychainBackend::Items> items;
    };

    bool replaceExisting(ByteView data, std::string_view account);
    std::optional<Bytes> takeFromBatch(std::string_view account) const;
    void forgetInBatch(std::string_view account);

    std::string m_service;
    KeychainBackend& m_dataProtection;
    KeychainBackend& m_legacy;
    // The keychain may be read from a worker thread while the main thread holds a batch.
    mutable std::mutex m_batchMutex;
    mutable std::optional<Batch> m_batch;
};

} // namespace tallykeep
