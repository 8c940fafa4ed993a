// The owner's computer killed at random points of a revocation, again and again: each time the
// app starts again on the same folder and keyring, its vault loads with every code it had, the
// next sync succeeds, every member that keeps access then holds the same key as the owner, and
// the owner's recovery key still restores the vault. The children are real processes, killed
// with SIGKILL; the keyring is the real one of scripts/test-session. TK_REVOCATION_SEED fixes the
// seed of the random kill times, to replay a failed run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <random>

#include "KeyringKeychain.h"
#include "ManagedComputer.h"
#include "RevocationChild.h"
#include "TaskRunner.h"
#include "TestChild.h"
#include "TestService.h"
#include "managed/ManagedRecoveryKey.h"

namespace tallykeep {
namespace {

using namespace revocationtest;

constexpr int rounds = 10;

// Where a round's child dies.
enum class Kill {
    // Never: the revocation runs to its end.
    never,
    // At a random moment of it.
    atRandom,
    // Once the service has applied it and holds the reply.
    whenApplied,
    // While the service holds it unapplied; it is let go only after the owner's next sync.
    beforeApplied,
};

Kill killIn(int round)
{
    if (round == 0) {
        return Kill::never;
    }
    if (round == 1) {
        return Kill::beforeApplied;
    }
    return round % 3 == 2 ? Kill::whenApplied : Kill::atRandom;
}

unsigned randomSeed()
{
    if (const char* fixed = std::getenv("TK_REVOCATION_SEED")) {
        return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    }
    return std::random_device {}();
}

class RevocationCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the keyring of scripts/test-session";
        }
    }

    // Runs a child that revokes the target, kills it as the kill says (at random: after the
    // delay), and returns what it said. A revocation held unapplied stays held.
    std::string revokeInChild(const std::string& code, const std::string& target, Kill kill,
        std::optional<std::chrono::milliseconds> killAfter)
    {
        const auto child = startChild({ service.address(), keyring.service(), keyring.lockFile(),
            folder.path(), vaultID, code, target });
        EXPECT_TRUE(TestChild::waitUntilReady(*child)) << "the child did not start";
        if (kill == Kill::whenApplied || kill == Kill::beforeApplied) {
            EXPECT_TRUE(service.waitUntilHeld()) << "the revocation never reached the service";
            child->kill();
            child->waitForFinished();
            if (kill == Kill::whenApplied) {
                service.release();
            }
        } else if (killAfter) {
            QTest::qWait(static_cast<int>(killAfter->count()));
            child->kill();
            child->waitForFinished();
        } else {
            child->waitForFinished(60000);
        }
        return child->readAllStandardOutput().toStdString();
    }

    TestService service;
    VaultFixtures::TemporaryFolder folder;
    KeyringKeychain keyring { "managed-crash" };
    Uuid vaultID = Uuid::random();
};

TEST_F(RevocationCrashTest, AKilledRevocationNeverLosesTheVaultNorLeavesTwoKeysInUse)
{
    ManagedComputer owner(service.address(), keyring.keychain(), folder.path(), vaultID, true);
    owner.signIn(service, "alice");
    owner.relaunch();
    owner.add("first");
    owner.enable();
    ManagedComputer reader(service, "carol");
    owner.admit(reader, ManagedInvitationRole::reader);
    std::set<std::string> kept { "first" };

    const unsigned seed = randomSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::chrono::milliseconds whole { 0 };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ManagedComputer editor(service, "bob" + std::to_string(round));
        owner.admit(editor, ManagedInvitationRole::editor);
        ASSERT_FALSE(HasFatalFailure());
        const std::string code = "code " + std::to_string(round);
        // The first round runs to its end and measures how long a revocation takes; the second
        // dies with its revocation saved ahead and sent, but not yet applied; every third is
        // killed once the service has applied it and holds the reply; the others at a random
        // moment of it.
        const Kill kill = killIn(round);
        std::optional<std::chrono::milliseconds> killAfter;
        if (kill == Kill::atRandom) {
            killAfter = std::chrono::milliseconds(
                std::uniform_int_distribution<int>(0, static_cast<int>(whole.count()))(random));
        }
        if (kill == Kill::whenApplied) {
            service.fault("POST", "/v2/vaults/*", "apply-then-hold", 200, 1, "revoke");
        } else if (kill == Kill::beforeApplied) {
            service.fault("POST", "/v2/vaults/*", "hold", 200, 1, "revoke");
        }
        const auto started = std::chrono::steady_clock::now();
        const std::string said = revokeInChild(code, editor.device().deviceID(), kill, killAfter);
        if (round == 0) {
            EXPECT_NE(said.find("synced"), std::string::npos) << said;
            whole = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
        }
        if (said.find("added") != std::string::npos) {
            kept.insert(code);
        }

        // The app starts again: the vault loads with every code it had.
        owner.relaunch();
        ASSERT_TRUE(owner.vault().isReady()) << owner.vault().loadError()->toStdString();
        for (const auto& name : kept) {
            EXPECT_TRUE(owner.names().contains(name)) << name << " lost after: " << said;
        }
        // Its next sync settles whatever the killed revocation left, and the reader follows. A
        // request the child sent just before it died may land after the owner's first fetch, so
        // both sync once more.
        for (int pass = 0; pass < 2; ++pass) {
            owner.sync();
            ASSERT_EQ(owner.syncError(), "") << said;
            if (pass == 0 && kill == Kill::beforeApplied) {
                // It lands now, behind the sync that uploaded the code added before it, and is
                // refused: the service never took the new key.
                service.release();
            }
            reader.sync();
            ASSERT_EQ(reader.syncError(), "");
        }
        const auto& ownerBinding = *owner.vault().local().managedCloud;
        const auto& readerBinding = *reader.vault().local().managedCloud;
        EXPECT_EQ(readerBinding.epoch, ownerBinding.epoch);
        EXPECT_EQ(readerBinding.key, ownerBinding.key);
        for (const auto& name : kept) {
            EXPECT_TRUE(reader.names().contains(name)) << name << " never reached the reader";
        }
        // The seed this computer holds is the one the service knows. (While a rotation that
        // never reached the service is pending, the app shows no recovery key, since it is about
        // to change, but the seed of the current epoch stays in the file.)
        const LocalVault stored = owner.stored();
        ASSERT_TRUE(stored.recoverySeed) << said;
        EXPECT_EQ(owner.vault().recoveryKey().has_value(), !stored.managedCloud->pendingRotation);
        if (kill == Kill::beforeApplied) {
            EXPECT_NE(said.find("added"), std::string::npos) << said;
            EXPECT_TRUE(stored.managedCloud->pendingRotation) << said;
            EXPECT_FALSE(owner.vault().recoveryKey()) << said;
        }
        ManagedComputer laptop(service, "alice");
        EXPECT_FALSE(ManagedComputer::run(laptop.vault().restore(
            ManagedRecoveryKey { stored.managedCloud->id, *stored.recoverySeed })))
            << said;
    }
}

} // namespace
} // namespace tallykeep
