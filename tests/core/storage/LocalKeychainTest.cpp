// LocalKeychain's walk over the data-protection and legacy keychains, driven by fakes that can
// answer every status the walk tells apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeKeychainBackend.h"
#include "VaultErrorCase.h"
#include "errors/VaultError.h"
#include "storage/LocalKeychain.h"

namespace tallykeep {
namespace {

using Operation = FakeKeychainBackend::Operation;

constexpr std::string_view service = "com.example.tests.vault";
constexpr std::string_view account = "vault-key";

// The two values differ, so a read shows which write, or which of the two keychains, it came from.
const Bytes stored = bytesOf("stored key");
const Bytes fresh = bytesOf("fresh key");

// The status of the keychain error the action threw; absent when it threw nothing.
std::optional<std::int32_t> keychainFailure(const std::function<void()>& action)
{
    // Exceptions of other types are not caught and fail the calling test. A call that throws
    // nothing gives an empty result, which equals none of the expected statuses.
    try {
        action();
    } catch (const VaultError& error) {
        // A wrong case is recorded as a failure but does not stop the function, so the caller
        // still gets the status to compare.
        EXPECT_EQ(error.errorCase(), VaultError::Case::keychain);
        return error.status();
    }
    return std::nullopt;
}

// The tests set answers and items on the two fakes and then watch how the keychain under test
// moves between them. A new fixture is built for each test, so nothing carries over.
class LocalKeychainTest : public ::testing::Test {
protected:
    // All four operations of the data-protection fake now report the missing entitlement, the
    // status that sends the walk on to the legacy keychain.
    void withoutEntitlement()
    {
        for (auto operation :
            { Operation::copyData, Operation::add, Operation::update, Operation::remove }) {
            m_dataProtection.answer(operation, KeychainStatus::missingEntitlement);
        }
    }

