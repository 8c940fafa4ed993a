// CloudKitLabels: the fixed texts mixed into the cryptography of iCloud sharing. Every computer
// must use the same bytes forever, and no two purposes may share a label, so each is written here
// once, with the feature and a version among its parts.
#pragma once

#include <string_view>

namespace tallykeep::CloudKitLabels {

// First element of the hashed account array of a device request's identity.
inline constexpr std::string_view deviceIdentity
    = "io.quorvane.authenticator/cloudkit/device-identity/v1";
// First element of the hashed account array of a share grant's identity.
inline constexpr std::string_view shareParticipant
    = "io.quorvane.authenticator/cloudkit/share-participant/v1";
// Prefix of the bytes the owner signs for a share manifest.
inline constexpr std::string_view manifestSignature
    = "io.quorvane.authenticator/cloudkit/share-manifest/v1";
// Associated data and derivation purpose of the owner's sealed share state.
inline constexpr std::string_view ownerState
    = "io.quorvane.authenticator/cloudkit/share-owner-state/v1";
// Derivation salt of the owner state's key.
inline constexpr std::string_view shareSalt = "io.quorvane.authenticator/cloudkit/share/v1";
// Associated data of a snapshot sealed under the share key.
inline constexpr std::string_view sharedSnapshot
    = "io.quorvane.authenticator/cloudkit/shared-snapshot/v1";

} // namespace tallykeep::CloudKitLabels
