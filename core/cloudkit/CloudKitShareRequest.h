// CloudKitShareRequest: a recipient device's request to join another person's shared iCloud
// vault, kept in the vault file while it waits for the owner's ticket. Its id, the SHA-256 of its
// sorted-key JSON, is how the ticket and the owner's receipts name it, so that JSON must never
// drift.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "cloudkit/RequestWindow.h"
#include "common/Bytes.h"

namespace tallykeep {

struct ManagedDevice;

struct CloudKitShareRequest {
    std::string appAccount;
    std::string iCloudAccount;
    Bytes publicKey;
    Bytes challenge;
    std::int64_t createdAt = 0;

    // Texts compare by canonical equivalence, the rest exactly.
    bool operator==(const CloudKitShareRequest& other) const;

    // A new request of this device under the app account (uid) and iCloud account of the vault's
    // CloudKit remote, made at now with a fresh challenge. Throws VaultError.signInRequired when
    // either account is absent, VaultError.invalidInvite when one is empty or too long, the key
    // library's HPKEError, or VaultError.keychain when the random source fails.
    static CloudKitShareRequest make(const std::optional<std::string>& uid,
        const std::optional<std::string>& providerAccountID, const ManagedDevice& device,
        RequestWindow::TimePoint now);

    // Throws VaultError.invalidInvite unless both accounts are 1 to 256 UTF-8 bytes, the key and
    // the challenge 32 bytes, the key an X25519 public key, and createdAt positive.
    void validate() const;

    // SHA-256 of Json::write(toJson()); throws the writer's JsonEncodeError.
    Bytes id() const;
    // The first 10 bytes of id() as grouped Base32 (19 characters), compared by eye on both
    // computers before the owner approves; throws as id().
    std::string verificationCode() const;

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitShareRequest fromJson(const nlohmann::json& json);
};

} // namespace tallykeep
