// Equality and JSON of the vault file's records.
#include "vault/LocalVault.h"

#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Converts the vault record and the records nested in it to JSON and back, and compares them.
// Writing goes from LocalVault::toJson down through putRecord into each nested record's own
// toJson, and reading mirrors it through optionalRecord and fromJson. An absent optional field is
// left out when writing and comes back absent, while a missing required field fails the whole
// decode. Byte fields travel as Base64 text. The key names in each toJson and fromJson pair must
// stay identical, or saved data no longer loads.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a && b) {
        return UnicodeText::canonicallyEqual(*a, *b);
    }
    // Reached when at least one side is absent, so the result is true only if both are. An absent
    // text and a present empty one therefore differ.
    return a.has_value() == b.has_value();
}

template <class Record>
std::optional<Record> optionalRecord(const nlohmann::json& json, std::string_view key)
{
    const auto* value = Json::field(json, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Only absence is tolerated: a present value of the wrong shape still throws from the record's
    // own decoder.
    return Record::fromJson(*value);
}

template <class Record>
void putRecord(nlohmann::json& json, const char* key, const std::optional<Record>& record)
{
    if (record) {
        json[key] = record->toJson();
    }
}

void putText(nlohmann::json& json, const char* key, const std::optional<std::string>& text)
{
    if (text) {
        json[key] = *text;
    }
}

std::optional<VaultDestination> optionalDestination(const nlohmann::json& json)
{
    const auto* value = Json::field(json, "storedDestination");
    if (value == nullptr) {
        return std::nullopt;
    }
    const auto destination = vaultDestinationFromRawValue(Json::text(*value));
    if (!destination) {
        // An unknown text, such as "CloudKit" with a capital C, must not pass as absent, because
        // destination() would then pick a destination from the seed instead.
        throw JsonDecodeError();
    }
    return destination;
}

} // namespace

nlohmann::json PendingManagedRotation::toJson() const
{
    return {
        { "epoch", epoch },
        { "key", Base64::encode(key) },
        { "recoverySeed", Base64::encode(recoverySeed) },
    };
}

PendingManagedRotation PendingManagedRotation::fromJson(const nlohmann::json& json)
{
    return {
        .epoch = Json::requiredUInt64(json, "epoch"),
        .key = Json::requiredBytes(json, "key"),
        .recoverySeed = Json::requiredBytes(json, "recoverySeed"),
    };
}

bool ManagedCloudBinding::operator==(const ManagedCloudBinding& other) const
{
    return UnicodeText::canonicallyEqual(id, other.id) && key == other.key && epoch == other.epoch
        && role == other.role && pendingRotation == other.pendingRotation;
}

nlohmann::json ManagedCloudBinding::toJson() const
{
    // Each inner pair starts with a string, so the JSON library builds an object here, not an
    // array of arrays.
    nlohmann::json json = {
        { "id", id },
        { "key", Base64::encode(key) },
        { "epoch", epoch },
        { "role", std::string(rawValue(role)) },
    };
    // Added after the list so that a binding without a rotation has no such key, not a null one.
    putRecord(json, "pendingRotation", pendingRotation);
    return json;
}

ManagedCloudBinding ManagedCloudBinding::fromJson(const nlohmann::json& json)
{
    return {
        .id = Json::requiredText(json, "id"),
        .key = Json::requiredBytes(json, "key"),
        .epoch = Json::requiredUInt64(json, "epoch"),
        .role = managedVaultRoleFromJson(Json::requiredField(json, "role")),
        .pendingRotation = optionalRecord<PendingManagedRotation>(json, "pendingRotation"),
    };
}

bool PendingManagedInvite::operator==(const PendingManagedInvite& other) const
{
    return UnicodeText::canonicallyEqual(vaultID, other.vaultID)
        && UnicodeText::canonicallyEqual(accountID, other.accountID)
        && sameText(token, other.token);
}

