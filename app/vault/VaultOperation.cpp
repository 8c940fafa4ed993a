// VaultOperation: the mark, the generation check and the end steps in one place, so that every
// operation that holds a vault releases it the same way.
#include "vault/VaultOperation.h"

#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"
#include "runtime/FailureMessage.h"
#include "runtime/OperationCancelled.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

VaultOperation::VaultOperation(AuthenticatorVault& vault, Kind kind, CancellationToken cancellation)
    : m_vault(&vault)
    , m_kind(kind)
    , m_generation(vault.m_identity->generation())
    , m_cancellation(std::move(cancellation))
{
    if (m_kind == Kind::unheld) {
        return;
    }
    if (vault.m_isSyncing) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    // No destructor undoes this mark: it is released by end(), which complete() runs.
    vault.setIsSyncing(true);
    vault.setSyncError(std::nullopt);
}

void VaultOperation::check() const
{
    // The null test comes first because the next one uses the vault. An operation begun at
    // generation 4 throws here once the identity source reports 5.
    if (!m_vault || m_vault->m_identity->generation() != m_generation
        || m_cancellation.isCancelled()) {
        throw OperationCancelled();
    }
}

AuthenticatorVault* VaultOperation::vault() const
{
    return m_vault.data();
}

QCoro::Task<void> VaultOperation::complete(VaultOperation operation, QCoro::Task<void> body)
{
    std::exception_ptr failure;
    try {
        co_await std::move(body);
    } catch (...) {
        // Kept instead of passed on at once, so that the end step runs after a failure too.
        failure = std::current_exception();
    }
    // Looked up only after the body, during which the model may have been destroyed; the failure
    // is still rethrown then.
    if (AuthenticatorVault* vault = operation.vault()) {
        operation.end(*vault, failure);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void VaultOperation::end(AuthenticatorVault& vault, std::exception_ptr failure) const
{
    switch (m_kind) {
    case Kind::exchange:
        if (!failure) {
            // A cancellation has no message, so syncError stays cleared, as the constructor left
            // it.
            vault.setLastSync(vault.currentTime());
        } else if (auto message = failureMessage(failure)) {
            vault.setSyncError(std::move(message));
        }
        vault.finishSync();
        return;
    case Kind::held:
        vault.finishSync();
        return;
    case Kind::restore:
        vault.setIsSyncing(false);
        // The sync asked for on the next line takes the place of the one due after reconnecting.
        vault.m_syncAfterReconnect = false;
        vault.scheduleSync();
        return;
    case Kind::unheld:
        return;
    }
}

} // namespace tallykeep
