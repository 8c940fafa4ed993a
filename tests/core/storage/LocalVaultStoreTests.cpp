// The vault store over real files in a temporary folder and a fake keychain: the load rules, the
// same rules refusing a save, the sealed file's key and label, and the migration source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileFaults.h"
#include "VaultFixtures.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "storage/AtomicFile.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultFileError.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

using VaultFixtures::validVault;

// The highest revision is that of a signed 64-bit number, held in an unsigned one. The tests can
// therefore form maxRevision + 1, which is 9223372036854775808, without overflow.
constexpr std::uint64_t maxRevision = std::numeric_limits<std::int64_t>::max();

// The possible endings of a load or save as plain values, so that a table can state them and both
// calls can be compared with the same one.
enum class Outcome { accepted, invalidVault, invalidInvite, invalidDeviceApproval, jsonShape };

// Comparing these names instead of the values lets a failed check print a word and not a bare
// number.
std::string describe(Outcome outcome)
{
    switch (outcome) {
    case Outcome::accepted:
        return "accepted";
    case Outcome::invalidVault:
        return "invalidVault";
    case Outcome::invalidInvite:
        return "invalidInvite";
    case Outcome::invalidDeviceApproval:
        return "invalidDeviceApproval";
    case Outcome::jsonShape:
        return "JsonDecodeError";
    }
    // The switch has no default, so a compiler can warn when an enumerator is added without a
    // name. This line is reached only by a value outside the enumeration.
    return "?";
}

// Runs the action and turns what it throws into an Outcome. Exceptions of types not caught here,
// such as those of the file system, pass through to the test.
Outcome outcomeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const JsonDecodeError&) {
        return Outcome::jsonShape;
    } catch (const VaultError& error) {
        switch (error.errorCase()) {
        case VaultError::Case::invalidVault:
            return Outcome::invalidVault;
        case VaultError::Case::invalidInvite:
            return Outcome::invalidInvite;
        case VaultError::Case::invalidDeviceApproval:
            return Outcome::invalidDeviceApproval;
        default:
            ADD_FAILURE() << "unexpected VaultError: " << error.what();
            // No Outcome fits this case, so the original exception goes on after the failure has
            // been noted. Returning one of the values could make a row pass by accident.
            throw;
        }
    }
    return Outcome::accepted;
}

Bytes filled(std::uint8_t value, std::size_t count = 32)
{
    // The round brackets matter: with braces this would be a list of two bytes, the count and the
    // value.
    return Bytes(count, value);
}

// Each test gets its own temporary folder and fake keychain, with one store over both. The helpers
// can reach the file and the key without the store's own checks.
class LocalVaultStoreTest : public ::testing::Test {
protected:
    // Files made here share the folder and the keychain. Changing one argument gives a second file
    // that differs only in name, key item or label.
    EncryptedVaultFile file(std::string name = "vault-test.bin",
        std::string keyAccount = "test-key", std::string_view context = "test/label") const
    {
        return EncryptedVaultFile(
            m_keychain.keychain, m_folder.path(), std::move(name), std::move(keyAccount), context);
    }

    // This seals the record straight into the file and skips the rules that save applies. It is
    // the way a vault that save would refuse gets onto the disk for load to judge.
    void writeJson(const LocalVault& vault) const
    {
        m_store.file().write(viewOf(Json::write(vault.toJson())));
    }

    // These are the sealed bytes as they lie on the disk, or nothing when there is no file.
    // Comparing them before and after a call shows whether the file was touched.
    std::optional<std::vector<std::uint8_t>> fileBytes() const
    {
        return AtomicFile::read(m_store.file().url(), std::size_t { 1 } << 30);
    }

    VaultFixtures::TemporaryFolder m_folder;
    // The const helper file() hands this keychain on for writing, which is why the member is
    // mutable.
    mutable VaultFixtures::FakeKeychain m_keychain;
    // This has to stay the last member, because its initialiser calls file(), which uses the
    // folder and the keychain. They must have been built before it.
    LocalVaultStore m_store { file() };
};

// The base names a valid record of the fixtures, mutate changes that copy, and expected is the
// answer that both load and save have to give.
struct RuleCase {
    const char* name;
    const char* base;
    std::function<void(LocalVault&)> mutate;
    Outcome expected;
};

