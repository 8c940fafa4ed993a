// CloudKitShareOwnerState: the private share state of a shared iCloud vault that only the owner's
// own computers can read: the manifest signing key, the current share key, the current manifest,
// the people admitted and the share requests already used. It is sealed under a key derived from
// the vault's recovery seed; every owner operation checks it against the signed manifest stored
// with the snapshot, applies one transition and commits both again. Transitions return a new
// state and leave the one they are called on as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloudkit/CloudKitShareManifest.h"
#include "cloudkit/RequestWindow.h"
#include "common/Bytes.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep {

struct CloudKitShareRequest;
struct ManagedDevice;
struct SignedCloudKitShareManifest;

// One person admitted to the share, known by their iCloud account.
struct CloudKitShareMember {
    std::string iCloudAccount;
    std::string appAccount;
    ManagedVaultRole role = ManagedVaultRole::reader;

    // Texts compare by canonical equivalence, the role exactly.
    bool operator==(const CloudKitShareMember& other) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitShareMember fromJson(const nlohmann::json& json);
};

// A share request already approved, kept until the request is too old to be approved anyway.
struct CloudKitShareReceipt {
    // The request's id; 32 bytes.
    Bytes requestID;
    // The request's own creation time, not the time of approval.
    std::int64_t createdAt = 0;

    bool operator==(const CloudKitShareReceipt&) const = default;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitShareReceipt fromJson(const nlohmann::json& json);
};

// Orders texts by Unicode scalar values after canonical composition, so that canonically
// equivalent iCloud accounts are one key.
struct CanonicalTextOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct CloudKitShareOwnerState {
    using Members = std::map<std::string, CloudKitShareMember, CanonicalTextOrder>;

    // Sealed states outside these sizes are refused before decryption.
    static constexpr std::size_t minimumSealedSize = 28;
    static constexpr std::size_t maximumSealedSize = 65536;
    // Receipts of requests younger than 900 seconds that an approval still accepts.
    static constexpr std::size_t maximumRecentReceipts = 255;

    // Raw Ed25519 private key that signs every manifest of this share; 32 bytes.
    Bytes signingKey;
    // The current share key; 32 bytes.
    Bytes key;
    CloudKitShareManifest manifest;
    // Keyed by iCloud account; absent in a new state.
    std::optional<Members> members;
    // In the order they were approved; absent in a new state.
    std::optional<std::vector<CloudKitShareReceipt>> receipts;

    bool operator==(const CloudKitShareOwnerState&) const = default;

    // The state's JSON sealed under the owner key of the manifest's vault. Throws
    // VaultError.invalidVault, VaultError.keychain (random source) or JsonEncodeError.
    Bytes seal(ByteView seed) const;
    // Opens a sealed state for that vault id, with the key derived from the seed and that vault
    // id. Throws VaultError.invalidVault (size, decryption, manifest, key sizes) or
    // JsonDecodeError for a plaintext that is not a state's JSON.
    static CloudKitShareOwnerState open(
        ByteView sealedState, ByteView seed, std::string_view vaultID);

    // Checks the state against the manifest signed beside the snapshot: VaultError.syncConflict
    // when the generations differ (the records were read on either side of another commit),
    // VaultError.invalidVault when vault id, epoch or grants differ, and the errors of
    // SignedCloudKitShareManifest::verify.
    void verify(const SignedCloudKitShareManifest& signedManifest, std::string_view vaultID) const;

    // The members in ascending order of app account.
    std::vector<CloudKitShareMember> approvedMembers() const;

    // Admits the request's device with the role: a grant of the share key to its public key, the
    // member, and a receipt of the request, with the generation one higher. The same request
    // approved again with the same outcome gives this state unchanged. Throws
    // VaultError.invalidInvite (request invalid), .expiredDeviceApproval (outside the age window),
    // .inviteUnavailable (request used, with another outcome), .deviceAccessDenied (member with
    // another app account or role, more than 255 recent receipts, role owner, 64 grants already,
    // device granted under another identity, the person's devices of another role, generation
    // exhausted), .invalidVault, .signInRequired, or the key library's HPKEError.
    CloudKitShareOwnerState approving(const CloudKitShareRequest& request, ManagedVaultRole role,
        RequestWindow::TimePoint now) const;

    // Removes the member of that iCloud account and every grant of their identity, and rotates
    // the share key: a new random key and epoch, sealed again to every remaining grant. Throws
    // VaultError.deviceAccessDenied (no such member, or a member without grants, or generation
    // exhausted), .invalidVault, .signInRequired, .keychain (random source), or HPKEError.
    CloudKitShareOwnerState revoking(std::string_view iCloudAccount) const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitShareOwnerState fromJson(const nlohmann::json& json);

private:
    CloudKitShareOwnerState authorizing(ByteView publicKey, const std::optional<std::string>& uid,
        const std::optional<std::string>& providerAccountID, ManagedVaultRole role) const;
    CloudKitShareOwnerState revoking(ByteView identity) const;

    static Bytes deriveOwnerKey(ByteView seed, std::string_view vaultID);
    static Bytes ownerContext(std::string_view vaultID);
};

} // namespace tallykeep
