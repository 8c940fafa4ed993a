// Loading, editing and saving a vault: persist writes before it publishes, and a failure leaves
// both the model and the file as they were.
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

#include "FileFaults.h"
#include "VaultErrorCase.h"
#include "VaultErrorMessage.h"
#include "VaultTestbed.h"
#include "errors/VaultError.h"
#include "storage/VaultFileError.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;

// Builds the same token for the same issuer and period, so tests can compare or add an account
// twice by calling this again. The issuer goes into the link unescaped, so it must be plain URI
// text.
OTPAuthURI account(const std::string& issuer, int period = 30)
{
    OTPAuthURI token = OTPAuthURI::parse(
        "otpauth://totp/" + issuer + ":me?secret=JBFHX9CSUMMI2IFV&issuer=" + issuer);
    // The link names no period, so it is set on the parsed token: account("Held", 60) differs from
    // account("Held") in the period alone.
    token.period = period;
    return token;
}

std::string fileBytes(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as stored, with no newline translation, so an equality check
    // covers the whole file. A file that cannot be opened reads as an empty string.
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

TEST(VaultLoading, AMissingFileLeavesTheVaultNotReadyWithTheMessageAndRefusesEdits)
{
    VaultTestbed bed;
    auto vault = bed.open({});
    EXPECT_FALSE(vault->isReady());
    EXPECT_EQ(vault->loadError(), messageOf(VaultError::Case::invalidVault));
    EXPECT_EQ(vaultErrorOf([&] { vault->add({ account("A") }); }), VaultError::Case::invalidVault);
    EXPECT_FALSE(vault->syncTask());
}

TEST(VaultLoading, AFailedReloadKeepsTheCodesButMarksTheVaultNotReady)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::vaultWithCodes(2));
    auto vault = bed.open({});
    ASSERT_TRUE(vault->isReady());
    // A copy, since the model is reloaded below and must still equal what it held here.
    const LocalVault loaded = vault->local();

    // Writes past the store, so the content is no vault. The temporary stream closes at the end of
    // this statement, which puts the bytes in the file before the reload.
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
    // Copied because the next reload puts another task in the vault; the copy still shows that the
    // first was cancelled.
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
    // Reads the file from inside the signal. Had the signal come before the write, the observer
    // would have kept the vault without A and B, and the comparison with the model below would
    // fail.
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
    // Marks the task from the add above as cancelled, so a live task after the next add can only
    // come from that add. The same is done before the last add.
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
    // Two entries stay in the document while one code is shown: the removed entry is kept as a
    // marker instead of being dropped.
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
        EXPECT_EQ(
            vaultErrorOf([&] { vault->add({ account("A") }); }), VaultError::Case::readOnlyVault);
        // No entry has this random id, yet the expected error is about the right to edit, so that
        // check must come before any lookup.
        EXPECT_EQ(
            vaultErrorOf([&] { vault->remove(Uuid::random()); }), VaultError::Case::readOnlyVault);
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

    // Set after opening and after the copies above, so that the keychain call that fails belongs
    // to the add.
    bed.keychain.items.answer(FakeKeychainBackend::Operation::copyData, -25308);
    EXPECT_EQ(vaultErrorOf([&] { vault->add({ account("New") }); }), VaultError::Case::keychain);
    EXPECT_EQ(vault->local(), before);
    EXPECT_EQ(localChanges.count(), 0);
    EXPECT_EQ(fileBytes(bed.store().file().url()), bytesBefore);
    // The task still in the vault was cancelled before the add. A sync request would have put a
    // live one in its place.
    EXPECT_TRUE(vault->syncTask()->isCancelled()) << "a sync was asked for";
}

// The case and message of the VaultFileError the operation throws.
std::pair<VaultFileError::Case, std::string> fileErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const VaultFileError& error) {
        return { error.errorCase(), error.what() };
    }
    // Records the failure without leaving the function, so a pair must still be returned. Its
    // case, diskError, is not one that the callers here expect, so their own checks fail as well.
    ADD_FAILURE() << "no VaultFileError";
    return { VaultFileError::Case::diskError, {} };
}