// Each row starts from one valid record and changes one thing. The store must give the same
// answer when the record is loaded from a file and when it is offered to save.
std::vector<RuleCase> ruleCases()
{
    using V = LocalVault;
    using D = VaultDestination;
    using R = ManagedVaultRole;
    // Adds one code to a record. The rows use it on records that still wait for a share or an
    // invitation and may not hold codes yet.
    const auto code = [](V& v) { v.document.entries.push_back(VaultFixtures::codeEntry(7)); };
    // These parts are taken from valid records, so a row that puts one beside another binding is
    // refused for the combination and not for a broken part. The lambdas copy them, because they
    // run after this function has returned.
    const auto managed = validVault("managedEditor").managedCloud;
    const auto shared = validVault("participant").sharedCloudKit;
    const auto invite = validVault("pendingInvite").pendingInvite;
    const auto approval = validVault("pendingApproval").pendingCloudKitApproval;
    const std::string upperZone = "vault-" + std::string(64, 'A');
    // Limits are tested from both sides where the table can do so: the highest revision is
    // accepted and the next one refused, and a 32-byte seed is refused at 31 and at 33 bytes. The
    // rows marked as they are show that the unchanged base passes, so a refusal comes from the one
    // change.
    return {
        // Document.
        { "document version 2", "onDevice", [](V& v) { v.document.version = 2; },
            Outcome::invalidVault },
        { "two entries with one id", "onDevice",
            [](V& v) { v.document.entries.push_back(v.document.entries.front()); },
            Outcome::invalidVault },
        // A pending iCloud share request.
        { "share request as it is, removal markers only", "pendingShare", [](V&) {},
            Outcome::accepted },
        { "share request with one code", "pendingShare", code, Outcome::invalidVault },
        { "share request with a seed", "pendingShare", [](V& v) { v.recoverySeed = filled(1); },
            Outcome::invalidVault },
        { "share request beside a shared binding", "pendingShare",
            [=](V& v) { v.sharedCloudKit = shared; }, Outcome::invalidVault },
        { "share request beside a managed binding", "pendingShare",
            [=](V& v) { v.managedCloud = managed; }, Outcome::invalidVault },
        { "share request beside an invitation", "pendingShare",
            [=](V& v) { v.pendingInvite = invite; }, Outcome::invalidVault },
        { "share request beside a device approval", "pendingShare",
            [=](V& v) { v.pendingCloudKitApproval = approval; }, Outcome::invalidVault },
        { "share request with a 31-byte challenge", "pendingShare",
            [](V& v) { v.pendingCloudKitShare->challenge.pop_back(); }, Outcome::invalidInvite },
        // A participant of a shared iCloud vault.
        { "participant as it is", "participant", [](V&) {}, Outcome::accepted },
        { "participant at the highest revision", "participant",
            [](V& v) { v.lastRevision = maxRevision; }, Outcome::accepted },
        { "participant with role owner", "participant",
            [](V& v) { v.sharedCloudKit->role = R::owner; }, Outcome::invalidVault },
        { "participant at generation 0", "participant",
            [](V& v) { v.sharedCloudKit->generation = 0; }, Outcome::invalidVault },
        { "participant above the highest generation", "participant",
            [](V& v) { v.sharedCloudKit->generation = maxRevision + 1; }, Outcome::invalidVault },
        { "participant at revision 0", "participant", [](V& v) { v.lastRevision = 0; },
            Outcome::invalidVault },
        { "participant above the highest revision", "participant",
            [](V& v) { v.lastRevision = maxRevision + 1; }, Outcome::invalidVault },
        { "participant with a seed", "participant", [](V& v) { v.recoverySeed = filled(1); },
            Outcome::invalidVault },
        { "participant on this device", "participant",
            [](V& v) { v.storedDestination = D::onDevice; }, Outcome::invalidVault },
        { "participant with an empty cloud account", "participant", [](V& v) { v.cloudUID = ""; },
            Outcome::invalidVault },
        { "participant without an iCloud account", "participant",
            [](V& v) { v.providerAccountID.reset(); }, Outcome::invalidVault },
        { "participant with an upper-case zone", "participant",
            [=](V& v) { v.sharedCloudKit->vaultID = upperZone; }, Outcome::invalidVault },
        { "participant without an owner", "participant",
            [](V& v) { v.sharedCloudKit->ownerRecordName.clear(); }, Outcome::invalidVault },
        { "participant with a 31-byte owner key", "participant",
            [](V& v) { v.sharedCloudKit->ownerPublicKey.pop_back(); }, Outcome::invalidVault },
        { "participant beside a managed binding", "participant",
            [=](V& v) { v.managedCloud = managed; }, Outcome::invalidVault },
        { "participant beside a device approval", "participant",
            [=](V& v) { v.pendingCloudKitApproval = approval; }, Outcome::invalidVault },
        // A pending iCloud device approval.
        { "device approval as it is", "pendingApproval", [](V&) {}, Outcome::accepted },
        { "device approval with a seed", "pendingApproval",
            [](V& v) { v.recoverySeed = filled(1); }, Outcome::invalidVault },
        { "device approval beside an invitation", "pendingApproval",
            [=](V& v) { v.pendingInvite = invite; }, Outcome::invalidVault },
        { "device approval beside a managed binding", "pendingApproval",
            [=](V& v) { v.managedCloud = managed; }, Outcome::invalidVault },
        { "device approval made at time 0", "pendingApproval",
            [](V& v) { v.pendingCloudKitApproval->createdAt = 0; },
            Outcome::invalidDeviceApproval },
        // A pending managed-vault invitation.
        { "invitation as it is", "pendingInvite", [](V&) {}, Outcome::accepted },
        { "invitation after its claim, without token", "pendingInvite",
            [](V& v) { v.pendingInvite->token.reset(); }, Outcome::accepted },
        { "invitation with a short token", "pendingInvite",
            [](V& v) { v.pendingInvite->token->pop_back(); }, Outcome::invalidVault },
        { "invitation with a short vault id", "pendingInvite",
            [](V& v) { v.pendingInvite->vaultID.pop_back(); }, Outcome::invalidVault },
        { "invitation without account", "pendingInvite",
            [](V& v) { v.pendingInvite->accountID.clear(); }, Outcome::invalidVault },
        { "invitation with one code", "pendingInvite", code, Outcome::invalidVault },
        { "invitation with a seed", "pendingInvite", [](V& v) { v.recoverySeed = filled(1); },
            Outcome::invalidVault },
        // A managed vault.
        { "managed owner not yet written", "managedOwnerNew", [](V&) {}, Outcome::accepted },
        { "managed editor at revision equal to epoch", "managedEditor", [](V&) {},
            Outcome::accepted },
        { "managed owner with a pending rotation", "managedRotation", [](V&) {},
            Outcome::accepted },
        { "managed editor before the first write", "managedEditor",
            [](V& v) { v.lastRevision = 0; }, Outcome::invalidVault },
        { "managed owner before the first write at epoch 2", "managedOwnerNew",
            [](V& v) { v.managedCloud->epoch = 2; }, Outcome::invalidVault },
        { "managed owner before the first write without seed", "managedOwnerNew",
            [](V& v) { v.recoverySeed.reset(); }, Outcome::invalidVault },
        { "managed revision below its epoch", "managedEditor",
            [](V& v) { v.managedCloud->epoch = 6; }, Outcome::invalidVault },
        { "managed revision above the highest", "managedEditor",
            [](V& v) { v.lastRevision = maxRevision + 1; }, Outcome::invalidVault },
        { "managed editor with a seed", "managedEditor", [](V& v) { v.recoverySeed = filled(1); },
            Outcome::invalidVault },
        { "managed owner with a 33-byte seed", "managedRotation",
            [](V& v) { v.recoverySeed->push_back(0); }, Outcome::invalidVault },
        { "managed binding with a short id", "managedEditor",
            [](V& v) { v.managedCloud->id.pop_back(); }, Outcome::invalidVault },
        { "managed binding with a 31-byte key", "managedEditor",
            [](V& v) { v.managedCloud->key.pop_back(); }, Outcome::invalidVault },
        { "managed binding at epoch 0", "managedEditor", [](V& v) { v.managedCloud->epoch = 0; },
            Outcome::invalidVault },
        { "managed binding with an empty cloud account", "managedEditor",
            [](V& v) { v.cloudUID = ""; }, Outcome::invalidVault },
        { "managed binding with an iCloud account", "managedEditor",
            [](V& v) { v.providerAccountID = "_record"; }, Outcome::invalidVault },
        { "managed binding stored for iCloud", "managedEditor",
            [](V& v) { v.storedDestination = D::cloudKit; }, Outcome::invalidVault },
        { "pending rotation two epochs ahead", "managedRotation",
            [](V& v) { v.managedCloud->pendingRotation->epoch += 1; }, Outcome::invalidVault },
        { "pending rotation with a 31-byte key", "managedRotation",
            [](V& v) { v.managedCloud->pendingRotation->key.pop_back(); }, Outcome::invalidVault },
        { "pending rotation with a 31-byte seed", "managedRotation",
            [](V& v) { v.managedCloud->pendingRotation->recoverySeed.pop_back(); },
            Outcome::invalidVault },
        { "pending rotation of an editor", "managedEditor",
            [](V& v) {
                // Key and seed have their full 32 bytes, so no length rule applies here. The fault
                // is that an editor holds a rotation at all.
                v.managedCloud->pendingRotation
                    = PendingManagedRotation { 6, filled(4), filled(5) };
            },
            Outcome::invalidVault },
        { "pending rotation before the first write", "managedOwnerNew",
            [](V& v) {
                // Epoch 2 would rightly follow epoch 1, and both fields have their full length.
                // What remains to refuse is a rotation in a vault that has not been written once.
                v.managedCloud->pendingRotation
                    = PendingManagedRotation { 2, filled(4), filled(5) };
            },
            Outcome::invalidVault },
        // By destination.
        { "on this device as it is", "onDevice", [](V&) {}, Outcome::accepted },
        { "on this device with an empty cloud account", "onDevice", [](V& v) { v.cloudUID = ""; },
            Outcome::invalidVault },
        { "on this device with an iCloud account", "onDevice",
            [](V& v) { v.providerAccountID = "_record"; }, Outcome::invalidVault },
        { "on this device at revision 1", "onDevice", [](V& v) { v.lastRevision = 1; },
            Outcome::invalidVault },
        { "stored on this device with a seed", "googleCloud",
            [](V& v) { v.storedDestination = D::onDevice; }, Outcome::invalidVault },
        { "snapshot backup as it is", "googleCloud", [](V&) {}, Outcome::accepted },
        { "snapshot backup without cloud account", "googleCloud", [](V& v) { v.cloudUID.reset(); },
            Outcome::accepted },
        { "snapshot backup with a 31-byte seed", "googleCloud",
            [](V& v) { v.recoverySeed->pop_back(); }, Outcome::invalidVault },
        { "snapshot backup with a 33-byte seed", "googleCloud",
            [](V& v) { v.recoverySeed->push_back(0); }, Outcome::invalidVault },
        { "snapshot backup with an iCloud account", "googleCloud",
            [](V& v) { v.providerAccountID = "_record"; }, Outcome::invalidVault },
        { "iCloud owner as it is", "cloudKit", [](V&) {}, Outcome::accepted },
        { "iCloud owner without seed", "cloudKit", [](V& v) { v.recoverySeed.reset(); },
            Outcome::invalidVault },
        { "iCloud owner with an empty cloud account", "cloudKit", [](V& v) { v.cloudUID = ""; },
            Outcome::invalidVault },
        { "iCloud owner without iCloud account", "cloudKit",
            [](V& v) { v.providerAccountID.reset(); }, Outcome::invalidVault },
    };
}

