// Tests of the vault library's catalog, model cache, selection and account events.
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "LibraryHarness.h"
#include "VaultErrorMessage.h"
#include "errors/VaultError.h"
#include "storage/AtomicFile.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;
using VaultFixtures::vaultWithCodes;

// errSecInteractionNotAllowed: a locked keychain.
constexpr std::int32_t interactionNotAllowed = -25308;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class VaultLibraryTest : public LibraryFixture { };

TEST_F(VaultLibraryTest, KeepsOnlyTheConfiguredClients)
{
    addVault("Personal");
    const auto withNone = makeLibrary(false);
    EXPECT_TRUE(withNone->remotes().empty());
    EXPECT_FALSE(withNone->hasManagedRemote());
    EXPECT_FALSE(withNone->supportsManagedInvitations());

    const auto withSnapshots = makeLibrary(true);
    ASSERT_EQ(withSnapshots->remotes().size(), 1u);
    EXPECT_EQ(withSnapshots->remotes().begin()->first, VaultDestination::googleCloud);
    // The one client configured here serves snapshots, which is not enough for managed
    // invitations.
    EXPECT_FALSE(withSnapshots->supportsManagedInvitations());
}

TEST_F(VaultLibraryTest, CatalogFailureSetsLoadErrorAndRetryRecovers)
{
    // Another vault's file without a catalog: the first run must not make a catalog that
    // forgets it.
    const LocalVaultStore stray = store.vault(Uuid::random());
    stray.save(vaultWithCodes(1));

    const auto library = makeLibrary();
    // The spies start after construction, so the failed first load is not counted and the 1
    // expected below is the clearing of the error.
    QSignalSpy loadErrors(library.get(), &VaultLibrary::loadErrorChanged);
    QSignalSpy catalogs(library.get(), &VaultLibrary::catalogChanged);
    EXPECT_EQ(library->loadError(), messageOf(VaultError::Case::invalidVault));
    EXPECT_FALSE(library->catalog());
    EXPECT_EQ(library->selected(), nullptr);
    EXPECT_EQ(vaultErrorOf([&] {
        library->select({ Uuid::random(), "Personal" });
    }),
        VaultError::Case::invalidVault);

    library->reload();
    EXPECT_EQ(loadErrors.count(), 0) << "the same failure again changes nothing";

    // Once the stray file is gone, no vault would be forgotten by a new catalog, so the reload
    // makes one, with a vault named Personal selected.
    stray.discard();
    library->reload();
    ASSERT_TRUE(library->catalog());
    EXPECT_FALSE(library->loadError());
    EXPECT_EQ(loadErrors.count(), 1);
    EXPECT_EQ(catalogs.count(), 1);
    ASSERT_NE(library->selected(), nullptr);
    EXPECT_EQ(library->selected()->summary().name, "Personal");
    EXPECT_TRUE(library->selected()->isReady());
}

TEST_F(VaultLibraryTest, LaterReloadsReloadTheModelsNotTheCatalog)
{
    const Uuid personal = addVault("Personal");
    const auto library = makeLibrary();
    // Kept to show by address that the reload below updates this model rather than making another.
    AuthenticatorVault* model = library->selected();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->local().document.entries.empty());

    // Another catalog on disk is never read again; the vault file is.
    std::filesystem::remove(store.index().url());
    addVault("Work");
    store.vault(personal).save(vaultWithCodes(2));
    QSignalSpy catalogs(library.get(), &VaultLibrary::catalogChanged);
    library->reload();

    EXPECT_EQ(catalogs.count(), 0);
    // Still one vault, although Work was added on disk: the catalog in memory is the one read at
    // the start.
    EXPECT_EQ(library->catalog()->vaults.size(), 1u);
    EXPECT_EQ(library->selected(), model);
    EXPECT_EQ(model->local().document.entries.size(), 2u);
}

TEST_F(VaultLibraryTest, SelectingSavesTheChoiceAndReloadsAnExistingModel)
{
    addVault("Personal");
    const Uuid work = addVault("Work", vaultWithCodes(1));
    const auto library = makeLibrary();
    // The model of the unselected vault exists before the selection, holding one code. Selecting
    // must reuse it, which the equal pointer and the count of two child models show.
    AuthenticatorVault* workModel = modelOf(*library, work);
    ASSERT_NE(workModel, nullptr);
    QSignalSpy selections(library.get(), &VaultLibrary::selectedChanged);

    // Saved through the store, so the model does not know of it: only a reload can take it from 1
    // to 3 entries.
    store.vault(work).save(vaultWithCodes(3));
    library->select({ work, "Work" });

    EXPECT_EQ(library->selected(), workModel);
    EXPECT_EQ(workModel->local().document.entries.size(), 3u) << "selecting reloads the file";
    EXPECT_EQ(library->catalog()->selectedID, work);
    EXPECT_EQ(catalogOnDisk().selectedID, work);
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(library->findChildren<AuthenticatorVault*>().size(), 2);
}

