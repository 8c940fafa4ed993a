// ManagedVaultRevision: the managed-vault service's latest state of a vault as this device sees
// it: the sealed snapshot with its epoch and revision, the device's role and the key envelopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "common/Bytes.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep {

struct ManagedVaultRevision {
    // 2^63 - 1: revisions travel as signed 64-bit numbers on the service's side.
    static constexpr std::uint64_t maximumRevision = 9223372036854775807ULL;
    // A sealed box holds at least its nonce and tag.
    static constexpr std::size_t minimumCiphertextSize = 28;
    static constexpr std::size_t maximumCiphertextSize = 524288;
    static constexpr std::size_t deviceEnvelopeSize = 80;
    static constexpr std::size_t recoveryEnvelopeSize = 60;

    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
    Bytes ciphertext;
    ManagedVaultRole role = ManagedVaultRole::reader;
    // 80 bytes when present.
    std::optional<Bytes> deviceEnvelope;
    // 60 bytes when present.
    std::optional<Bytes> recoveryEnvelope;

    bool operator==(const ManagedVaultRevision&) const = default;

    // VaultError.invalidVault unless 1 <= epoch <= revision <= 2^63 - 1, the ciphertext has
    // 28 to 524288 bytes and each envelope present has its size.
    void validate() const;

    // The service's reply: members in snake_case (or already in camel case), "device_envelope"
    // and "recovery_envelope" optional (absent or null), byte fields padded standard Base64.
    // Throws JsonDecodeError; does not validate.
    static ManagedVaultRevision fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