TEST_F(LocalVaultStoreTest, LoadAndSaveApplyTheSameConsistencyRules)
{
    for (const auto& rule : ruleCases()) {
        SCOPED_TRACE(rule.name);
        auto vault = validVault(rule.base);
        rule.mutate(vault);

        // The previous row's file is removed, so each row loads only what it wrote itself.
        AtomicFile::remove(m_store.file().url());
        writeJson(vault);
        const auto loaded = outcomeOf([&] { m_store.load(); });
        // A mismatch here does not stop the row. The save below is still checked, and the trace
        // names the rule for both.
        EXPECT_EQ(describe(loaded), describe(rule.expected)) << "load";

        // A refused save leaves the file as it was.
        const auto before = fileBytes();
        // The file still holds the same record from the step above, so a refused save has
        // something it could damage. The bytes read before it show that it did not.
        const auto saved = outcomeOf([&] { m_store.save(vault); });
        EXPECT_EQ(describe(saved), describe(rule.expected)) << "save";
        if (rule.expected != Outcome::accepted) {
            EXPECT_EQ(fileBytes(), before);
        } else {
            // The loaded vault is compared with the checked form and not with the record as
            // offered, since saving may put the entries in another order.
            EXPECT_EQ(m_store.load(), LocalVaultStore::checked(vault));
        }
    }
}