TEST_F(VaultLibraryTest, SelectingTheSelectedVaultWritesAndReloadsNothing)
{
    const Uuid personal = addVault("Personal");
    const auto library = makeLibrary();
    const auto catalogBytes = AtomicFile::read(store.index().url(), std::size_t { 1 } << 20);
    // Makes the file differ from the model. The model stays empty after the select only if nothing
    // was reloaded.
    store.vault(personal).save(vaultWithCodes(2));
    QSignalSpy catalogs(library.get(), &VaultLibrary::catalogChanged);

    library->select({ personal, "Personal" });

    EXPECT_EQ(AtomicFile::read(store.index().url(), std::size_t { 1 } << 20), catalogBytes);
    EXPECT_TRUE(library->selected()->local().document.entries.empty());
    EXPECT_EQ(catalogs.count(), 0);
}

TEST_F(VaultLibraryTest, SelectingASummaryNotInTheCatalogFails)
{
    const Uuid personal = addVault("Personal");
    const Uuid work = addVault("Work");
    const auto library = makeLibrary();
    // The first has a known id with another name, the second a known name with an unknown id: a
    // summary must match the catalog in both.
    const VaultSummary cases[] = { { work, "Work renamed" }, { Uuid::random(), "Work" } };
    for (const VaultSummary& summary : cases) {
        EXPECT_EQ(vaultErrorOf([&] { library->select(summary); }), VaultError::Case::invalidVault)
            << summary.name;
    }
    EXPECT_EQ(library->catalog()->selectedID, personal);
}

TEST_F(VaultLibraryTest, FailedCatalogWriteKeepsTheOldSelection)
{
    const Uuid personal = addVault("Personal");
    const Uuid work = addVault("Work");
    const auto library = makeLibrary();
    // Set after the library has loaded, so the failing keychain call is the one made to save the
    // catalog.
    keychain.items.answer(FakeKeychainBackend::Operation::copyData, interactionNotAllowed);

    const VaultSummary workSummary { work, "Work" };
    EXPECT_EQ(vaultErrorOf([&] { library->select(workSummary); }), VaultError::Case::keychain);
    // Selected model, catalog in memory and catalog on disk must agree after the failure, so the
    // selection may move only once the write has succeeded.
    EXPECT_EQ(library->catalog()->selectedID, personal);
    EXPECT_EQ(library->selected(), modelOf(*library, personal));
    EXPECT_EQ(catalogOnDisk().selectedID, personal);
}

TEST_F(VaultLibraryTest, SignOutResetsSyncStateOnlyWhenItSucceeds)
{
    // A backed-up vault whose last sync failed, with a sync pending and one due on reconnect.
    const Uuid backedUp = addVault("Backup", validVault("googleCloud"));
    const Uuid onDevice = addVault("Local", vaultWithCodes(1));
    // Set before the library exists, so the sync that loading asks for fails once its delay has
    // passed.
    remote->fetchError = VaultError(VaultError::Case::syncUnavailable);
    const auto library = makeLibrary();
    AuthenticatorVault* vault = modelOf(*library, backedUp);
    clock.advance(AuthenticatorVault::syncDelay);
    ASSERT_TRUE(vault->syncError().has_value());
    // Asks for a new sync while the earlier error stays, which gives the sign-out both a pending
    // task and an error to clear.
    library->accountDidSignIn();
    ASSERT_TRUE(vault->syncTask());
    EXPECT_FALSE(modelOf(*library, onDevice)->syncTask()) << "nothing to sync with";
    const TaskHandle pending = *vault->syncTask();
    vault->setSyncAfterReconnect(true);

    const VaultError locked = VaultError::keychain(interactionNotAllowed);
    // Fails one sign-out only. The first call must keep the pending task, the reconnect flag and
    // the error; the second clears all three.
    account.failNextSignOut(std::make_exception_ptr(locked));
    EXPECT_EQ(vaultErrorOf([&] { library->accountDidSignOut(); }), VaultError::Case::keychain);
    EXPECT_FALSE(pending.isCancelled());
    EXPECT_TRUE(vault->syncAfterReconnect());
    EXPECT_TRUE(vault->syncError());

    library->accountDidSignOut();
    EXPECT_TRUE(pending.isCancelled());
    EXPECT_FALSE(vault->syncAfterReconnect());
    EXPECT_FALSE(vault->syncError());
    // The failed attempt counts too.
    EXPECT_EQ(account.signOutCalls(), 2);
}

} // namespace
} // namespace tallykeep
