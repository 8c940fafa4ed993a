// The vault file's record: its JSON form, derived destination and equality.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "vault/LocalVault.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Checks how a vault record moves between JSON text and memory, and which values count as the same
// record. Text goes in through decodeVault and comes out through written, and the results are
// compared with pinned text or with operator==. The byte fields of fullVault hold different fill
// values, so two of them swapped on the way in or out would change the text. Later tests copy or
// rebuild that record and alter parts of it. Decoding looks at the shape of the JSON alone;
// lengths and sensible combinations are not its concern.
Bytes filled(std::uint8_t value, std::size_t count = 32)
{
    return Bytes(count, value);
}

// Throws JsonDecodeError when the text does not have the record's shape, which
// MalformedRecordsFailToDecode relies on.
LocalVault decodeVault(std::string_view text)
{
    return Json::decode<LocalVault>(text);
}

// The writer puts keys in alphabetical order and escapes each slash, so equal records give equal
// text and whole strings can be compared.
std::string written(const LocalVault& vault)
{
    return Json::write(vault.toJson());
}

// 43 characters is what 32 bytes take in unpadded base64url: 256 bits at 6 per character is 42.7,
// rounded up. Decoding does not insist on it; a vaultID of "v" reads just as well below.
const std::string vaultID(43, 'A');

// Every field present, so the pinned text below checks every key name.
LocalVault fullVault()
{
    LocalVault vault;
    vault.document.entries.push_back(
        { *Uuid::parse("00000000-0000-4000-8000-000000000001"), "otpauth://totp/A?secret=AA" });
    // Fill values 1 to 10 are taken. A new byte field needs its own value, because the pinned
    // base64 tells fields apart by it: 1 shows as AQEB, 2 as AgIC.
    vault.recoverySeed = filled(1);
    vault.lastRevision = 7;
    vault.cloudUID = "uid";
    vault.providerAccountID = "_record";
    vault.storedDestination = VaultDestination::googleCloud;
    // The rotation's values are positional: epoch, key, recovery seed. The last two have the same
    // type, so exchanging them would still compile and only the pinned text would show it.
    vault.managedCloud = ManagedCloudBinding {
        .id = vaultID,
        .key = filled(2),
        .epoch = 3,
        .role = ManagedVaultRole::owner,
        .pendingRotation = PendingManagedRotation { 4, filled(3), filled(4) },
    };
    vault.pendingInvite = PendingManagedInvite { vaultID, "account", vaultID };
    // The order here is createdAt, challenge, identity, publicKey. The share request below
    // differs: its public key (8) comes before its challenge (9), and createdAt is last.
    vault.pendingCloudKitApproval = CloudKitDeviceRequest { 5, filled(5), filled(6), filled(7) };
    vault.pendingCloudKitShare = CloudKitShareRequest { "app", "icloud", filled(8), filled(9), 6 };
    vault.sharedCloudKit = CloudKitSharedBinding { "vault-" + std::string(64, 'a'), "owner",
        filled(10), 8, ManagedVaultRole::reader };
    return vault;
}

TEST(LocalVault, RecordWithOnlyDocumentAndRevisionIsOnDeviceAndWritesBackTheSameTwoKeys)
{
    // The input has its keys in the opposite order to the expected output, so this also shows that
    // reading does not depend on key order.
    const auto vault = decodeVault(R"({"lastRevision":0,"document":{"version":1,"entries":[]}})");

    EXPECT_EQ(vault, LocalVault {});
    EXPECT_EQ(vault.destination(), VaultDestination::onDevice);
    // Absent optional fields are left out on writing, not written as null, so a minimal record
    // stays minimal.
    EXPECT_EQ(written(vault), R"({"document":{"entries":[],"version":1},"lastRevision":0})");
}

