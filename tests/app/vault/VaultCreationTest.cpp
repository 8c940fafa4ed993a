// Tests of creating an empty vault and copying the selected one.
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "FileFaults.h"
#include "LibraryHarness.h"
#include "errors/VaultError.h"
#include "storage/VaultFileError.h"

namespace tallykeep {
namespace {

using VaultFixtures::codeEntry;
using VaultFixtures::validVault;
using VaultFixtures::vaultWithCodes;

class VaultCreationTest : public LibraryFixture { };

TEST_F(VaultCreationTest, CreateAppendsAndSelectsAVaultUnderTheTrimmedName)
{
    const Uuid personal = addVault("Personal", vaultWithCodes(1));
    const auto library = makeLibrary();
    AuthenticatorVault* personalModel = library->selected();

    // Only the outer whitespace goes: the two spaces inside "Work  vault" stay.
    library->create(" \n Work  vault\t\n");
    // Names need not be unique. A second vault of the same name gets its own id, and selection
    // goes by that id.
    library->create("Work  vault");

    const auto& vaults = library->catalog()->vaults;
    ASSERT_EQ(vaults.size(), 3u);
    EXPECT_EQ(vaults[1].name, "Work  vault");
    EXPECT_EQ(vaults[2].name, "Work  vault");
    EXPECT_NE(vaults[1].id, vaults[2].id);
    EXPECT_EQ(library->catalog()->selectedID, vaults[2].id);
    EXPECT_EQ(catalogOnDisk(), *library->catalog());

    AuthenticatorVault* created = library->selected();
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->isReady());
    EXPECT_EQ(created->local(), LocalVault {});
    // Creating vaults must not rebuild the models already there, or pointers held to them would
    // dangle.
    EXPECT_EQ(modelOf(*library, personal), personalModel);
}

TEST_F(VaultCreationTest, BlankNameOrNoCatalogCreatesNothing)
{
    addVault("Personal");
    const auto library = makeLibrary();
    for (const char* name : { "", " \t\n\r " }) {
        EXPECT_EQ(vaultErrorOf([&] { library->create(name); }), VaultError::Case::invalidVaultName)
            << '"' << name << '"';
    }
    EXPECT_EQ(library->catalog()->vaults.size(), 1u);

    std::filesystem::remove(store.index().url());
    // A vault file without a catalog is not a fresh start. The library then has no catalog and
    // must refuse to create, because a new catalog would not list the vault already on disk.
    store.vault(Uuid::random()).save(LocalVault {});
    const auto unavailable = makeLibrary();
    ASSERT_FALSE(unavailable->catalog());
    // Taken after the library was built, so the comparison covers only what create() itself might
    // leave behind.
    const auto before = folder.names();
    EXPECT_EQ(vaultErrorOf([&] { unavailable->create("Work"); }), VaultError::Case::invalidVault);
    EXPECT_EQ(folder.names(), before);
}

TEST_F(VaultCreationTest, FailedCatalogWriteRemovesTheNewVaultFileAndKey)
{
    addVault("Personal");
    const auto library = makeLibrary();
    const auto namesBefore = folder.names();
    // The call log also holds the keychain calls of the setup, so the counts below start from this
    // position.
    const std::size_t callsBefore = keychain.items.calls().size();
    // A folder where the catalog file was: replacing it fails after the vault file was written.
    std::filesystem::remove(store.index().url());
    // The folder carries the catalog's name, so the list of names taken earlier still matches if
    // the new vault's file is removed.
    std::filesystem::create_directory(store.index().url());

    EXPECT_ANY_THROW(library->create("Work"));

    EXPECT_EQ(folder.names(), namesBefore);
    const auto& calls = keychain.items.calls();
    const auto countOf = [&](FakeKeychainBackend::Operation operation) {
        return std::count(
            calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end(), operation);
    };
    EXPECT_EQ(countOf(FakeKeychainBackend::Operation::add), 1) << "the new vault's key";
    EXPECT_EQ(countOf(FakeKeychainBackend::Operation::remove), 1) << "and its removal";
    EXPECT_EQ(library->catalog()->vaults.size(), 1u);
    // Models are children of the library. A single child shows that the model of the failed vault
    // was not left behind.
    EXPECT_EQ(library->findChildren<AuthenticatorVault*>().size(), 1);
}

TEST_F(VaultCreationTest, AWriteInPlaceThatTheDiskDidNotConfirmIsKeptAndReported)
{
    // The folder sync after the vault file's rename, then after the catalog's.
    for (const std::string& renamed : { std::string("vault-"), std::string("vault-catalog") }) {
        SCOPED_TRACE(renamed);
        layout.clear();
        // The catalog of the previous pass has to go as well. On the first pass there may be none,
        // which remove() accepts without an error.
        std::filesystem::remove(store.index().url());
        addVault("Personal");
        const auto library = makeLibrary();

        std::optional<VaultFileError> reported;
        {
            // The fault lasts as long as this object. The inner block ends it before the checks
            // below read the disk again.
            const FileFaults::Injected fault(FileFaults::Call::folderSync, EIO, renamed);
            try {
                library->create("Work");
            } catch (const VaultFileError& error) {
                reported = error;
            }
            EXPECT_EQ(fault.hits(), 1);
        }
        ASSERT_TRUE(reported);
        // This error does not mean that nothing was created. The rename took place and only its
        // confirmation failed, so undoing it would discard a vault that is already in place.
        EXPECT_EQ(reported->errorCase(), VaultFileError::Case::notSynced);
        EXPECT_TRUE(
            std::string(reported->what()).starts_with("The vault \u201CWork\u201D was saved"))
            << reported->what();

        // Created and selected as on disk, with its file and key: never a damaged vault.
        ASSERT_EQ(library->catalog()->vaults.size(), 2u);
        EXPECT_EQ(catalogOnDisk(), *library->catalog());
        AuthenticatorVault* created = library->selected();
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->summary().name, "Work");
        EXPECT_TRUE(created->isReady());
        EXPECT_EQ(store.vault(created->summary().id).load(), LocalVault {});
    }
}

