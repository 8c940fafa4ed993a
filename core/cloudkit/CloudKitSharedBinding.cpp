// Validation and JSON of a participant's shared-vault binding.
#include "cloudkit/CloudKitSharedBinding.h"

#include <limits>

#include "cloudkit/CloudKitShareTicket.h"
#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "json/Json.h"

namespace tallykeep {

// Compares, validates and stores a participant's binding to a shared vault. Equality lets the two
// texts differ in Unicode composition, while key, generation and role must match exactly. Reading
// from JSON does not run validate, so a caller that needs the field rules has to call it on the
// result.
bool CloudKitSharedBinding::operator==(const CloudKitSharedBinding& other) const
{
    return UnicodeText::canonicallyEqual(vaultID, other.vaultID)
        && UnicodeText::canonicallyEqual(ownerRecordName, other.ownerRecordName)
        && ownerPublicKey == other.ownerPublicKey && generation == other.generation
        && role == other.role;
}

void CloudKitSharedBinding::validate() const
{
    constexpr auto maxGeneration
        = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The vault id follows the same rule as in a ticket. Generation 0, the value of a default-made
    // binding, is refused, and so is the owner role, because a binding describes a participant.
    const bool valid = CloudKitShareTicket::validVaultID(vaultID) && !ownerRecordName.empty()
        && ownerPublicKey.size() == 32 && generation >= 1 && generation <= maxGeneration
        && role != ManagedVaultRole::owner;
    if (!valid) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

nlohmann::json CloudKitSharedBinding::toJson() const
{
    // Key bytes are written as Base64 and the role as its raw text, the forms fromJson reads back;
    // renaming a key here would make stored bindings unreadable.
    return {
        { "vaultID", vaultID },
        { "ownerRecordName", ownerRecordName },
        { "ownerPublicKey", Base64::encode(ownerPublicKey) },
        { "generation", generation },
        { "role", std::string(rawValue(role)) },
    };
}

CloudKitSharedBinding CloudKitSharedBinding::fromJson(const nlohmann::json& json)
{
    return {
        .vaultID = Json::requiredText(json, "vaultID"),
        .ownerRecordName = Json::requiredText(json, "ownerRecordName"),
        .ownerPublicKey = Json::requiredBytes(json, "ownerPublicKey"),
        .generation = Json::requiredUInt64(json, "generation"),
        .role = managedVaultRoleFromJson(Json::requiredField(json, "role")),
    };
}

} // namespace tallykeep
