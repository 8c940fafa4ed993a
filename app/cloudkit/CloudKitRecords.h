// CloudKitRecords: the steps every iCloud client rests on, whatever its role (the sync remote, a
// participant, the owner): the pinned iCloud account, the zone a vault lives in, the layout and
// checks of the snapshot and owner records, the owner's share state verified against the signed
// manifest, telling a lost race from other failures, and the atomic commit. Each vault lives in a
// record zone of its own in the owner's private database, as one "snapshot" record holding the
// revision and the sealed document; a shared vault also holds the signed manifest there and the
// owner's share state in a second record. Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitDatabase.h"
#include "cloudkit/CloudKitError.h"
#include "cloudkit/CloudKitRecord.h"
#include "cloudkit/CloudKitShareOwnerState.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "common/Bytes.h"
#include "remote/VaultRemoteAccess.h"
#include "remote/VaultSnapshot.h"
#include "runtime/CancellationToken.h"
#include "vault/VaultCrypto.h"

namespace tallykeep::CloudKitRecords {

inline constexpr std::string_view snapshotRecordType = "AuthenticatorVaultSnapshot";
inline constexpr std::string_view snapshotRecordName = "snapshot";
inline constexpr std::string_view ownerRecordType = "AuthenticatorVaultShareOwner";
inline constexpr std::string_view ownerRecordName = "owner-share-state-v1";
inline constexpr std::string_view revisionKey = "revision";
inline constexpr std::string_view ciphertextKey = "ciphertext";
inline constexpr std::string_view manifestKey = "shareManifestV1";
inline constexpr std::string_view stateKey = "state";
inline constexpr std::size_t minimumCiphertextSize = 28;
inline constexpr std::size_t maximumCiphertextSize = 524288;
inline constexpr std::size_t maximumManifestSize = 49152;
// The label hashed into every zone name; changing it moves every vault to a new zone.
inline constexpr std::string_view zoneLabel = "io.quorvane.authenticator/cloudkit/zone/v1";

// The signed-in user's record name. iCloudUnavailable unless the account is available; failures
// of the cloud database pass on unchanged.
QCoro::Task<std::string> currentAccountID(std::shared_ptr<CloudKitContainer> container);
// Fails with wrongICloudAccount unless the expected user is the signed-in one, then with
// OperationCancelled when the operation's task was cancelled.
QCoro::Task<void> checkAccount(std::optional<std::string> expected,
    std::shared_ptr<CloudKitContainer> container, CancellationToken cancellation = {});
// "vault-" and the SHA-256 in hex of the zone label, the app account, the iCloud user and the
// token; owned by the signed-in user. signInRequired without both accounts.
CloudKitZoneID zoneID(std::string_view token, const VaultRemoteAccess& access);
// The record, or none when it or its zone does not exist.
QCoro::Task<std::optional<CloudKitRecord>> existingRecord(
    CloudKitRecordID recordID, std::shared_ptr<CloudKitDatabase> database);

// A checked snapshot record's revision and ciphertext, without a copy of the bytes.
struct SnapshotView {
    std::uint64_t revision;
    ByteView ciphertext;
};
// invalidVault for any other shape than a snapshot record's.
SnapshotView checkedSnapshot(const CloudKitRecord& record);
// The revision and ciphertext of a snapshot record; invalidVault for any other shape.
VaultSnapshot snapshot(const CloudKitRecord& record);
// The bytes of the signed manifest of a snapshot record, before they are decoded; invalidVault
// when absent, not bytes, or too long.
const Bytes& manifestBytes(const CloudKitRecord& record);
// The signed manifest of a snapshot record, not verified; invalidVault as manifestBytes, and the
// JSON decoder's own error for bytes that are not a signed manifest.
SignedCloudKitShareManifest signedManifest(const CloudKitRecord& record);

struct OwnerShareState {
    CloudKitRecord record;
    CloudKitShareOwnerState state;
};
// The owner record beside a shared vault's snapshot record and the owner's share state it holds,
// opened with the seed and checked against the snapshot record's signed manifest. A failure to
// read the owner record passes on unchanged; another manifest generation is syncConflict (the
// two were read on either side of a commit), any other mismatch invalidVault.
QCoro::Task<OwnerShareState> verifiedOwnerState(
    CloudKitRecord snapshotRecord, Bytes seed, std::shared_ptr<CloudKitDatabase> database);

struct OwnerCrypto {
    Bytes seed;
    VaultCrypto crypto;
};
// The owner's seed and its keys; deviceAccessDenied without a seed or for a token of another
// seed.
OwnerCrypto ownerCrypto(const std::optional<Bytes>& ownerSeed, std::string_view token);

// Whether the error is a lost race on that record: serverRecordChanged, directly or among a
// partial failure's errors under that record's ID.
bool isRecordConflict(const CloudKitError& error, const CloudKitRecordID& recordID);
bool isRecordConflict(std::exception_ptr error, const CloudKitRecordID& recordID);

// Saves the records, in the caller's order, in one atomic request that applies only if none
// changed on the server since it was read. A lost race on any of them is syncConflict; a record
// the reply does not account for is syncUnavailable; another failure passes on. Never retries.
QCoro::Task<void> commit(
    std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database);
// commit, returning the saved records of the reply.
QCoro::Task<std::map<CloudKitRecordID, CloudKitRecordResult>> commitSaved(
    std::vector<CloudKitRecord> records, std::shared_ptr<CloudKitDatabase> database);

} // namespace tallykeep::CloudKitRecords