TEST(LocalVault, FullRecordWritesEveryFieldUnderItsNameAndReadsBackEqual)
{
    const auto text = written(fullVault());

    // This text is the stored format: renaming a key or changing an encoding breaks it, and would
    // also break reading of records already written. Bytes use padded base64, so 32 bytes become
    // 44 characters ending in one "=".
    EXPECT_EQ(text,
        R"({"cloudUID":"uid","document":{"entries":[{"id":"00000000-0000-4000-8000-000000000001",)"
        R"("uri":"otpauth:\/\/totp\/A?secret=AA"}],"version":1},"lastRevision":7,)"
        R"("managedCloud":{"epoch":3,"id":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",)"
        R"("key":"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=",)"
        R"("pendingRotation":{"epoch":4,"key":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=",)"
        R"("recoverySeed":"BAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ="},"role":"owner"},)"
        R"("pendingCloudKitApproval":{"challenge":"BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU=",)"
        R"("createdAt":5,"identity":"BgYGBgYGBgYGBgYGBgYGBgYGBgYGBgYGBgYGBgYGBgY=",)"
        R"("publicKey":"BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc="},)"
        R"("pendingCloudKitShare":{"appAccount":"app",)"
        R"("challenge":"CQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQk=","createdAt":6,)"
        R"("iCloudAccount":"icloud","publicKey":"CAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAg="},)"
        R"("pendingInvite":{"accountID":"account",)"
        R"("token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",)"
        R"("vaultID":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},)"
        R"("providerAccountID":"_record",)"
        R"("recoverySeed":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
        R"("sharedCloudKit":{"generation":8,)"
        R"("ownerPublicKey":"CgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgo=",)"
        R"("ownerRecordName":"owner","role":"reader",)"
        R"("vaultID":"vault-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},)"
        R"("storedDestination":"googleCloud"})");
    // Since no optional field of fullVault is empty, a field the decoder skipped would come back
    // empty and make this comparison fail.
    EXPECT_EQ(decodeVault(text), fullVault());
}

TEST(LocalVault, MalformedRecordsFailToDecode)
{
    // Both fragments are well formed, so each text below fails for the part added or left out.
    // binding lacks only its role; its key "AA==" is valid base64 for one byte.
    const std::string document = R"("document":{"version":1,"entries":[]})";
    const std::string binding = R"("id":"x","key":"AA==","epoch":1)";
    // The numeric cases sit just outside their ranges: 18446744073709551616 is 2^64, one above the
    // largest unsigned 64-bit value, and 9223372036854775808 is 2^63, one above the largest signed
    // one. Raw values must match exactly, so "OnDevice" and "Reader" fail on case. "AQ" fails
    // because base64 padding is required. The remaining cases drop a required key or give a value
    // of the wrong type.
    const std::vector<std::string> cases = {
        "[]",
        "{" + document + "}",
        R"({"lastRevision":0})",
        "{" + document + R"(,"lastRevision":null})",
        "{" + document + R"(,"lastRevision":-1})",
        "{" + document + R"(,"lastRevision":1.5})",
        "{" + document + R"(,"lastRevision":"1"})",
        "{" + document + R"(,"lastRevision":18446744073709551616})",
        "{" + document + R"(,"lastRevision":0,"storedDestination":"icloud"})",
        "{" + document + R"(,"lastRevision":0,"storedDestination":"OnDevice"})",
        "{" + document + R"(,"lastRevision":0,"recoverySeed":"AQ"})",
        "{" + document + R"(,"lastRevision":0,"cloudUID":7})",
        "{" + document + R"(,"lastRevision":0,"managedCloud":{)" + binding + "}}",
        "{" + document + R"(,"lastRevision":0,"managedCloud":{)" + binding
            + R"(,"role":"owner_device"}})",
        "{" + document + R"(,"lastRevision":0,"managedCloud":{)" + binding
            + R"(,"role":"owner","pendingRotation":{"epoch":2,"key":"AA=="}}})",
        "{" + document + R"(,"lastRevision":0,"pendingInvite":{"vaultID":"x"}})",
        "{" + document
            + R"(,"lastRevision":0,"pendingCloudKitApproval":{"createdAt":"5","challenge":"",)"
              R"("identity":"","publicKey":""}})",
        "{" + document
            + R"(,"lastRevision":0,"pendingCloudKitShare":{"appAccount":"a","iCloudAccount":"i",)"
              R"("publicKey":"","challenge":"","createdAt":9223372036854775808}})",
        "{" + document
            + R"(,"lastRevision":0,"sharedCloudKit":{"vaultID":"v","ownerRecordName":"o",)"
              R"("ownerPublicKey":"","generation":-1,"role":"reader"}})",
        "{" + document
            + R"(,"lastRevision":0,"sharedCloudKit":{"vaultID":"v","ownerRecordName":"o",)"
              R"("ownerPublicKey":"","generation":1,"role":"Reader"}})",
    };
    for (const auto& text : cases) {
        // Another exception type fails the test too, so errors from the JSON library or from
        // base64 must arrive as JsonDecodeError.
        EXPECT_THROW(decodeVault(text), JsonDecodeError) << text;
    }
}

