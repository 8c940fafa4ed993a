// The bracket of a vault's long operations: which kinds hold the vault, what each kind records
// and asks for when it ends, a second hold refused, and a model gone before the end.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "CallGate.h"
#include "TaskRunner.h"
#include "VaultErrorMessage.h"
#include "VaultTestbed.h"
#include "runtime/OperationCancelled.h"
#include "vault/VaultOperation.h"

namespace tallykeep {
namespace {

using Kind = VaultOperation::Kind;

// An operation's body: waits at the gate, then ends with the outcome (nothing is success).
QCoro::Task<void> body(CallGate* gate, std::exception_ptr outcome)
{
    // Until the test opens the gate, the operation is in progress, which leaves time to look at
    // the vault midway.
    co_await gate->pass();
    if (outcome) {
        std::rethrow_exception(outcome);
    }
}

// Whether the vault asked for a sync since the test cancelled its last task.
bool askedForSync(const AuthenticatorVault& vault)
{
    // A cancelled task stays in the vault, so its presence alone would not prove a request.
    return vault.syncTask() && !vault.syncTask()->isCancelled();
}

TEST(VaultOperation, EachKindHoldsTheVaultAndEndsItsOwnWay)
{
    const std::exception_ptr failed
        = std::make_exception_ptr(VaultError(VaultError::Case::syncUnavailable));
    const std::exception_ptr cancelled = std::make_exception_ptr(OperationCancelled());
    const QString failedMessage = messageOf(VaultError::Case::syncUnavailable);
    struct Case {
        const char* name;
        Kind kind;
        // Null for success; otherwise the exception the body throws, which must also come out of
        // complete.
        std::exception_ptr outcome;
        bool holds;
        // Whether the end sets the last sync time; of the rows here only a successful exchange
        // does.
        bool datesTheSync;
        // The error the vault must show afterwards. Only a failed exchange leaves one: a cancelled
        // exchange and failures of the other kinds leave none.
        std::optional<QString> syncError;
        // With the network back meanwhile, and without.
        bool syncsAfterReconnect;
        bool syncsAnyway;
    };
    const Case cases[] = {
        { "exchange, success", Kind::exchange, nullptr, true, true, std::nullopt, true, false },
        { "exchange, failure", Kind::exchange, failed, true, false, failedMessage, true, false },
        { "exchange, cancelled", Kind::exchange, cancelled, true, false, std::nullopt, true,
            false },
        { "held, success", Kind::held, nullptr, true, false, std::nullopt, true, false },
        { "held, failure", Kind::held, failed, true, false, std::nullopt, true, false },
        { "restore, success", Kind::restore, nullptr, true, false, std::nullopt, true, true },
        { "restore, failure", Kind::restore, failed, true, false, std::nullopt, true, true },
        { "unheld, success", Kind::unheld, nullptr, false, false, std::nullopt, false, false },
    };
    for (const Case& row : cases) {
        for (const bool reconnected : { true, false }) {
            SCOPED_TRACE(testing::Message() << row.name << (reconnected ? ", reconnected" : ""));
            VaultTestbed bed;
            bed.write(VaultTestbed::backedUp());
            auto vault = bed.open();
            vault->setSyncAfterReconnect(false);
            CallGate gate;
            gate.close();

            // The hold is taken in the constructor, before complete is called, so a second held
            // operation is refused while it is being built.
            const VaultOperation operation(*vault, row.kind);
            auto running = VaultOperation::complete(operation, body(&gate, row.outcome));
            EXPECT_EQ(vault->isSyncing(), row.holds);
            // Must come before the gate opens, because the flag is read when the operation ends.
            vault->setSyncAfterReconnect(reconnected);
            gate.open();
            const auto failure = TaskRunner::finish(std::move(running));

            EXPECT_EQ(failure != nullptr, row.outcome != nullptr) << "the failure goes on";
            EXPECT_FALSE(vault->isSyncing());
            EXPECT_EQ(vault->lastSync().has_value(), row.datesTheSync);
            EXPECT_EQ(vault->syncError(), row.syncError);
            // A failed restore asks for a sync in both runs, a failed exchange only when the
            // network came back.
            EXPECT_EQ(
                askedForSync(*vault), reconnected ? row.syncsAfterReconnect : row.syncsAnyway);
            // An operation that holds the vault uses up the flag when it ends; one that does not
            // hold it leaves the flag set.
            EXPECT_EQ(vault->syncAfterReconnect(), reconnected && row.kind == Kind::unheld);
        }
    }
}

TEST(VaultOperation, ASecondHoldIsRefusedAndChangesNothing)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open();
    CallGate gate;
    gate.close();
    const VaultOperation first(*vault, Kind::exchange);
    auto running = VaultOperation::complete(first, body(&gate, nullptr));

    // The throw leaves no second object behind, and the first operation keeps its hold.
    EXPECT_EQ(vaultErrorOf([&] { const VaultOperation second(*vault, Kind::held); }),
        VaultError::Case::syncConflict);
    EXPECT_TRUE(vault->isSyncing());
    // An unheld operation may run beside a held one.
    const VaultOperation watching(*vault, Kind::unheld);
    EXPECT_NO_THROW(watching.check());

    gate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(running)), nullptr);
    EXPECT_FALSE(vault->isSyncing());
}

TEST(VaultOperation, TheCheckStopsAfterASignOutACancellationOrTheModelsEnd)
{
    VaultTestbed bed;
    bed.write(VaultTestbed::backedUp());
    auto vault = bed.open();
    CancellationSource source;
    const VaultOperation operation(*vault, Kind::unheld, source.token());
    EXPECT_NO_THROW(operation.check());
    source.cancel();
    EXPECT_THROW(operation.check(), OperationCancelled);

    // A new operation, since the first one is already cancelled; this one has no token, so here
    // the sign-out is what stops it.
    const VaultOperation signedIn(*vault, Kind::unheld);
    bed.identity.signOut();
    EXPECT_THROW(signedIn.check(), OperationCancelled);

    // A held operation whose model goes away ends without touching it.
    CallGate gate;
    gate.close();
    const VaultOperation held(*vault, Kind::exchange);
    auto running = VaultOperation::complete(held, body(&gate, nullptr));
    // The body is still waiting at the gate, so the end of the operation runs when the model is
    // gone. It must find that out and finish without a failure.
    vault.reset();
    EXPECT_THROW(held.check(), OperationCancelled);
    gate.open();
    EXPECT_EQ(TaskRunner::finish(std::move(running)), nullptr);
}

} // namespace
} // namespace tallykeep