TEST_F(LocalVaultStoreTest, PlaintextOfTheWrongShapeIsTheJsonDecodersError)
{
    // In turn these are no JSON at all, a record without lastRevision, a destination that does not
    // exist, and a negative number for an unsigned revision.
    const std::vector<std::string> plaintexts = {
        "not json",
        R"({"document":{"version":1,"entries":[]}})",
        R"({"document":{"version":1,"entries":[]},"lastRevision":0,"storedDestination":"disk"})",
        R"({"document":{"version":1,"entries":[]},"lastRevision":-1})",
    };
    for (const auto& plaintext : plaintexts) {
        SCOPED_TRACE(plaintext);
        // The text is sealed with the right key and label, so it opens without trouble and the
        // error can only come from reading the JSON.
        m_store.file().write(viewOf(plaintext));
        EXPECT_EQ(describe(outcomeOf([&] { m_store.load(); })), describe(Outcome::jsonShape));
    }
}

TEST_F(LocalVaultStoreTest, SavedVaultLoadsBackWithItsDocumentInCanonicalOrder)
{
    // The vaults are saved one over the other into the same file, so each load also shows that
    // nothing of the vault before it is left.
    for (const auto& [name, vault] : VaultFixtures::validVaults()) {
        SCOPED_TRACE(name);
        m_store.save(vault);
        EXPECT_EQ(m_store.load(), vault);
    }
    auto shuffled = VaultFixtures::vaultWithCodes(3);
    const auto canonical = shuffled;
    // The three entries are saved back to front. Loading them in the original order shows that the
    // order on disk does not depend on the caller's.
    std::reverse(shuffled.document.entries.begin(), shuffled.document.entries.end());
    m_store.save(shuffled);
    EXPECT_EQ(m_store.load(), canonical);
}

TEST_F(LocalVaultStoreTest, MissingFileLoadsAsInvalidVaultAndReadsAsNothing)
{
    // The file layer reports a missing file as an empty result, and it is the store that turns
    // this into an error. Code that may start without a file therefore has to ask the file layer.
    EXPECT_EQ(m_store.file().read(), std::nullopt);
    EXPECT_EQ(describe(outcomeOf([&] { m_store.load(); })), describe(Outcome::invalidVault));
}

