// Loading, editing and saving a vault: persist writes before it publishes, and a failure leaves
// both the model and the file as they were.
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "VaultErrorCase.h"
#include "VaultTestbed.h"
#include "errors/VaultError.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;

OTPAuthURI account(const std::string& issuer, int period = 30)
{
    OTPAuthURI token = OTPAuthURI::parse(
        "otpauth://totp/" + issuer + ":me?secret=JBSWY3DPEHPK3PXP&issuer=" + issuer);
    token.period = period;
    return token;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

TEST(VaultLoading, AMissingFileLeavesTheVaultNotReadyWithTheMessageAndRefusesEdits)
{
    VaultTestbed bed;
    auto vault = bed.open({});
    EXPECT_FALSE(vault->isReady());
    EXPECT_EQ(vault->loadError(),
        QString::fromStdString(VaultError::message(VaultError::Case::invalidVault)));
    EXPECT_EQ(vaultErrorOf([&] { vault->add({ account("A") }); }), VaultError::Case::invalidVault);
    EXPECT_FALSE(vault->syncTask());
}

TEST(VaultLoading, AFailedReloadKeepsTheCodesButMarksTheVaultNotReady)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::vaultWithCodes(2));
    auto vault = bed.open({});
    ASSERT_TRUE(vault->isReady());
    const LocalVault loaded = vault->local();

    std::ofstream(bed.store().file().url(), std::ios::binary | std::ios::trunc) << "damaged";
    vault->reload();
    EXPECT_FALSE(vault->isReady());
    EXPECT_TRUE(vault->loadError());
    EXPECT_EQ(vault->local(), loaded);

    bed.write(loaded);
    vault->reload();
    EXPECT_TRUE(vault->isReady());
    EXPECT_FALSE(vault->loadError());
}

TEST(VaultLoading, ReloadingAnUnchangedFileChangesNothingButAsksForASyncEachTime)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open();
    QSignalSpy localChanges(vault.get(), &AuthenticatorVault::localChanged);

    vault->reload();
    ASSERT_TRUE(vault->syncTask());
    TaskHandle first = *vault->syncTask();
    vault->reload();
    EXPECT_EQ(localChanges.count(), 0);
    EXPECT_TRUE(first.isCancelled()) << "the second request did not replace the first";
    EXPECT_FALSE(vault->syncTask()->isCancelled());
}

TEST(VaultEditing, AddWritesTheFileBeforeItPublishesAndAsksForASync)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp(0));
    auto vault = bed.open();
    QSignalSpy localChanges(vault.get(), &AuthenticatorVault::localChanged);
    LocalVault seenByObserver;
    QObject::connect(vault.get(), &AuthenticatorVault::localChanged,
        [&bed, &seenByObserver] { seenByObserver = bed.saved(); });

    vault->add({ account("A"), account("B") });
    EXPECT_EQ(localChanges.count(), 1);
    EXPECT_EQ(seenByObserver, vault->local());
    EXPECT_EQ(vault->codes().size(), 2U);
    EXPECT_TRUE(vault->syncTask());
}

TEST(VaultEditing, AddingNothingNewRewritesTheFileWithoutAChangeAndStillAsksForASync)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp(0));
    auto vault = bed.open();
    vault->add({ account("A") });
    QSignalSpy localChanges(vault.get(), &AuthenticatorVault::localChanged);
    vault->cancelPendingSync();

    vault->add({});
    EXPECT_FALSE(vault->syncTask()->isCancelled()) << "no sync was asked for";
    vault->cancelPendingSync();
    vault->add({ account("A") });
    EXPECT_FALSE(vault->syncTask()->isCancelled()) << "no sync was asked for";
    EXPECT_EQ(localChanges.count(), 0);
}

TEST(VaultEditing, RemoveTurnsTheEntryIntoARemovalMarker)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::vaultWithCodes(2));
    auto vault = bed.open({});
    const Uuid removed = vault->codes().front().entry.id;

    vault->remove(removed);
    EXPECT_EQ(vault->codes().size(), 1U);
    EXPECT_EQ(bed.saved(), vault->local());
    EXPECT_EQ(bed.saved().document.entries.size(), 2U);
}

TEST(VaultEditing, AVaultThisDeviceMayNotChangeRefusesEditsBeforeWriting)
{
    for (const char* name : { "pendingInvite", "pendingShare", "participant" }) {
        SCOPED_TRACE(name);
        VaultTestbed bed;
        bed.write(validVault(name));
        auto vault = bed.open({});
        const std::string before = fileBytes(bed.store().file().url());
        EXPECT_EQ(vaultErrorOf([&] { vault->add({ account("A") }); }), VaultError::Case::readOnlyVault);
        EXPECT_EQ(vaultErrorOf([&] { vault->remove(Uuid::random()); }), VaultError::Case::readOnlyVault);
        EXPECT_EQ(fileBytes(bed.store().file().url()), before);
    }
}

TEST(VaultEditing, AFailedWriteLeavesTheModelAndTheFileAsTheyWereAndAsksForNoSync)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp(1));
    auto vault = bed.open();
    const LocalVault before = vault->local();
    const std::string bytesBefore = fileBytes(bed.store().file().url());
    QSignalSpy localChanges(vault.get(), &AuthenticatorVault::localChanged);

    bed.keychain.items.answer(FakeKeychainBackend::Operation::copyData, -25308);
    EXPECT_EQ(vaultErrorOf([&] { vault->add({ account("New") }); }), VaultError::Case::keychain);
    EXPECT_EQ(vault->local(), before);
    EXPECT_EQ(localChanges.count(), 0);
    EXPECT_EQ(fileBytes(bed.store().file().url()), bytesBefore);
    EXPECT_TRUE(vault->syncTask()->isCancelled()) << "a sync was asked for";
}

struct PreviewCase {
    const char* name;
    std::vector<OTPAuthURI> imported;
    std::size_t fresh;
    int duplicates;
};

TEST(VaultImportPreview, CountsAccountsTheVaultOrTheImportAlreadyHolds)
{
    VaultTestbed bed;
    LocalVault stored;
    stored.document.add({ account("Held"), account("Removed") });
    for (const VerificationCode& code : stored.document.verificationCodes()) {
        if (code.token == account("Removed")) {
            stored.document.remove(code.entry.id);
        }
    }
    ASSERT_EQ(stored.document.verificationCodes().size(), 1U);
    bed.write(stored);
    auto vault = bed.open({});

    const PreviewCase cases[] = {
        { "two equal new accounts", { account("New"), account("New") }, 1, 1 },
        { "an account the vault holds", { account("Held") }, 0, 1 },
        { "an account removed earlier", { account("Removed") }, 1, 0 },
        { "a held account with another period", { account("Held", 60) }, 1, 0 },
        { "nothing", {}, 0, 0 },
    };
    for (const PreviewCase& row : cases) {
        SCOPED_TRACE(row.name);
        const ImportPreview preview = vault->previewImport({ row.imported, 3 });
        EXPECT_EQ(preview.newTokens.size(), row.fresh);
        EXPECT_EQ(preview.duplicates, row.duplicates);
    }
}

} // namespace
} // namespace tallykeep