TEST(LocalVault, DecodingChecksNoLengthsOrCombinations)
{
    // A short seed on a vault kept on this device, and requests out of every bound: refusing
    // them is the vault store's job, so the record reads as written.
    const auto vault = decodeVault(
        R"({"document":{"version":1,"entries":[]},"lastRevision":0,"recoverySeed":"AQ==",)"
        R"("storedDestination":"onDevice","pendingCloudKitApproval":{"createdAt":0,)"
        R"("challenge":"","identity":"","publicKey":""},"sharedCloudKit":{"vaultID":"",)"
        R"("ownerRecordName":"","ownerPublicKey":"","generation":0,"role":"owner"}})");

    // "AQ==" is a single byte of value 1. With its padding it reads, although a full seed has 32
    // bytes; the malformed list refuses the same byte without padding.
    EXPECT_EQ(vault.recoverySeed, filled(1, 1));
    EXPECT_EQ(vault.pendingCloudKitApproval->createdAt, 0);
    EXPECT_EQ(vault.sharedCloudKit->role, ManagedVaultRole::owner);
}

TEST(LocalVault, NullReadsAsAbsentForOptionalFields)
{
    const auto vault = decodeVault(
        R"({"document":{"version":1,"entries":[]},"lastRevision":0,"recoverySeed":null,)"
        R"("cloudUID":null,"providerAccountID":null,"storedDestination":null,)"
        R"("managedCloud":null,"pendingCloudKitApproval":null,"pendingCloudKitShare":null,)"
        R"("sharedCloudKit":null,"pendingInvite":{"vaultID":"v","accountID":"a","token":null}})");

    // Starting from a default record and setting just the invite proves that each null left its
    // field empty, not filled with an empty string or zero. The nested token follows the same
    // rule.
    LocalVault expected;
    expected.pendingInvite = PendingManagedInvite { "v", "a", std::nullopt };
    EXPECT_EQ(vault, expected);
}

TEST(LocalVault, PendingInviteWithoutTokenIsWrittenBackWithoutTheKey)
{
    const auto vault = decodeVault(R"({"document":{"version":1,"entries":[]},"lastRevision":0,)"
                                   R"("pendingInvite":{"vaultID":"v","accountID":"a"}})");

    // ASSERT stops the test here, because the next lines dereference the optional.
    ASSERT_TRUE(vault.pendingInvite);
    EXPECT_FALSE(vault.pendingInvite->token);
    EXPECT_EQ(Json::write(vault.pendingInvite->toJson()), R"({"accountID":"a","vaultID":"v"})");
}

TEST(LocalVault, DestinationIsTheStoredOneElseDerivedFromTheSeed)
{
    struct Case {
        std::optional<Bytes> seed;
        std::optional<VaultDestination> stored;
        VaultDestination expected;
    };
    // A stored destination wins over the seed, as the rows with cloudKit and onDevice show.
    // Without one, the presence of a seed decides: present means googleCloud, absent means
    // onDevice. The seed's content does not matter, so an empty one and one of 5 bytes still count
    // as present.
    const std::vector<Case> cases = {
        { std::nullopt, std::nullopt, VaultDestination::onDevice },
        { filled(1), std::nullopt, VaultDestination::googleCloud },
        { Bytes {}, std::nullopt, VaultDestination::googleCloud },
        { filled(1, 5), std::nullopt, VaultDestination::googleCloud },
        { filled(1), VaultDestination::cloudKit, VaultDestination::cloudKit },
        { filled(1), VaultDestination::onDevice, VaultDestination::onDevice },
        { std::nullopt, VaultDestination::googleCloud, VaultDestination::googleCloud },
    };
    for (const auto& testCase : cases) {
        LocalVault vault;
        vault.recoverySeed = testCase.seed;
        vault.storedDestination = testCase.stored;
        EXPECT_EQ(vault.destination(), testCase.expected);
    }
}