TEST_F(LocalVaultStoreTest, FileThatDoesNotOpenIsInvalidVaultAndStaysAsItIs)
{
    const auto original = validVault("onDevice");
    // Each damage is done after a good save and hits either the key or the bytes. All of them have
    // to end in the same error, as the load does not tell them apart.
    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        { "key item missing", [&] { m_keychain.keychain.remove("test-key"); } },
        { "another key",
            [&] { m_keychain.keychain.save(VaultCipher::randomBytes(32), "test-key"); } },
        { "truncated",
            [&] {
                auto bytes = *fileBytes();
                bytes.resize(bytes.size() - 1);
                AtomicFile::write(m_store.file().url(), bytes);
            } },
        { "one bit flipped",
            [&] {
                auto bytes = *fileBytes();
                // One flipped bit in the middle keeps the length and the key right, so only the
                // cipher's own check of the contents can notice it.
                bytes[bytes.size() / 2] ^= 1;
                AtomicFile::write(m_store.file().url(), bytes);
            } },
        { "shorter than a sealed box",
            [&] { AtomicFile::write(m_store.file().url(), std::vector<std::uint8_t>(27)); } },
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        // Key and file are both cleared first, because an earlier damage may have swapped the key.
        // The save then makes a new pair for this round.
        m_keychain.keychain.remove("test-key");
        AtomicFile::remove(m_store.file().url());
        m_store.save(original);
        damage();
        const auto damaged = fileBytes();
        EXPECT_EQ(describe(outcomeOf([&] { m_store.load(); })), describe(Outcome::invalidVault));
        // A failed load must neither delete nor rewrite the file. Its key may come back later, and
        // then the same bytes can be opened again.
        EXPECT_EQ(fileBytes(), damaged);
    }
}

TEST_F(LocalVaultStoreTest, FileCopiedUnderAnotherNameWithItsKeyDoesNotOpen)
{
    const LocalVaultStore other(file("vault-other.bin", "other-key", "test/other"));
    m_store.save(validVault("onDevice"));
    AtomicFile::write(other.file().url(), *fileBytes());
    // With the key copied as well, both the bytes and the key are right. Only the label differs,
    // test/other instead of test/label, and that alone has to keep the file shut.
    m_keychain.keychain.save(*m_keychain.item("test-key"), "other-key");

    EXPECT_EQ(describe(outcomeOf([&] { other.load(); })), describe(Outcome::invalidVault));
}

TEST_F(LocalVaultStoreTest, FileIsOneSealedBoxUnderItsKeyItemAndLabel)
{
    m_store.save(LocalVault {});

    const auto key = m_keychain.item("test-key");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    // The file is opened with the cipher directly, past the store, which pins down the key item,
    // the label and that nothing surrounds the sealed box.
    const auto plaintext = VaultCipher::open(*fileBytes(), *key, viewOf("test/label"));
    // The text is compared byte for byte: the keys are in alphabetical order, and optional fields
    // without a value are left out instead of written as null.
    EXPECT_EQ(textOf(plaintext), R"({"document":{"entries":[],"version":1},"lastRevision":0})");
}

TEST_F(LocalVaultStoreTest, TwoWritesWithoutKeyCreateOneKeyItem)
{
    m_store.file().write(viewOf("first"));
    const auto key = m_keychain.item("test-key");
    m_store.file().write(viewOf("second"));

    EXPECT_EQ(m_keychain.item("test-key"), key);
    // Equal keys alone would not prove much, since a second insert never overwrites the first.
    // Counting the add calls shows that the second write did not even try one.
    EXPECT_EQ(std::count(m_keychain.items.calls().begin(), m_keychain.items.calls().end(),
                  FakeKeychainBackend::Operation::add),
        1);
    EXPECT_EQ(textOf(*m_store.file().read()), "second");
}

TEST_F(LocalVaultStoreTest, KeyInsertedByAnotherWriterFirstIsTheOneUsed)
{
    const auto theirs = filled(0x42);
    // The other writer's key appears just before this writer's own add, at the moment when no key
    // was found but none is stored yet. The second condition makes that happen only once.
    m_keychain.items.setBeforeCall([&](FakeKeychainBackend::Operation operation) {
        if (operation == FakeKeychainBackend::Operation::add
            && !m_keychain.item("test-key").has_value()) {
            m_keychain.items.put(VaultFixtures::FakeKeychain::service, "test-key", theirs);
        }
    });

    m_store.file().write(viewOf("mine"));

    EXPECT_EQ(m_keychain.item("test-key"), theirs);
    // Opening the file with the other writer's key proves that the key was read again after the
    // lost insert. Sealed with the losing key, which is stored nowhere, the file could never be
    // opened.
    EXPECT_EQ(textOf(VaultCipher::open(*fileBytes(), theirs, viewOf("test/label"))), "mine");
}