    FakeKeychainBackend m_dataProtection;
    FakeKeychainBackend m_legacy;
    // This member has to stay below the two fakes. Members are built in the order of declaration,
    // and the keychain is handed both fakes when it is built.
    LocalKeychain m_keychain { std::string(service), m_dataProtection, m_legacy };
};

TEST(LocalKeychainServiceTest, AppendsVaultToTheBundleIdentifierOrItsDefault)
{
    EXPECT_EQ(LocalKeychain::service("com.example.app"), "com.example.app.vault");
    EXPECT_EQ(LocalKeychain::service(std::nullopt), "io.quorvane.authenticator.vault");
    EXPECT_EQ(LocalKeychain::service(""), "io.quorvane.authenticator.vault");
}

TEST_F(LocalKeychainTest, ReadPrefersDataProtectionThenLegacyThenNothing)
{
    EXPECT_EQ(m_keychain.read(account), std::nullopt);

    m_legacy.put(service, account, stored);
    // The data-protection keychain holds nothing yet, so the read goes on to the legacy one. Once
    // both hold an item, the legacy value is hidden.
    EXPECT_EQ(m_keychain.read(account), stored);

    m_dataProtection.put(service, account, fresh);
    EXPECT_EQ(m_keychain.read(account), fresh);
}

TEST_F(LocalKeychainTest, ReadThatSucceedsWithoutDataIsAnInvalidVault)
{
    // The fake is empty but told to report success, so the status and the data contradict each
    // other. This must end in an error, because an empty result would tell the caller that there
    // is no such item.
    m_dataProtection.answer(Operation::copyData, KeychainStatus::success);
    EXPECT_EQ(
        vaultErrorOf([&] { (void)m_keychain.read(account); }), VaultError::Case::invalidVault);
}

TEST_F(LocalKeychainTest, InsertAddsToDataProtectionAndNeverOverwrites)
{
    EXPECT_TRUE(m_keychain.insert(stored, account));
    EXPECT_EQ(m_dataProtection.item(service, account), stored);
    // A successful insert leaves the legacy keychain alone; it does not even look there for an
    // existing item.
    EXPECT_TRUE(m_legacy.calls().empty());

    // Insert reports an existing item by returning false and keeps the old value. Save is the call
    // that replaces it.
    EXPECT_FALSE(m_keychain.insert(fresh, account));
    EXPECT_EQ(m_keychain.read(account), stored);

    m_keychain.save(fresh, account);
    EXPECT_EQ(m_keychain.read(account), fresh);
}

TEST_F(LocalKeychainTest, WithoutEntitlementEveryOperationUsesTheLegacyKeychainAlone)
{
    withoutEntitlement();

    EXPECT_TRUE(m_keychain.insert(stored, account));
    EXPECT_FALSE(m_keychain.insert(fresh, account));
    EXPECT_EQ(m_keychain.read(account), stored);
    m_keychain.save(fresh, account);
    EXPECT_EQ(m_legacy.item(service, account), fresh);
    m_keychain.remove(account);
    EXPECT_EQ(m_legacy.item(service, account), std::nullopt);
    EXPECT_EQ(m_keychain.read(account), std::nullopt);
    // The item is gone by now, so this save has nothing to update and has to add it, again in the
    // legacy keychain.
    m_keychain.save(stored, account);
    EXPECT_EQ(m_legacy.item(service, account), stored);
}

TEST_F(LocalKeychainTest, LegacyOnlyItemIsReplacedWhereItIsAndRemoved)
{
    m_legacy.put(service, account, stored);

    // Save updates the item in the keychain that holds it. A new item in the data-protection
    // keychain instead would leave two copies with different values.
    m_keychain.save(fresh, account);
    EXPECT_EQ(m_legacy.item(service, account), fresh);
    EXPECT_EQ(m_dataProtection.item(service, account), std::nullopt);

    m_keychain.remove(account);
    EXPECT_EQ(m_keychain.read(account), std::nullopt);
}

TEST_F(LocalKeychainTest, RemoveClearsBothKeychainsAndAcceptsAnAbsentItem)
{
    m_dataProtection.put(service, account, stored);
    m_legacy.put(service, account, stored);
    m_keychain.remove(account);
    EXPECT_EQ(m_dataProtection.item(service, account), std::nullopt);
    EXPECT_EQ(m_legacy.item(service, account), std::nullopt);

    // Neither keychain holds the item any more. Removing it again must simply return, since an
    // exception would fail the test.
    m_keychain.remove(account);
}

TEST_F(LocalKeychainTest, SaveReplacesAnItemAddedByAnotherWriterDuringTheSave)
{
    // The hook runs just before an add, when save has already found nothing to update. The add
    // then meets a duplicate, and save has to go back and update that item.
    m_dataProtection.setBeforeCall([this](Operation operation) {
        if (operation == Operation::add) {
            m_dataProtection.put(service, account, stored);
        }
    });
    m_keychain.save(fresh, account);
    EXPECT_EQ(m_dataProtection.item(service, account), fresh);
}

TEST_F(LocalKeychainTest, SaveFailsWithNotFoundWhenTheRacingItemIsGoneAgain)
{
    // The add reports a duplicate although the fake holds no item. Save's next update therefore
    // finds nothing, and that status is thrown instead of starting another round.
    m_dataProtection.answer(Operation::add, KeychainStatus::duplicateItem);
    const auto status = keychainFailure([this] { m_keychain.save(fresh, account); });
    EXPECT_EQ(status, KeychainStatus::itemNotFound);
}

// Every status the walk does not handle reaches the caller unchanged, and a failure in the
// data-protection keychain never goes on to the legacy keychain.
TEST_F(LocalKeychainTest, UnhandledStatusesFailUnchangedWithoutTryingLegacy)
{
    // Each row pairs a backend operation with the public call that runs into its status.
    struct Case {
        Operation operation;
        std::function<void(LocalKeychain&)> call;
    };
    const std::vector<Case> cases = {
        { Operation::copyData, [](LocalKeychain& keychain) { (void)keychain.read(account); } },
        { Operation::add, [](LocalKeychain& keychain) { (void)keychain.insert(fresh, account); } },
        { Operation::update, [](LocalKeychain& keychain) { keychain.save(fresh, account); } },
        { Operation::remove, [](LocalKeychain& keychain) { keychain.remove(account); } },
    };
    for (const std::int32_t status : { KeychainStatus::interactionNotAllowed,
             KeychainStatus::notAvailable, KeychainStatus::ioError, std::int32_t { -50 } }) {
        for (const auto& testCase : cases) {
            // Each of the 16 pairs of status and call gets its own fakes. Set answers and recorded
            // calls would otherwise leak into the next pair, and the check for an untouched legacy
            // keychain would mean nothing.
            FakeKeychainBackend dataProtection;
            FakeKeychainBackend legacy;
            LocalKeychain keychain(std::string(service), dataProtection, legacy);
            dataProtection.answer(testCase.operation, status);
            EXPECT_EQ(keychainFailure([&] { testCase.call(keychain); }), status);
            EXPECT_TRUE(legacy.calls().empty()) << status;
        }
    }
}

TEST_F(LocalKeychainTest, MissingEntitlementFromTheLegacyKeychainIsAnError)
{
    withoutEntitlement();
    // Now both keychains report the missing entitlement. The walk goes from data protection to
    // legacy only, so there is nowhere left to go and the status reaches the caller.
    for (auto operation :
        { Operation::copyData, Operation::add, Operation::update, Operation::remove }) {
        m_legacy.answer(operation, KeychainStatus::missingEntitlement);
    }
    const auto missing = KeychainStatus::missingEntitlement;
    EXPECT_EQ(keychainFailure([this] { (void)m_keychain.read(account); }), missing);
    EXPECT_EQ(keychainFailure([this] { (void)m_keychain.insert(fresh, account); }), missing);
    EXPECT_EQ(keychainFailure([this] { m_keychain.save(fresh, account); }), missing);
    EXPECT_EQ(keychainFailure([this] { m_keychain.remove(account); }), missing);
    // Read, insert, save and remove make one legacy call each, which gives 4. A retry would raise
    // the count.
    EXPECT_EQ(m_legacy.calls().size(), 4u) << "a -34018 from legacy is never retried";
}

} // namespace
} // namespace tallykeep
