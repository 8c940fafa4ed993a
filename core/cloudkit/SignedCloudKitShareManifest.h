// SignedCloudKitShareManifest: a share manifest as the exact bytes the owner signed with Ed25519,
// stored beside the shared snapshot. Readers verify those bytes as stored and never re-encode
// them; the signature covers a label, a zero byte and the payload, so it serves no other purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "cloudkit/CloudKitShareManifest.h"
#include "common/Bytes.h"

namespace tallykeep {

struct SignedCloudKitShareManifest {
    // Verification refuses larger payloads; 64 grants take about 24 KB.
    static constexpr std::size_t maximumPayloadSize = 32768;

    // The manifest's canonical JSON (sorted keys).
    Bytes payload;
    // Ed25519 over the signature input of payload; 64 bytes.
    Bytes signature;

    bool operator==(const SignedCloudKitShareManifest&) const = default;

    // Validates the manifest against its own vault id (VaultError.invalidVault) and signs its
    // canonical JSON; the writer's JsonEncodeError and Ed25519Error pass on.
    static SignedCloudKitShareManifest sign(
        const CloudKitShareManifest& manifest, ByteView signingKey);

    // In this order: payload size, signature size, owner key, signature (each
    // VaultError.invalidVault), the payload read as a manifest (JsonDecodeError), the manifest
    // valid for the vault id (VaultError.invalidVault), its generation at least the floor
    // (VaultError.olderBackup). The owner checks with floor 0; a participant with the highest
    // generation it has seen.
    CloudKitShareManifest verify(
        ByteView publicKey, std::string_view vaultID, std::uint64_t minimumGeneration) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static SignedCloudKitShareManifest fromJson(const nlohmann::json& json);

private:
    // The manifest signature label, one 0x00 byte, the payload. Nothing in it is secret, so it
    // is a plain byte vector: clearing 24 KB on release is a cost of its own on every read of a
    // shared vault.
    static std::vector<std::uint8_t> context(ByteView payload);
};

} // namespace tallykeep
