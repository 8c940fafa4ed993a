// The catalog's rules and the first run over real files in a temporary folder and a fake
// keychain, with the earlier versions' store as the application builds it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VaultErrorCase.h"
#include "VaultFixtures.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "storage/AtomicFile.h"
#include "storage/VaultCatalogStore.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;

// The text is upper case on purpose: the store's file names use that spelling, and the lower-case
// spelling counts as another vault's file. Dereferencing the parse result needs a literal that
// parses.
const Uuid personalID = *Uuid::parse("896C432B-7B64-4911-8C78-6EE48105F423");
// Spelled out instead of built from personalID.text(), so a change in how ids are turned into text
// shows up as a changed file name.
const std::string personalFile = "vault-896C432B-7B64-4911-8C78-6EE48105F423.bin";
const Uuid otherID = *Uuid::parse("0F0E0D0C-0B0A-4908-8706-050403020100");

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and its
// own fake keychain. Both stores work on that same pair, which is how a test plants older data for
// the first run to find.
class VaultCatalogStoreTest : public ::testing::Test {
protected:
    const std::filesystem::path& folder() const { return m_folder.path(); }

    // The store of the earlier versions, as the application describes it.
    LocalVaultStore previousStore() const
    {
        // Saving through this store leaves vault-v2.bin in the folder and its key under
        // local-vault-key-v2.
        return VaultCatalogStore::earlierVersions(m_keychain.keychain, folder());
    }

    void touch(const std::string& name) const
    {
        // The three bytes are no real vault, so this suits tests where the name alone should
        // decide.
        AtomicFile::write(folder() / name, std::vector<std::uint8_t> { 1, 2, 3 });
    }

    // An absent file gives nullopt, which tests use to show that nothing was written. The read
    // limit is 1 << 20 = 1048576 bytes.
    std::optional<std::vector<std::uint8_t>> bytesOfFile(const std::string& name) const
    {
        return AtomicFile::read(folder() / name, std::size_t { 1 } << 20);
    }

    // Writing through index() seals the JSON with the catalog's own key and label, so a later
    // read() gets past decryption and fails, if it does, on the JSON itself.
    void writeCatalogJson(std::string_view json) const { m_store.index().write(viewOf(json)); }

    VaultFixtures::TemporaryFolder m_folder;
    // Mutable so that the const previousStore() can pass on a non-const keychain.
    mutable VaultFixtures::FakeKeychain m_keychain;
    // Must stay below the folder and the keychain: members are initialized in declaration order,
    // and this initializer uses both.
    VaultCatalogStore m_store = VaultCatalogStore::standard(m_keychain.keychain, folder());
};

const VaultCatalog personalCatalog {
    .version = 1, .vaults = { { personalID, "Personal" } }, .selectedID = personalID
};

TEST_F(VaultCatalogStoreTest, FirstRunInAnEmptyFolderCreatesPersonalWithAnEmptyVault)
{
    EXPECT_EQ(m_store.read(), personalCatalog);
    EXPECT_EQ(m_store.vault(personalID).load(), LocalVault {});
    // Vector comparison depends on order: '8' sorts before 'c', so the vault comes before the
    // catalog.
    EXPECT_EQ(
        m_folder.names(), (std::vector<std::string> { personalFile, "vault-catalog-v3.bin" }));

    // From now on the catalog is read, not created again.
    const auto catalogBytes = bytesOfFile("vault-catalog-v3.bin");
    EXPECT_EQ(m_store.read(), personalCatalog);
    // Raw bytes are compared because a rewritten catalog could still decode to an equal value.
    EXPECT_EQ(bytesOfFile("vault-catalog-v3.bin"), catalogBytes);
}

TEST_F(VaultCatalogStoreTest, FirstRunCreatesAMissingFolder)
{
    // Two levels are missing here, so creating just the last folder would not be enough.
    const VaultCatalogStore nested
        = VaultCatalogStore::standard(m_keychain.keychain, folder() / "data" / "vaults");
    EXPECT_EQ(nested.read(), personalCatalog);
    EXPECT_EQ(nested.vault(personalID).load(), LocalVault {});
}

TEST_F(VaultCatalogStoreTest, FirstRunCopiesTheOlderFileBeforeThePlainItemAndKeepsBoth)
{
    // The two records differ, so the loaded vault tells which source was copied.
    const auto fromFile = validVault("cloudKit");
    const auto fromItem = validVault("googleCloud");
    previousStore().save(fromFile);
    m_keychain.keychain.insert(viewOf(Json::write(fromItem.toJson())), "local-v1");
    const auto oldBytes = bytesOfFile("vault-v2.bin");

    EXPECT_EQ(m_store.read(), personalCatalog);
    EXPECT_EQ(m_store.vault(personalID).load(), fromFile);
    EXPECT_EQ(bytesOfFile("vault-v2.bin"), oldBytes);
    // The key has to survive along with the file, or the earlier versions' store could no longer
    // open it.
    EXPECT_TRUE(m_keychain.item("local-vault-key-v2").has_value());
    EXPECT_TRUE(m_keychain.item("local-v1").has_value());
}