TEST_F(LocalVaultStoreTest, KeychainFailureReachesTheCallerAndWritesNothing)
{
    // A key that cannot be read is not the same as no key. Treating it as absent would lead to a
    // new key, and files sealed with the old one would no longer open.
    m_keychain.items.answer(FakeKeychainBackend::Operation::copyData, -25308);

    try {
        m_store.save(LocalVault {});
        FAIL() << "saved";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.errorCase(), VaultError::Case::keychain);
        EXPECT_EQ(error.status(), -25308);
    }
    // The folder is empty, so the key was asked for before even a temporary file was made.
    EXPECT_EQ(m_folder.names(), std::vector<std::string> {});
}

TEST_F(LocalVaultStoreTest, DiscardRemovesFileAndKeyAndNeedsNoFile)
{
    m_store.save(LocalVault {});
    m_store.discard();
    EXPECT_EQ(m_folder.names(), std::vector<std::string> {});
    EXPECT_EQ(m_keychain.item("test-key"), std::nullopt);

    // A key whose file never got written is still removed.
    m_keychain.keychain.insert(filled(1), "test-key");
    m_store.discard();
    EXPECT_EQ(m_keychain.item("test-key"), std::nullopt);

    // Here not only the file but its whole folder is absent. Discard has to take that as already
    // removed and still go on to the key.
    const LocalVaultStore inMissingFolder(EncryptedVaultFile(m_keychain.keychain,
        m_folder.path() / "absent", "vault-test.bin", "test-key", "test/label"));
    m_keychain.keychain.insert(filled(1), "test-key");
    inMissingFolder.discard();
    EXPECT_EQ(m_keychain.item("test-key"), std::nullopt);
}

TEST_F(LocalVaultStoreTest, DiscardThatCannotRemoveTheFileKeepsTheKey)
{
    m_keychain.keychain.insert(filled(1), "test-key");
    // A folder with something in it takes the place of the file, so removing it by its path fails.
    std::filesystem::create_directories(m_store.file().url() / "inside");

    EXPECT_THROW(m_store.discard(), VaultFileError);
    // The file has to go before the key. In the other order a failed removal would leave a file
    // that nothing can open any more.
    EXPECT_EQ(m_keychain.item("test-key"), filled(1));
}

TEST_F(LocalVaultStoreTest, MigrationSourcePrefersTheFileThenTheItemThenAnEmptyVault)
{
    // The second argument names a keychain item that holds a vault as plain JSON. It is used only
    // when there is no file.
    const LocalVaultStore previous(file(), "legacy-item");
    EXPECT_EQ(previous.migrationSource(), LocalVault {});

    const auto fromItem = validVault("googleCloud");
    m_keychain.keychain.insert(viewOf(Json::write(fromItem.toJson())), "legacy-item");
    EXPECT_EQ(previous.migrationSource(), fromItem);

    const auto fromFile = validVault("cloudKit");
    // From here on the file and the item both exist and hold different vaults, so the result shows
    // which of them wins.
    previous.save(fromFile);
    EXPECT_EQ(previous.migrationSource(), fromFile);

    // Neither source is changed.
    EXPECT_TRUE(m_keychain.item("legacy-item").has_value());
    EXPECT_EQ(previous.load(), fromFile);
}

TEST_F(LocalVaultStoreTest, MigrationSourceHoldsThePlainItemToTheLoadRules)
{
    const LocalVaultStore previous(file(), "legacy-item");
    auto broken = validVault("managedEditor");
    // This is an editor with a pending rotation, which the rules refuse. As JSON the record is
    // well formed, so the refusal has to come from the consistency check and not from the decoder.
    broken.managedCloud->pendingRotation = PendingManagedRotation { 6, filled(4), filled(5) };
    m_keychain.keychain.insert(viewOf(Json::write(broken.toJson())), "legacy-item");

    EXPECT_EQ(
        describe(outcomeOf([&] { previous.migrationSource(); })), describe(Outcome::invalidVault));
}

// Sets or clears an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            // The old value is copied, because the pointer from getenv may no longer be valid once
            // the variable is changed.
            m_old = old;
        }
        // A null value stands for a variable that is not set at all, which is different from one
        // set to an empty text.
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A copy would restore the variable a second time, possibly after another scope has set it, so
    // copying is ruled out.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    // An empty m_old means that the variable did not exist before, so it is removed again and not
    // set to an empty text.
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name has to live as long as the object. The tests pass
    // string literals, which always do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The sanitizer build runs unoptimised, where every pass over 16 MiB of JSON takes seconds: it
// checks only the refusals.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool readsLargeFilesBack = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the address sanitizer by a macro, Clang through __has_feature. That check is
// nested, because a compiler without __has_feature could not read the call in the same condition.
constexpr bool readsLargeFilesBack = false;
#else
constexpr bool readsLargeFilesBack = true;
#endif
#else
constexpr bool readsLargeFilesBack = true;
#endif

