// VaultCrypto: the keys of one backup destination, all derived from the vault's recovery seed,
// and the sealing of synced documents bound to the destination and the revision. Also the
// recovery-key text: bytes as grouped Base32, with its strict parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "vault/VaultDestination.h"

namespace tallykeep {

struct VaultDocument;

class VaultCrypto {
public:
    // Both backends refuse larger snapshots, so sealing refuses them first.
    static constexpr std::size_t maximumSnapshotSize = 524288;

    // Throws VaultError.invalidVault for onDevice, which has no backup; derivation errors pass on.
    VaultCrypto(ByteView seed, VaultDestination destination);

    // The 32-byte sealing key of snapshots.
    const Bytes& key() const { return m_key; }
    // The destination's label: the derivation salt and the prefix of the associated data.
    const std::string& domain() const { return m_domain; }
    // The access token the backend clients send: 43 characters of unpadded base64url.
    const std::string& token() const { return m_token; }

    // Throws VaultError.backupTooLarge above maximumSnapshotSize; cipher errors pass on.
    Bytes seal(const VaultDocument& document, std::uint64_t revision) const;
    // The validated document; every failure is VaultError.invalidVault.
    VaultDocument open(ByteView sealedSnapshot, std::uint64_t revision) const;

    // Upper-case unpadded Base32 in groups of four joined by "-"; empty bytes give empty text.
    static std::string recoveryKey(ByteView bytes);
    // The 32-byte seed written in the text, in any case, with "-" and white space anywhere;
    // throws VaultError.invalidRecoveryKey.
    static Bytes parseRecoveryKey(std::string_view text);

private:
    Bytes context(std::uint64_t revision) const;

    Bytes m_key;
    std::string m_domain;
    std::string m_token;
};

} // namespace tallykeep