TEST_F(VaultCatalogStoreTest, FirstRunCopiesThePlainItemWhenThereIsNoOlderFile)
{
    const auto fromItem = validVault("managedRotation");
    m_keychain.keychain.insert(viewOf(Json::write(fromItem.toJson())), "local-v1");

    // Called for its side effect: the first read does the copying.
    m_store.read();

    EXPECT_EQ(m_store.vault(personalID).load(), fromItem);
    EXPECT_TRUE(m_keychain.item("local-v1").has_value());
}

TEST_F(VaultCatalogStoreTest, FirstRunStopsAtAnOlderRecordThatBreaksTheRulesWritingNothing)
{
    auto broken = validVault("onDevice");
    // The record still encodes as JSON with an empty cloudUID, so it is the vault's rules that
    // refuse it, not the decoder.
    broken.cloudUID = "";
    m_keychain.keychain.insert(viewOf(Json::write(broken.toJson())), "local-v1");

    EXPECT_EQ(vaultErrorOf([&] { m_store.read(); }), VaultError::Case::invalidVault);
    // Not even Personal's file may appear, so the older record has to be checked before the first
    // write.
    EXPECT_EQ(m_folder.names(), std::vector<std::string> {});
}

TEST_F(VaultCatalogStoreTest, FirstRunBesideAnotherVaultsFileIsInvalidVaultAndWritesNothing)
{
    const std::vector<std::string> foreign = {
        "vault-" + otherID.text() + ".bin",
        "vault-0f0e0d0c-0b0a-4908-8706-050403020100.bin",
        // Personal's own name in lower case is another vault's file.
        "vault-896c432b-7b64-4911-8c78-6ee48105f423.bin",
    };
    for (const auto& name : foreign) {
        SCOPED_TRACE(name);
        // A folder per name makes each one cause the error by itself; in a shared folder one match
        // would hide the others.
        const VaultFixtures::TemporaryFolder separate;
        const VaultCatalogStore store
            = VaultCatalogStore::standard(m_keychain.keychain, separate.path());
        AtomicFile::write(separate.path() / name, std::vector<std::uint8_t> { 1 });

        EXPECT_EQ(vaultErrorOf([&] { store.read(); }), VaultError::Case::invalidVault);
        EXPECT_EQ(separate.names(), std::vector<std::string> { name });
    }
}

TEST_F(VaultCatalogStoreTest, FirstRunIgnoresNamesThatAreNotVaultFiles)
{
    // Near misses of the pattern "vault-<UUID>.bin": no UUID, text after .bin, a leading dot with
    // a temporary suffix, or no extension.
    const std::vector<std::string> others = {
        "vault-not-a-uuid.bin",
        "vault-" + otherID.text() + ".bin.bak",
        "." + std::string("vault-") + otherID.text() + ".bin.Ab12Cd.tmp",
        "vault-" + otherID.text(),
        "vault-v2.bin.old",
        ".lock",
    };
    for (const auto& name : others) {
        touch(name);
    }

    EXPECT_EQ(m_store.read(), personalCatalog);
}

TEST_F(VaultCatalogStoreTest, FirstRunThatStoppedBeforeTheCatalogKeepsThePersonalFile)
{
    // The earlier run migrated this record; the older file has changed since.
    const auto migrated = validVault("managedEditor");
    // A Personal file with no catalog is what an interrupted first run leaves, since the catalog
    // is written last. Copying again would replace the migrated record with the older file's
    // "googleCloud" one.
    m_store.vault(personalID).save(migrated);
    previousStore().save(validVault("googleCloud"));

    EXPECT_EQ(m_store.read(), personalCatalog);
    EXPECT_EQ(m_store.vault(personalID).load(), migrated);
}

TEST_F(VaultCatalogStoreTest, FirstRunStopsAtAPersonalFileThatDoesNotLoad)
{
    // Written through file(), the content is sealed properly and the failure comes from the
    // decoded record.
    m_store.vault(personalID)
        .file()
        .write(viewOf(R"({"document":{"version":2,"entries":[]},)"
                      R"("lastRevision":0})"));

    EXPECT_EQ(vaultErrorOf([&] { m_store.read(); }), VaultError::Case::invalidVault);
    // A catalog written here would end the first run and list a vault that cannot be loaded.
    EXPECT_FALSE(bytesOfFile("vault-catalog-v3.bin").has_value());
}

