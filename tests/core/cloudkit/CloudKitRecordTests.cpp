// The iCloud records a vault file holds: their validation, and the share request's id.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "VaultErrorCase.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "cloudkit/CloudKitSharedBinding.h"
#include "common/Base64.h"
#include "errors/VaultError.h"

namespace tallykeep {
namespace {

// Checks the limits of the CloudKit records by starting from a valid record and breaking one field
// at a time, and pins the share request's id to a fixed hash. The byte sequence 0, 1, 2 and so on
// serves as a challenge whose bytes all differ, so a reordering would show in the id. Validation
// reports a different error case per record type, which the shared helper takes as a parameter.
Bytes sequence(std::size_t count = 32)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// The unchanged record must pass first; otherwise a refusal could have a cause other than the
// named change. Each change works on a new copy, so changes do not add up, and each must lead to
// the same error case.
template <class Record>
void expectValidation(const Record& valid, VaultError::Case errorCase,
    const std::vector<std::pair<std::string, std::function<void(Record&)>>>& changes)
{
    EXPECT_NO_THROW(valid.validate());
    for (const auto& [name, change] : changes) {
        auto record = valid;
        change(record);
        EXPECT_EQ(vaultErrorOf([&] { record.validate(); }), errorCase) << name;
    }
}

// The time of 1 is the smallest accepted, as 0 is refused below. Tests copy this constant before
// changing it.
const CloudKitShareRequest validShareRequest { "app", "icloud", Bytes(32, 9), sequence(), 1 };

TEST(CloudKitShareRequest, ValidatesAccountsKeysAndTime)
{
    using R = CloudKitShareRequest;
    auto edge = validShareRequest;
    edge.appAccount = std::string(256, 'a');
    // The length is 128 + 4 * 2 + 120 = 256 bytes, because "é" takes two bytes in UTF-8. Both
    // accounts thus sit exactly on the limit, one of them with text that is not plain ASCII.
    edge.iCloudAccount = std::string(128, 'i') + "\u00e9\u00e9\u00e9\u00e9";
    edge.iCloudAccount += std::string(120, 'i');
    EXPECT_NO_THROW(edge.validate());

    // The 258-byte account has just 129 characters, so a limit counted in characters would let it
    // through. Its refusal shows that bytes are counted. Keys and challenges are tried one byte
    // short and one byte long, as their length must be exactly 32.
    expectValidation<R>(validShareRequest, VaultError::Case::invalidInvite,
        {
            { "empty app account", [](R& r) { r.appAccount.clear(); } },
            { "257-byte app account", [](R& r) { r.appAccount = std::string(257, 'a'); } },
            { "258-byte app account",
                [](R& r) {
                    r.appAccount.clear();
                    for (int i = 0; i < 129; ++i) {
                        r.appAccount += "\u00e9";
                    }
                } },
            { "empty iCloud account", [](R& r) { r.iCloudAccount.clear(); } },
            { "257-byte iCloud account", [](R& r) { r.iCloudAccount = std::string(257, 'i'); } },
            { "31-byte key", [](R& r) { r.publicKey.pop_back(); } },
            { "33-byte key", [](R& r) { r.publicKey.push_back(0); } },
            { "31-byte challenge", [](R& r) { r.challenge.pop_back(); } },
            { "33-byte challenge", [](R& r) { r.challenge.push_back(0); } },
            { "zero time", [](R& r) { r.createdAt = 0; } },
            { "negative time", [](R& r) { r.createdAt = -1; } },
        });
}

TEST(CloudKitShareRequest, IdIsTheSha256OfTheSortedKeyJson)
{
    // Computed independently over
    // {"appAccount":"user\/1","challenge":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
    //  "createdAt":1700000000,"iCloudAccount":"_Zoë","publicKey":"\/\/\/...\/8="}
    // written without white space, "/" escaped and "ë" as UTF-8.
    const CloudKitShareRequest request { "user/1", "_Zo\u00eb", Bytes(32, 0xFF), sequence(),
        1700000000 };

    // The expected value depends on the exact JSON text: key order, escaping and the absence of
    // white space. A change to the way the request is written would alter the ids of existing
    // requests.
    EXPECT_EQ(HexBytes::toHex(request.id()),
        "211688a5f5a67a0381df226efce0460a96a71c60d2bc185e451f6e3a86ae44a2");
}

TEST(CloudKitShareRequest, IdChangesWithEveryField)
{
    const auto base = validShareRequest.id();
    // One change per field of the request. Flipping a bit in the first key byte and in the last
    // challenge byte keeps both lengths at 32, and shows that the two ends of the data go into the
    // hash. A new field needs its own entry here.
    const std::vector<std::function<void(CloudKitShareRequest&)>> changes = {
        [](auto& r) { r.appAccount += "x"; },
        [](auto& r) { r.iCloudAccount += "x"; },
        [](auto& r) { r.publicKey[0] ^= 1; },
        [](auto& r) { r.challenge[31] ^= 1; },
        [](auto& r) { r.createdAt += 1; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto changed = validShareRequest;
        changes[i](changed);
        EXPECT_NE(changed.id(), base) << "change " << i;
    }
}

TEST(CloudKitDeviceRequest, ValidatesTimeAndFieldLengths)
{
    using R = CloudKitDeviceRequest;
    const R valid { 1, sequence(), Bytes(32, 7), Bytes(32, 9) };

    // Unlike the share request, a bad device request is reported as invalidDeviceApproval. Time
    // must be positive, and challenge, identity and key have to be 32 bytes.
    expectValidation<R>(valid, VaultError::Case::invalidDeviceApproval,
        {
            { "zero time", [](R& r) { r.createdAt = 0; } },
            { "negative time", [](R& r) { r.createdAt = -5; } },
            { "31-byte challenge", [](R& r) { r.challenge.pop_back(); } },
            { "31-byte identity", [](R& r) { r.identity.pop_back(); } },
            { "33-byte identity", [](R& r) { r.identity.push_back(0); } },
            { "empty key", [](R& r) { r.publicKey.clear(); } },
            { "33-byte key", [](R& r) { r.publicKey.push_back(0); } },
        });
}

TEST(CloudKitSharedBinding, ValidatesZoneOwnerKeyGenerationAndRole)
{
    using B = CloudKitSharedBinding;
    const B valid { "vault-" + std::string(64, 'f'), "_owner", Bytes(32, 1), 1,
        ManagedVaultRole::editor };
    auto highest = valid;
    // Generations run from 1 to 2^63 - 1, the largest signed 64-bit value. The table below tries 0
    // and 2^63, the neighbours on either side.
    highest.generation = (std::uint64_t { 1 } << 63) - 1;
    highest.role = ManagedVaultRole::reader;
    EXPECT_NO_THROW(highest.validate());

    // A shared binding may hold the editor or reader role but not the owner's.
    expectValidation<B>(valid, VaultError::Case::invalidVault,
        {
            { "upper-case vault id", [](B& b) { b.vaultID = "vault-" + std::string(64, 'F'); } },
            { "empty owner", [](B& b) { b.ownerRecordName.clear(); } },
            { "31-byte key", [](B& b) { b.ownerPublicKey.pop_back(); } },
            { "generation 0", [](B& b) { b.generation = 0; } },
            { "generation 2^63", [](B& b) { b.generation = std::uint64_t { 1 } << 63; } },
            { "owner role", [](B& b) { b.role = ManagedVaultRole::owner; } },
        });
}

TEST(CloudKitShareTicket, VaultIdIsVaultDashAndSixtyFourLowerCaseHexDigits)
{
    const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(CloudKitShareTicket::validVaultID("vault-" + digits));

    // The "zone-" entry has an extra digit so that it is 5 + 65 = 70 characters long, just like a
    // valid id with 6 + 64. A check of the length alone would accept it, as it would the "Vault-"
    // and "vault_" entries.
    const std::vector<std::string> refused = {
        "vault-" + digits.substr(0, 63),
        "vault-" + digits + "0",
        "vault-" + digits.substr(0, 63) + "A",
        "vault-" + digits.substr(0, 63) + "g",
        "Vault-" + digits,
        "zone-" + digits + "0",
        "vault_" + digits,
        "",
    };
    for (const auto& vaultID : refused) {
        EXPECT_FALSE(CloudKitShareTicket::validVaultID(vaultID)) << vaultID;
    }
}

} // namespace
} // namespace tallykeep
