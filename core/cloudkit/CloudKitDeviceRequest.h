// CloudKitDeviceRequest: a new computer's request to receive the recovery seed of the same user's
// iCloud vault from another of their computers, kept in the vault file while it waits for the
// approval code, and passed to that computer as a "QVQ1." code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cloudkit/RequestWindow.h"
#include "common/Bytes.h"

namespace tallykeep {

struct CloudKitDeviceApproval;
struct ManagedDevice;

struct CloudKitDeviceRequest {
    std::int64_t createdAt = 0;
    Bytes challenge;
    // SHA-256 over the requesting computer's app account and iCloud account.
    Bytes identity;
    Bytes publicKey;

    bool operator==(const CloudKitDeviceRequest&) const = default;

    // Device request codes, in UTF-8 bytes after trimming, prefix included.
    static constexpr std::size_t maximumCodeSize = 512;

    // A new request of this device under the app account (uid) and iCloud account of the vault's
    // CloudKit remote, made at now with a fresh challenge. Throws VaultError.signInRequired when
    // either account is absent or empty, the key library's HPKEError, or VaultError.keychain when
    // the random source fails.
    static CloudKitDeviceRequest make(const std::optional<std::string>& uid,
        const std::optional<std::string>& providerAccountID, const ManagedDevice& device,
        RequestWindow::TimePoint now);

    // Throws VaultError.invalidDeviceApproval unless createdAt is positive, the challenge, the
    // identity and the key have 32 bytes each, and the key is an X25519 public key.
    void validate() const;

    // The approving computer's check, in this order: validate(); the request young enough at now
    // (VaultError.expiredDeviceApproval); made under the same app account (uid) and iCloud
    // account (VaultError.invalidDeviceApproval, or VaultError.signInRequired when either is
    // absent or empty).
    void check(const std::optional<std::string>& uid,
        const std::optional<std::string>& providerAccountID, RequestWindow::TimePoint now) const;

    // The first 10 bytes of the request's digest as grouped Base32 (19 characters); throws only
    // the encoder's JsonEncodeError.
    std::string verificationCode() const;

    // Reads a request code, validating the request before the canonical check. Throws
    // VaultError.invalidDeviceApproval, or the encoder's JsonEncodeError.
    static CloudKitDeviceRequest parse(std::string_view text);

    nlohmann::json toJson() const;
    // Checks only the JSON shape; throws JsonDecodeError.
    static CloudKitDeviceRequest fromJson(const nlohmann::json& json);

private:
    friend struct CloudKitDeviceApproval;

    // SHA-256 of the canonical JSON; names the request in its verification code and approval.
    Bytes digest() const;
    // SHA-256 of the JSON array [label, uid, providerAccountID], escaped as canonical JSON.
    static Bytes identityDigest(
        const std::optional<std::string>& uid, const std::optional<std::string>& providerAccountID);
};

} // namespace tallykeep