nlohmann::json PendingManagedInvite::toJson() const
{
    nlohmann::json json = { { "vaultID", vaultID }, { "accountID", accountID } };
    putText(json, "token", token);
    return json;
}

PendingManagedInvite PendingManagedInvite::fromJson(const nlohmann::json& json)
{
    return {
        .vaultID = Json::requiredText(json, "vaultID"),
        .accountID = Json::requiredText(json, "accountID"),
        .token = Json::optionalText(json, "token"),
    };
}

VaultDestination LocalVault::destination() const
{
    // An explicit choice wins over the seed: a vault stored as onDevice stays there even when it
    // holds a recovery seed.
    if (storedDestination) {
        return *storedDestination;
    }
    return recoverySeed ? VaultDestination::googleCloud : VaultDestination::onDevice;
}

bool LocalVault::operator==(const LocalVault& other) const
{
    // The fields are listed by hand, so a new one must be added here or differences in it go
    // unnoticed. The stored destination is compared, not destination(): a seeded vault without one
    // differs from the same vault with googleCloud stored.
    return document == other.document && recoverySeed == other.recoverySeed
        && lastRevision == other.lastRevision && sameText(cloudUID, other.cloudUID)
        && sameText(providerAccountID, other.providerAccountID)
        && storedDestination == other.storedDestination && managedCloud == other.managedCloud
        && pendingInvite == other.pendingInvite
        && pendingCloudKitApproval == other.pendingCloudKitApproval
        && pendingCloudKitShare == other.pendingCloudKitShare
        && sharedCloudKit == other.sharedCloudKit;
}

nlohmann::json LocalVault::toJson() const
{
    // Assigned, not listed: an initializer list would copy the document's texts.
    auto json = nlohmann::json::object();
    json["document"] = document.toJson();
    json["lastRevision"] = lastRevision;
    // Tests presence, not length: a present but empty seed is written as an empty string.
    if (recoverySeed) {
        json["recoverySeed"] = Base64::encode(*recoverySeed);
    }
    putText(json, "cloudUID", cloudUID);
    putText(json, "providerAccountID", providerAccountID);
    // Writes only an explicit choice; a destination inferred from the seed is not saved and is
    // worked out again after loading.
    if (storedDestination) {
        json["storedDestination"] = std::string(rawValue(*storedDestination));
    }
    putRecord(json, "managedCloud", managedCloud);
    putRecord(json, "pendingInvite", pendingInvite);
    putRecord(json, "pendingCloudKitApproval", pendingCloudKitApproval);
    putRecord(json, "pendingCloudKitShare", pendingCloudKitShare);
    putRecord(json, "sharedCloudKit", sharedCloudKit);
    return json;
}

LocalVault LocalVault::fromJson(const nlohmann::json& json)
{
    // Designated initializers must follow the declaration order in the header, and they run in
    // that order, so a bad document is reported before any later field is read.
    return {
        .document = VaultDocument::fromJson(Json::requiredField(json, "document")),
        .recoverySeed = Json::optionalBytes(json, "recoverySeed"),
        .lastRevision = Json::requiredUInt64(json, "lastRevision"),
        .cloudUID = Json::optionalText(json, "cloudUID"),
        .providerAccountID = Json::optionalText(json, "providerAccountID"),
        .storedDestination = optionalDestination(json),
        .managedCloud = optionalRecord<ManagedCloudBinding>(json, "managedCloud"),
        .pendingInvite = optionalRecord<PendingManagedInvite>(json, "pendingInvite"),
        .pendingCloudKitApproval
        = optionalRecord<CloudKitDeviceRequest>(json, "pendingCloudKitApproval"),
        .pendingCloudKitShare = optionalRecord<CloudKitShareRequest>(json, "pendingCloudKitShare"),
        .sharedCloudKit = optionalRecord<CloudKitSharedBinding>(json, "sharedCloudKit"),
    };
}

} // namespace tallykeep
