// ManagedDevice: this computer's key pair for one cloud account (an X25519 private key and a
// 32-byte access key), by which managed vaults and iCloud sharing know the device; and the 80-byte
// key envelopes that carry a 32-byte key to exactly one device, bound to a purpose, a vault, an
// epoch and the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

class LocalKeychain;

struct ManagedDevice {
    // What an envelope carries; each selects the binding label that starts the envelope's
    // binding text, so an envelope of one purpose never opens as another.
    enum class KeyPurpose {
        // A managed vault's key of one epoch.
        googleCloudDevice,
        // An iCloud vault's recovery seed for a newly added computer.
        cloudKitDeviceApproval,
        // An iCloud share key for one participant device.
        cloudKitShareDevice,
    };

    // The encapsulated key (32 bytes), then the 32-byte key encrypted with its 16-byte tag.
    static constexpr std::size_t envelopeSize = 80;
    static constexpr std::string_view keychainAccountPrefix = "cloud-device-v2-";

    // Raw X25519 private key, 32 bytes.
    Bytes privateKey;
    // Sent to the hosted service as the device's access credential; 32 bytes.
    Bytes accessKey;

    bool operator==(const ManagedDevice&) const = default;

    // The raw X25519 public key of privateKey. Throws HPKEError.
    Bytes publicKey() const;
    // The device's name on the service and in every binding text: ManagedKeyEncoding of the
    // SHA-256 digest of its public key. Throws HPKEError.
    std::string deviceID() const;
    static std::string deviceID(ByteView publicKey);

    // HPKEError for a private key the key library refuses, then VaultError.invalidVault for an
    // access key that is not 32 bytes.
    void validate() const;

    // The device of that account, read from the keychain or created and stored there once. A
    // stored item that does not read as a valid device fails and is left as it is: a new key in
    // its place would orphan every envelope sealed to the old one. Throws VaultError,
    // JsonDecodeError or HPKEError.
    static ManagedDevice loadOrCreate(LocalKeychain& keychain, std::string_view accountID);
    // "cloud-device-v2-" and the ManagedKeyEncoding of the SHA-256 digest of the account id.
    static std::string keychainAccount(std::string_view accountID);

    // Seals a 32-byte key to the device of that public key, which needs no private key. The
    // device id must be the one of the public key (VaultError.invalidVault); a public key the key
    // library refuses is its HPKEError. Every envelope has a fresh ephemeral key.
    static Bytes seal(ByteView key, ByteView publicKey, std::string_view deviceID,
        std::string_view vaultID, std::uint64_t epoch, KeyPurpose purpose);
    // Opens an envelope addressed to this device: VaultError.invalidVault when it is not 80 bytes,
    // HPKEError when it was sealed to another device or for another vault, epoch or purpose, or
    // was changed.
    Bytes open(
        ByteView envelope, std::string_view vaultID, std::uint64_t epoch, KeyPurpose purpose) const;
    // The same for a caller that holds this device's public key already, which open otherwise
    // derives again; with another device's key the envelope does not open.
    Bytes open(ByteView envelope, std::string_view vaultID, std::uint64_t epoch, KeyPurpose purpose,
        ByteView ownPublicKey) const;

    // The first 10 bytes of the decoded device id as recovery-key text: four groups of four
    // Base32 characters. Absent when the id does not decode.
    static std::optional<std::string> verificationCode(std::string_view deviceID);

    // {"accessKey": Base64, "privateKey": Base64}; the text holds the private key.
    SecureString json() const;
    // Throws JsonDecodeError; does not validate.
    static ManagedDevice fromJson(const nlohmann::json& json);

private:
    static Bytes envelopeContext(std::string_view vaultID, std::uint64_t epoch,
        std::string_view deviceID, KeyPurpose purpose);
};

} // namespace tallykeep