TEST_F(LocalVaultStoreTest, RecordTooLargeToLoadAgainIsRefusedBeforeAnythingIsWritten)
{
    // One byte of JSON over the bound.
    const LocalVault large = VaultFixtures::vaultOfSize(EncryptedVaultFile::maxPlaintextSize + 1);

    // True only for the error about size. A save that goes through or fails with another file
    // error gives false, and exceptions of other types reach the test.
    const auto tooLarge = [&] {
        try {
            m_store.save(large);
        } catch (const VaultFileError& error) {
            return error.errorCase() == VaultFileError::Case::tooLarge;
        }
        return false;
    };
    EXPECT_TRUE(tooLarge());
    EXPECT_TRUE(m_folder.names().empty());
    EXPECT_EQ(m_keychain.item("test-key"), std::nullopt) << "no key made for a refused file";

    const auto small = validVault("onDevice");
    m_store.save(small);
    const auto before = fileBytes();
    // The same refusal with a file and a key already there: the earlier vault has to stay byte for
    // byte and still load.
    EXPECT_TRUE(tooLarge());
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(m_store.load(), small);

    if (readsLargeFilesBack) {
        // The check that callers can make on their own must draw the line where save does: one
        // byte over the bound is refused, and the bound itself passes.
        EXPECT_THROW(LocalVaultStore::checkSize(large), VaultFileError);
        // At the bound the record is written and loads again.
        const LocalVault fits = VaultFixtures::vaultOfSize(EncryptedVaultFile::maxPlaintextSize);
        LocalVaultStore::checkSize(fits);
        m_store.save(fits);
        EXPECT_EQ(m_store.load(), fits);
    }
}

// Reads in another thread, so that a read that blocks fails the test instead of hanging it.
template <class Read> bool returnsPromptly(const std::filesystem::path& fifo, Read read)
{
    // The launch policy is needed. Left to choose, async may put the call off until someone waits
    // for it, and wait_for would then never report it as ready.
    auto reading = std::async(std::launch::async, read);
    if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return true;
    }
    // A writer end lets the blocked open return.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // The action uses variables of the test by reference, so it has to end before this function
    // returns.
    reading.wait();
    ::close(writer);
    return false;
}

TEST_F(LocalVaultStoreTest, SomethingOtherThanAFileInItsPlaceIsRefusedWithoutWaiting)
{
    const auto url = m_store.file().url();
    ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0);
    // The key is in place, so the load cannot fail for want of one and what it meets is the FIFO.
    m_keychain.keychain.insert(filled(1), "test-key");
    // It stays empty when the load throws something else or nothing, and then the comparison below
    // fails. The other thread has finished before the value is read.
    std::optional<VaultFileError::Case> refusal;
    EXPECT_TRUE(returnsPromptly(url, [&] {
        try {
            m_store.load();
        } catch (const VaultFileError& error) {
            refusal = error.errorCase();
        } catch (...) {
        }
    }));
    EXPECT_EQ(refusal, VaultFileError::Case::folderUnusable);

    // A folder in its place, and a file larger than any written here, which is not read.
    std::filesystem::remove(url);
    std::filesystem::create_directory(url);
    EXPECT_THROW(m_store.load(), VaultFileError);
    std::filesystem::remove(url);
    std::ofstream(url).close();
    // The file is made one byte longer than the largest plaintext once sealed. It is stretched and
    // not filled, so the test need not produce that much data.
    std::filesystem::resize_file(
        url, EncryptedVaultFile::maxPlaintextSize + VaultCipher::overhead + 1);
    EXPECT_EQ(outcomeOf([&] { m_store.load(); }), Outcome::invalidVault);
}

