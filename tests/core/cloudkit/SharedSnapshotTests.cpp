// Shared snapshots: sealed under the share key and bound to vault, epoch and revision; the size
// limit on the sealed form; what opening reports for each kind of failure.
#include <gtest/gtest.h>

#include <string>

#include "ShareFixtures.h"
#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "cloudkit/CloudKitSharedSnapshot.h"
#include "crypto/VaultCipher.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using Case = VaultError::Case;

const CloudKitSharedSnapshot snapshot { ShareFixtures::vaultID(), 2, Bytes(32, 0x5A) };

VaultDocument twoCodes()
{
    return VaultDocument {
        1, { VaultFixtures::codeEntry(1), VaultFixtures::codeEntry(2) }
    }.validated();
}

TEST(CloudKitSharedSnapshot, ContextBindsLabelVaultEpochAndRevision)
{
    EXPECT_EQ(textOf(snapshot.context(17)),
        "io.quorvane.authenticator/cloudkit/shared-snapshot/v1|" + ShareFixtures::vaultID()
            + "|2|17");
}

TEST(CloudKitSharedSnapshot, OpensOnlyForItsVaultEpochKeyAndRevision)
{
    const auto document = twoCodes();
    const Bytes sealed = snapshot.seal(document, 5);
    const Bytes again = snapshot.seal(document, 5);
    EXPECT_NE(sealed, again);
    EXPECT_EQ(snapshot.open(sealed, 5), document);
    EXPECT_EQ(snapshot.open(again, 5), document);

    auto otherVault = snapshot;
    otherVault.vaultID = ShareFixtures::vaultID('b');
    auto otherEpoch = snapshot;
    otherEpoch.epoch = 1;
    auto otherKey = snapshot;
    otherKey.key[0] ^= 1;
    EXPECT_EQ(vaultErrorOf([&] { snapshot.open(sealed, 6); }), Case::invalidVault);
    for (const auto& other : { otherVault, otherEpoch, otherKey }) {
        EXPECT_EQ(vaultErrorOf([&] { other.open(sealed, 5); }), Case::invalidVault);
    }
    EXPECT_EQ(vaultErrorOf([&] { snapshot.open(Bytes(27), 5); }), Case::invalidVault);
    auto shortKey = snapshot;
    shortKey.key.pop_back();
    EXPECT_EQ(vaultErrorOf([&] { shortKey.seal(document, 5); }), Case::invalidVault);
}

TEST(CloudKitSharedSnapshot, RefusesSealedFormsOverTheLimit)
{
    // A document's JSON grows one byte per character of a plain link text; sealing adds 28.
    VaultDocument document { 1, { VaultFixtures::codeEntry(1) } };
    auto& uri = *document.entries[0].uri;
    uri.clear();
    const std::size_t base = Json::write(document.toJson()).size();
    uri.assign(CloudKitSharedSnapshot::maximumSize - VaultCipher::overhead - base, 'a');
    EXPECT_EQ(snapshot.seal(document, 1).size(), CloudKitSharedSnapshot::maximumSize);
    uri += 'a';
    EXPECT_EQ(vaultErrorOf([&] { snapshot.seal(document, 1); }), Case::backupTooLarge);
}

TEST(CloudKitSharedSnapshot, DecodingFailuresPassOnAndInvalidDocumentsAreRefused)
{
    const auto sealPlain = [](std::string_view plaintext) {
        return VaultCipher::seal(viewOf(plaintext), snapshot.key, snapshot.context(3));
    };
    EXPECT_THROW(snapshot.open(sealPlain("{\"version\":1}"), 3), JsonDecodeError);

    // Two entries with one id seal as they are, but do not open as a valid document.
    const auto entry = VaultFixtures::codeEntry(1);
    const VaultDocument repeated { 1, { entry, entry } };
    EXPECT_EQ(
        vaultErrorOf([&] { snapshot.open(snapshot.seal(repeated, 3), 3); }), Case::invalidVault);
}

} // namespace
} // namespace tallykeep