TEST(LocalVault, RecordsDifferingInOneFieldAreNotEqual)
{
    const auto base = fullVault();
    // Each change touches one field, some inside nested records, so an equality that forgets that
    // field fails at its index. Flipping the lowest bit of one byte, such as 1 to 0 in
    // recoverySeed, shows that bytes are compared by content and not by length alone. A new field
    // needs an entry here.
    const std::vector<std::function<void(LocalVault&)>> changes = {
        [](LocalVault& v) { v.document.entries[0].uri.reset(); },
        [](LocalVault& v) { v.lastRevision += 1; },
        [](LocalVault& v) { v.pendingCloudKitApproval->createdAt += 1; },
        [](LocalVault& v) { v.pendingCloudKitShare->createdAt += 1; },
        [](LocalVault& v) { v.recoverySeed->back() ^= 1; },
        [](LocalVault& v) { v.cloudUID.reset(); },
        [](LocalVault& v) { v.providerAccountID = "_other"; },
        [](LocalVault& v) { v.storedDestination.reset(); },
        [](LocalVault& v) { v.managedCloud->role = ManagedVaultRole::editor; },
        [](LocalVault& v) { v.managedCloud->pendingRotation->recoverySeed[0] ^= 1; },
        [](LocalVault& v) { v.pendingInvite->token.reset(); },
        [](LocalVault& v) { v.pendingCloudKitShare->iCloudAccount = "other"; },
        [](LocalVault& v) { v.sharedCloudKit->generation += 1; },
    };
    // Every change starts from a fresh copy; otherwise the first difference would hide a later
    // field that equality ignores. The lambdas have no names, so the index identifies a failure.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
}

TEST(LocalVault, TextsCompareByCanonicalEquivalence)
{
    // Both spell the same name, but in UTF-8 the first takes 4 bytes and the second 5, with the
    // accent as a separate code point. A bytewise comparison would call them different.
    const std::string composed = "Zo\u00eb";
    const std::string decomposed = "Zoe\u0308";
    auto a = fullVault();
    auto b = fullVault();
    a.cloudUID = composed;
    b.cloudUID = decomposed;
    a.pendingInvite->accountID = composed;
    b.pendingInvite->accountID = decomposed;
    a.pendingCloudKitShare->appAccount = composed;
    b.pendingCloudKitShare->appAccount = decomposed;
    a.sharedCloudKit->ownerRecordName = composed;
    b.sharedCloudKit->ownerRecordName = decomposed;

    // All four pairs must match at once, so a single text field compared by bytes is enough to
    // fail this.
    EXPECT_EQ(a, b);
}

TEST(LocalVault, UnknownKeysAreIgnoredAndDroppedOnTheNextWrite)
{
    auto json = fullVault().toJson();
    // The extra key goes into the record and its nested objects with varied JSON types, so neither
    // the place nor the type of an unknown value may cause an error.
    json["future"] = 1;
    json["document"]["future"] = true;
    json["managedCloud"]["future"] = "x";
    json["managedCloud"]["pendingRotation"]["future"] = nullptr;
    json["pendingInvite"]["future"] = nlohmann::json::array();
    json["pendingCloudKitApproval"]["future"] = 1.5;
    json["pendingCloudKitShare"]["future"] = nlohmann::json::object();
    json["sharedCloudKit"]["future"] = -1;

    const auto vault = decodeVault(Json::write(json));

    EXPECT_EQ(vault, fullVault());
    // Equality alone could miss leftovers that the record carried along; comparing the written
    // text shows that the extra keys are gone.
    EXPECT_EQ(written(vault), written(fullVault()));
}

} // namespace
} // namespace tallykeep