TEST_F(VaultCreationTest, AFullDiskNamesTheNewVaultAndLeavesNothing)
{
    addVault("Personal");
    const auto library = makeLibrary();
    const auto namesBefore = folder.names();
    // Stays active until the test ends. The folder's path limits the fault to writes below it, and
    // the clean-up after the failure has to work while writing is still impossible.
    const FileFaults::Injected full(FileFaults::Call::write, ENOSPC, folder.path().string());
    try {
        library->create("Work");
        ADD_FAILURE() << "created";
    } catch (const VaultFileError& error) {
        // The whole text is compared, because the message must name the vault the user asked for
        // and not a file.
        EXPECT_EQ(std::string(error.what()),
            "The vault \u201CWork\u201D couldn\u2019t be saved because the disk is full. Free some "
            "disk space, then try again.");
    }
    EXPECT_EQ(folder.names(), namesBefore);
    EXPECT_EQ(library->catalog()->vaults.size(), 1u);
}

TEST_F(VaultCreationTest, CopyHoldsOnlyTheLiveCodesOnThisDevice)
{
    // A backed-up vault: three live codes and two removal markers.
    LocalVault source = validVault("googleCloud");
    source.document.entries = { codeEntry(1), codeEntry(2), codeEntry(3),
        CodeEntry { Uuid::random(), std::nullopt }, CodeEntry { Uuid::random(), std::nullopt } };
    source.document = source.document.validated();
    addVault("Backup", source);
    const auto library = makeLibrary();

    library->copySelectedVault("Copy");

    AuthenticatorVault* copy = library->selected();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->summary().name, "Copy");
    // Built from an empty LocalVault, so a seed, account or revision carried over from the source
    // would break the equality.
    LocalVault expected;
    // codes() gives only the live codes: of the five entries in the source three remain, and the
    // two removal markers are left out.
    expected.document = VaultDocument { 1, source.document.codes() }.validated();
    ASSERT_EQ(expected.document.entries.size(), 3u);
    EXPECT_EQ(copy->local(), expected);
    EXPECT_EQ(copy->local().destination(), VaultDestination::onDevice);
    EXPECT_FALSE(copy->recoveryKey());
}

TEST_F(VaultCreationTest, CopyRefusesVaultsItMayNotCopy)
{
    LocalVault onlyMarkers;
    // The document is not empty, yet it has no live code. The check must therefore count codes and
    // not entries.
    onlyMarkers.document.entries = { CodeEntry { Uuid::random(), std::nullopt } };
    const std::pair<const char*, LocalVault> cases[] = {
        { "no live code", onlyMarkers },
        { "joined iCloud share", validVault("participant") },
        { "waiting for an invitation", validVault("pendingInvite") },
        { "managed vault this device does not own", validVault("managedEditor") },
    };
    for (const auto& [what, vault] : cases) {
        layout.clear();
        std::filesystem::remove(store.index().url());
        // The only vault of the catalog, hence the selected one that the copy below works on.
        addVault(what, vault);
        const auto library = makeLibrary();
        EXPECT_EQ(vaultErrorOf([&] { library->copySelectedVault("Copy"); }),
            VaultError::Case::vaultCopyUnavailable)
            << what;
        // A refused copy must not leave an empty vault in the catalog.
        EXPECT_EQ(library->catalog()->vaults.size(), 1u) << what;
    }
}

} // namespace
} // namespace tallykeep
