// ManagedRecoveryKey: the recovery key of a managed vault, its vault id and its 32-byte recovery
// seed, printed as "QV2-" and both in grouped Base32. The seed derives the key of the recovery
// envelope, which holds the vault key of one epoch for the service to keep, and the recovery
// proof the service asks for before it hands that envelope out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

struct ManagedRecoveryKey {
    // A 12-byte nonce, the 32-byte vault key encrypted and a 16-byte tag.
    static constexpr std::size_t envelopeSize = 60;

    // ManagedKeyEncoding text of 32 bytes.
    std::string vaultID;
    Bytes seed;

    bool operator==(const ManagedRecoveryKey&) const = default;

    // "QV2-", the vault id's bytes and "-" and the seed, each as recovery-key text (133
    // characters); absent when the vault id does not decode or the seed is not 32 bytes.
    std::optional<std::string> text() const;
    // Upper-cases the text and drops white space and "-" wherever they stand; the rest must be
    // "QV2" and two recovery keys of 32 bytes. Throws VaultError.invalidRecoveryKey.
    static ManagedRecoveryKey parse(std::string_view text);

    // 43 characters; the same for every epoch while vault id and seed stay. Throws VaultError.
    std::string proof() const;
    // The 60-byte recovery envelope of a 32-byte vault key for that epoch. Throws VaultError.
    Bytes seal(ByteView vaultKey, std::uint64_t epoch) const;
    // The vault key; every failure is VaultError.invalidVault.
    Bytes open(ByteView envelope, std::uint64_t epoch) const;

private:
    Bytes derivedKey(std::string_view purpose) const;
    Bytes context(std::uint64_t epoch) const;
};

} // namespace tallykeep