TEST_F(VaultCatalogStoreTest, FilesUseTheirNamesKeyAccountsAndLabels)
{
    m_store.read();
    const auto vault = m_store.vault(otherID);
    vault.save(LocalVault {});

    // These strings are fixed by files already on disk: changing an account or label would leave
    // existing files unreadable.
    const struct {
        std::string file;
        std::string account;
        std::string label;
    } expected[] = {
        { "vault-catalog-v3.bin", "local-vaults-v3-catalog",
            "io.quorvane.authenticator/local-catalog/v3" },
        { "vault-" + otherID.text() + ".bin", "local-vaults-v3-" + otherID.text(),
            "io.quorvane.authenticator/local-vault/v3/" + otherID.text() },
    };
    for (const auto& file : expected) {
        SCOPED_TRACE(file.file);
        const auto key = m_keychain.item(file.account);
        ASSERT_TRUE(key.has_value());
        // Opens the file directly with the cipher, so the store cannot hide a wrong account or
        // label by using the same one for writing and reading.
        EXPECT_NO_THROW(VaultCipher::open(*bytesOfFile(file.file), *key, viewOf(file.label)));
    }
    EXPECT_EQ(vault.legacyAccount(), std::nullopt);
}

TEST_F(VaultCatalogStoreTest, CatalogReadsBackAsWrittenWithNamesUntrimmed)
{
    // Selecting the second vault shows that the selection is really read, not defaulted to the
    // first. Outer whitespace is kept as long as the name has something else in it.
    const VaultCatalog catalog {
        .version = 1,
        .vaults = { { personalID, "Personal" }, { otherID, "  Work\n" } },
        .selectedID = otherID,
    };
    m_store.index().write(viewOf(Json::write(catalog.toJson())));

    EXPECT_EQ(m_store.read(), catalog);
    EXPECT_EQ(m_store.read().vaults[1].name, "  Work\n");
}

TEST_F(VaultCatalogStoreTest, CatalogBreakingARuleIsInvalidVaultAndStaysAsItIs)
{
    const auto id = personalID.text();
    const auto other = otherID.text();
    const std::vector<std::pair<const char*, std::string>> catalogs = {
        { "selected id not among the vaults",
            R"({"version":1,"vaults":[{"id":")" + id + R"(","name":"A"}],"selectedID":")" + other
                + R"("})" },
        { "one id twice",
            R"({"version":1,"vaults":[{"id":")" + id + R"(","name":"A"},{"id":")" + id
                + R"(","name":"B"}],"selectedID":")" + id + R"("})" },
        { "no vaults", R"({"version":1,"vaults":[],"selectedID":")" + id + R"("})" },
        { "version 2",
            R"({"version":2,"vaults":[{"id":")" + id + R"(","name":"A"}],"selectedID":")" + id
                + R"("})" },
        { "a name of spaces and line breaks",
            R"({"version":1,"vaults":[{"id":")" + id
                + R"(","name":" \t\n\u2003"}],)"
                  R"("selectedID":")"
                + id + R"("})" },
    };
    for (const auto& [name, json] : catalogs) {
        SCOPED_TRACE(name);
        writeCatalogJson(json);
        const auto before = bytesOfFile("vault-catalog-v3.bin");
        EXPECT_EQ(vaultErrorOf([&] { m_store.read(); }), VaultError::Case::invalidVault);
        EXPECT_EQ(bytesOfFile("vault-catalog-v3.bin"), before);
    }
    // A refused catalog must not fall back to the first run, which would have created this file.
    EXPECT_FALSE(bytesOfFile(personalFile).has_value());
}

TEST_F(VaultCatalogStoreTest, CatalogOfTheWrongShapeIsTheJsonDecodersError)
{
    const auto id = personalID.text();
    // In order: not an object, no selectedID, a vault without a name, an id that is no UUID, and a
    // version given as a string. These surface as JsonDecodeError, while well-formed catalogs that
    // break a rule give invalidVault.
    const std::vector<std::string> catalogs = {
        "[]",
        R"({"version":1,"vaults":[{"id":")" + id + R"(","name":"A"}]})",
        R"({"version":1,"vaults":[{"id":")" + id + R"("}],"selectedID":")" + id + R"("})",
        R"({"version":1,"vaults":[{"id":"Personal","name":"A"}],"selectedID":")" + id + R"("})",
        R"({"version":"1","vaults":[{"id":")" + id + R"(","name":"A"}],"selectedID":")" + id
            + R"("})",
    };
    for (const auto& json : catalogs) {
        SCOPED_TRACE(json);
        writeCatalogJson(json);
        EXPECT_THROW(m_store.read(), JsonDecodeError);
    }
}

TEST_F(VaultCatalogStoreTest, CatalogFileWithoutItsKeyIsInvalidVaultAndNotReplaced)
{
    m_store.read();
    // Removing just the key leaves a catalog file that cannot be opened, which must not be
    // mistaken for a first run.
    m_keychain.keychain.remove("local-vaults-v3-catalog");
    const auto before = m_folder.names();

    EXPECT_EQ(vaultErrorOf([&] { m_store.read(); }), VaultError::Case::invalidVault);
    EXPECT_EQ(m_folder.names(), before);
    // A fresh key could not open the existing file, so none may be created in its place.
    EXPECT_FALSE(m_keychain.item("local-vaults-v3-catalog").has_value());
}

} // namespace
} // namespace tallykeep
