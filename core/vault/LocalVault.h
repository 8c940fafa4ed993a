// LocalVault: the whole content of one vault file: the document together with everything that
// ties the vault to a backup destination, an account, a managed vault or a shared iCloud vault,
// and the requests that wait for another device or person. Decoding checks only the JSON shape;
// which combinations of fields a file may hold is the vault store's rule.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitSharedBinding.h"
#include "common/Bytes.h"
#include "managed/ManagedVaultRole.h"
#include "vault/VaultDestination.h"
#include "vault/VaultDocument.h"

namespace tallykeep {

// A key rotation of a managed vault saved before it was sent, so that a retry reuses it.
struct PendingManagedRotation {
    std::uint64_t epoch = 0;
    Bytes key;
    Bytes recoverySeed;

    bool operator==(const PendingManagedRotation&) const = default;

    nlohmann::json toJson() const;
    // Throws JsonDecodeError.
    static PendingManagedRotation fromJson(const nlohmann::json& json);
};

// A vault's link to a managed vault of the hosted service.
struct ManagedCloudBinding {
    // 32 bytes in ManagedKeyEncoding form.
    std::string id;
    Bytes key;
    std::uint64_t epoch = 0;
    ManagedVaultRole role = ManagedVaultRole::reader;
    std::optional<PendingManagedRotation> pendingRotation;

    // The id compares by canonical equivalence, the rest exactly.
    bool operator==(const ManagedCloudBinding& other) const;

    nlohmann::json toJson() const;
    // Throws JsonDecodeError.
    static ManagedCloudBinding fromJson(const nlohmann::json& json);
};

// An accepted invitation to a managed vault that waits for the owner's approval. The token is
// dropped once the claim has been sent.
struct PendingManagedInvite {
    std::string vaultID;
    std::string accountID;
    std::optional<std::string> token;

    // Texts compare by canonical equivalence.
    bool operator==(const PendingManagedInvite& other) const;

    nlohmann::json toJson() const;
    // Throws JsonDecodeError.
    static PendingManagedInvite fromJson(const nlohmann::json& json);
};

// Default construction gives the empty record of a new vault: an empty version 1 document,
// never synced, every optional field absent, and so kept on this device only.
struct LocalVault {
    VaultDocument document;
    std::optional<Bytes> recoverySeed;
    std::uint64_t lastRevision = 0;
    std::optional<std::string> cloudUID;
    std::optional<std::string> providerAccountID;
    std::optional<VaultDestination> storedDestination;
    std::optional<ManagedCloudBinding> managedCloud;
    std::optional<PendingManagedInvite> pendingInvite;
    std::optional<CloudKitDeviceRequest> pendingCloudKitApproval;
    std::optional<CloudKitShareRequest> pendingCloudKitShare;
    std::optional<CloudKitSharedBinding> sharedCloudKit;

    // The stored destination; without one, a vault holding a seed (of any length) is backed up
    // to the hosted service and any other stays on this device.
    VaultDestination destination() const;

    // Texts compare by canonical equivalence, the document as VaultDocument does.
    bool operator==(const LocalVault& other) const;

    nlohmann::json toJson() const;
    // Throws JsonDecodeError.
    static LocalVault fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
