// VaultOperation: the bracket every long operation of a vault goes through. It carries what the
// operation checks after each suspension (that its model still exists, that the account
// generation it started with is current, that its task was not cancelled) and, for the
// operations that hold the vault, the syncing mark: set before the first suspension, released
// with the operation's end step however the operation ends, and never touched again once the
// model is gone.
#pragma once

#include <QPointer>
#include <cstdint>

#include <qcoro/qcorotask.h>

#include "runtime/CancellationToken.h"

namespace tallykeep {

class AuthenticatorVault;

class VaultOperation {
public:
    // What the operation does to the vault's state around its body.
    enum class Kind {
        // Holds the vault (isSyncing, syncError cleared). At the end: lastSync on success, the
        // message of any failure but a cancellation in syncError, then finishSync. A sync,
        // enabling a backup.
        exchange,
        // Holds the vault and ends with finishSync alone: the body sets lastSync itself and the
        // caller shows failures. Checking a managed-vault invitation, accepting an iCloud share.
        held,
        // Holds the vault. At the end a sync due after reconnecting is dropped and one sync is
        // asked for whatever happened; the body sets lastSync, the caller shows failures.
        // Restoring a backup from its recovery seed or a managed vault from its recovery key,
        // and revoking a managed-vault member, whose new key the next sync confirms.
        restore,
        // Leaves the mark alone and only checks the generation: the owner's access operations
        // and the iCloud sharing operations.
        unheld,
    };

    // Begins an operation on the vault; one of a holding kind marks the vault syncing and
    // clears its syncError before it returns. Callers refuse a syncing vault with their own
    // checks first; a hold that finds the vault held anyway throws VaultError.syncConflict and
    // changes nothing.
    VaultOperation(AuthenticatorVault& vault, Kind kind, CancellationToken cancellation = {});

    // The generation check, after every suspension: throws OperationCancelled when the model is
    // gone, the account generation changed or the task was cancelled. After it returns, the
    // model may be used again.
    void check() const;

    // Null once the model is gone.
    AuthenticatorVault* vault() const;
    Kind kind() const noexcept { return m_kind; }
    std::int64_t generation() const noexcept { return m_generation; }
    const CancellationToken& cancellation() const noexcept { return m_cancellation; }

    // Awaits the operation's body, runs the end step of its kind while the model exists, and
    // throws the body's failure on. Call it once per operation, with a body started after the
    // operation began.
    static QCoro::Task<void> complete(VaultOperation operation, QCoro::Task<void> body);

private:
    void end(AuthenticatorVault& vault, std::exception_ptr failure) const;

    QPointer<AuthenticatorVault> m_vault;
    Kind m_kind;
    std::int64_t m_generation = 0;
    CancellationToken m_cancellation;
};

} // namespace tallykeep