TEST(VaultEditing, ADiskFailureNamesTheVaultAndLeavesTheModelAndTheFileAsTheyWere)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::vaultWithCodes(1));
    auto vault = bed.open({});
    const LocalVault before = vault->local();
    const std::string bytesBefore = fileBytes(bed.store().file().url());

    {
        const FileFaults::Injected full(
            FileFaults::Call::write, ENOSPC, bed.folder.path().string());
        const auto [errorCase, message] = fileErrorOf([&] { vault->add({ account("New") }); });
        EXPECT_EQ(errorCase, VaultFileError::Case::diskFull);
        EXPECT_EQ(message,
            "The vault \u201CTest\u201D couldn\u2019t be saved because the disk is full. Free some "
            "disk space, then try again.");
    }
    EXPECT_EQ(vault->local(), before);
    EXPECT_EQ(fileBytes(bed.store().file().url()), bytesBefore);
}

TEST(VaultEditing, AWriteInPlaceThatTheDiskDidNotConfirmIsShownAndReported)
{
    VaultTestbed bed;
    bed.write(VaultFixtures::vaultWithCodes(1));
    auto vault = bed.open({});
    QSignalSpy localChanges(vault.get(), &AuthenticatorVault::localChanged);

    // Fails the step that confirms the folder, when the new file is already in place. That is why
    // this error, unlike a full disk, comes with a published change.
    const FileFaults::Injected fault(FileFaults::Call::folderSync, EIO, bed.store().file().name());
    const auto [errorCase, message] = fileErrorOf([&] { vault->add({ account("New") }); });
    EXPECT_EQ(errorCase, VaultFileError::Case::notSynced);
    EXPECT_TRUE(message.starts_with("The vault \u201CTest\u201D was saved, but")) << message;
    // The model shows what the file holds, so the next change keeps the new code.
    EXPECT_EQ(localChanges.count(), 1);
    EXPECT_EQ(vault->codes().size(), 2U);
    EXPECT_EQ(bed.saved(), vault->local());
}

TEST(VaultImportPreview, AnImportTheVaultCouldNotOpenAgainIsRefusedBeforeAndWhenSaving)
{
    VaultTestbed bed;
    // A vault of 15 MB, and an import of two links of 1 MB: over the 16 MiB a vault may hold.
    bed.write(VaultFixtures::vaultOfSize(15 * 1000 * 1000));
    auto vault = bed.open({});
    ASSERT_TRUE(vault->isReady());
    const LocalVault before = vault->local();
    const std::string bytesBefore = fileBytes(bed.store().file().url());
    std::vector<OTPAuthURI> large;
    // One link would bring the vault to about 16,000,000 bytes, still under 16 MiB (16,777,216);
    // the second brings it to about 17,000,000 and over.
    for (std::size_t account = 100; account < 102; ++account) {
        large.push_back(OTPAuthURI::parse(*VaultFixtures::longCodeEntry(account, 1000 * 1000).uri));
    }

    // A small import into the same vault is accepted, so the refusal below comes from the size of
    // the import.
    EXPECT_EQ(vault->previewImport({ { account("Small") }, 0 }).refusal, std::nullopt);
    const ImportPreview preview = vault->previewImport({ large, 0 });
    EXPECT_EQ(preview.newTokens.size(), 2U);
    ASSERT_TRUE(preview.refusal);
    EXPECT_TRUE(
        preview.refusal->starts_with("The vault \u201CTest\u201D can\u2019t take this change"))
        << *preview.refusal;

    const auto [errorCase, message] = fileErrorOf([&] { vault->add(large); });
    EXPECT_EQ(errorCase, VaultFileError::Case::tooLarge);
    EXPECT_EQ(message, *preview.refusal);
    EXPECT_EQ(vault->local(), before);
    EXPECT_EQ(fileBytes(bed.store().file().url()), bytesBefore);
    vault->reload();
    EXPECT_TRUE(vault->isReady()) << "the vault still opens";
}

// One import and its expected split. In each row fresh plus duplicates equals the number of
// imported tokens: two equal new accounts give 1 and 1.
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
        // Removing goes by entry id, so the account is first found by comparing its token. It
        // leaves a marker behind, which the preview must not count as held.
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
        // The 3 passed with the tokens must not leak into the duplicates: the rows expect 0 or 1.
        const ImportPreview preview = vault->previewImport({ row.imported, 3 });
        EXPECT_EQ(preview.newTokens.size(), row.fresh);
        EXPECT_EQ(preview.duplicates, row.duplicates);
    }
}

} // namespace
} // namespace tallykeep