TEST_F(LocalVaultStoreTest, FileSystemFailuresSayWhatToDoAndNeverShowAPath)
{
    using FileFaults::Call;
    // Each row makes one system call fail with one errno and gives the case it must become, with a
    // piece of the message that the user has to see.
    const struct {
        const char* name;
        Call call;
        int error;
        VaultFileError::Case expected;
        const char* says;
    } cases[] = {
        { "disk full", Call::write, ENOSPC, VaultFileError::Case::diskFull, "disk is full" },
        { "quota", Call::write, EDQUOT, VaultFileError::Case::diskFull, "Free some disk space" },
        { "no rights", Call::createTemporary, EACCES, VaultFileError::Case::accessDenied,
            "isn\u2019t allowed" },
        { "read-only disk", Call::createTemporary, EROFS, VaultFileError::Case::accessDenied,
            "belong to you" },
        { "disk error", Call::write, EIO, VaultFileError::Case::diskError, "Input/output error" },
    };
    const auto small = validVault("onDevice");
    m_store.save(small);
    const auto before = fileBytes();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The fault lasts until the end of the round and is tied to this test's folder. The next
        // row therefore starts with working calls again.
        const FileFaults::Injected fault(row.call, row.error, m_folder.path().string());
        try {
            // The vault offered differs from the stored one, so a write that got through in spite
            // of the error would show in the bytes.
            m_store.save(validVault("googleCloud"));
            ADD_FAILURE() << "saved";
        } catch (const VaultFileError& error) {
            EXPECT_EQ(error.errorCase(), row.expected);
            const std::string message = error.what();
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
            EXPECT_TRUE(message.starts_with("This vault couldn\u2019t be saved")) << message;
            // No path: the only "/" may be the one of the system's "Input/output error".
            std::string withoutErrorText = message;
            if (const auto at = message.find("Input/output"); at != std::string::npos) {
                // "Input/output" has 12 characters. Once it is cut out, a slash that is left could
                // only belong to a path.
                withoutErrorText.erase(at, 12);
            }
            EXPECT_EQ(withoutErrorText.find('/'), std::string::npos) << message;
            // Naming the vault swaps the first two words and keeps the rest, so "This vault
            // couldn’t be saved" becomes "The vault “Work” couldn’t be saved".
            EXPECT_EQ(error.naming("Work").what(),
                "The vault \u201CWork\u201D" + message.substr(std::string("This vault").size()));
        }
        // Exactly one hit shows that the save did reach the failing call and did not try it again.
        EXPECT_EQ(fault.hits(), 1);
        EXPECT_EQ(fileBytes(), before);
    }

    // A real one: the data folder's place is taken by a file.
    const LocalVaultStore blocked(EncryptedVaultFile(m_keychain.keychain,
        m_store.file().url() / "below", "vault-test.bin", "test-key", "test/label"));
    try {
        blocked.save(small);
        ADD_FAILURE() << "saved";
    } catch (const VaultFileError& error) {
        EXPECT_EQ(error.errorCase(), VaultFileError::Case::folderUnusable);
        EXPECT_EQ(std::string(error.what()).find('/'), std::string::npos) << error.what();
    }
}

TEST_F(LocalVaultStoreTest, WriteInPlaceWhoseFolderSyncFailedIsReportedAsUnconfirmed)
{
    m_store.save(validVault("onDevice"));
    const auto changed = validVault("googleCloud");
    // The folder is synced after the new file has taken the old one's place. A failure at this
    // point leaves the new contents readable and puts in doubt only whether they would outlast a
    // power cut.
    const FileFaults::Injected fault(FileFaults::Call::folderSync, EIO, m_store.file().name());
    try {
        m_store.save(changed);
        ADD_FAILURE() << "no error";
    } catch (const VaultFileError& error) {
        EXPECT_EQ(error.errorCase(), VaultFileError::Case::notSynced);
        EXPECT_TRUE(std::string(error.what()).starts_with("This vault was saved, but"))
            << error.what();
    }
    EXPECT_EQ(fault.hits(), 1);
    // The new vault loads although save threw. A caller must therefore not take this error to mean
    // that the old contents are still there.
    EXPECT_EQ(m_store.load(), changed);
}

TEST(EncryptedVaultFileDirectory, IsTheServiceFolderInsideTheXdgDataFolderOfTheBundle)
{
    // The two variables and the bundle go in, and the whole path is expected back. With no data
    // folder set, /home/u gives /home/u/.local/share, then a folder named after the bundle and
    // inside it one with .vault added.
    const struct {
        const char* dataHome;
        const char* home;
        std::optional<std::string_view> bundle;
        const char* expected;
    } cases[] = {
        { "/data", "/home/u", "com.example.app", "/data/com.example.app/com.example.app.vault" },
        { nullptr, "/home/u", "com.example.app",
            "/home/u/.local/share/com.example.app/com.example.app.vault" },
        { "", "/home/u", std::nullopt,
            "/home/u/.local/share/io.quorvane.authenticator/io.quorvane.authenticator.vault" },
        // A relative data folder is ignored, as the XDG rules say.
        { "relative", "/home/u", "",
            "/home/u/.local/share/io.quorvane.authenticator/"
            "io.quorvane.authenticator.vault" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        // Both variables are set anew in each round and restored at its end, so neither the
        // tester's own environment nor the previous row has an effect.
        const ScopedVariable dataHome("XDG_DATA_HOME", test.dataHome);
        const ScopedVariable home("HOME", test.home);
        EXPECT_EQ(EncryptedVaultFile::defaultDirectory(test.bundle), test.expected);
    }

    // With neither variable set there is nothing to build a path from. That has to be an error,
    // because a path without a base would depend on the folder the program was started in.
    const ScopedVariable dataHome("XDG_DATA_HOME", nullptr);
    const ScopedVariable home("HOME", nullptr);
    EXPECT_THROW(EncryptedVaultFile::defaultDirectory("com.example.app"), std::system_error);
}

} // namespace
} // namespace tallykeep
