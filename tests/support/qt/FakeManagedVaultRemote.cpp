// FakeManagedVaultRemote: every call refuses.
#include "FakeManagedVaultRemote.h"

#include "errors/VaultError.h"

namespace tallykeep {
namespace {

// Refuses each managed-vault operation with the same syncUnavailable error, through two private
// coroutines: unavailable for calls that give a value, unavailableCall for calls that give none.
// The remote methods are plain functions that hand back the coroutine's task, so they use none of
// their arguments and keep nothing between calls. The error is thrown inside the coroutine body,
// so the task holds it and the caller meets it at co_await, not at the call.
template <class T> QCoro::Task<T> unavailable()
{
    throw VaultError(VaultError::Case::syncUnavailable);
    // Not reached, but a co_return in the body is what makes this a coroutine. Without it the
    // throw would leave the function at the call, before there is a task to await.
    co_return T {};
}

QCoro::Task<void> unavailableCall()
{
    throw VaultError(VaultError::Case::syncUnavailable);
    // Keeps this a coroutine too, so that a call without a value fails in the same way.
    co_return;
}

} // namespace

QCoro::Task<void> FakeManagedVaultRemote::create(ManagedVaultCreate, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<ManagedVaultRevision> FakeManagedVaultRemote::fetch(ManagedVaultRequest)
{
    return unavailable<ManagedVaultRevision>();
}
QCoro::Task<void> FakeManagedVaultRemote::write(Bytes, ManagedVaultRevision, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<ManagedVaultRevision> FakeManagedVaultRemote::recover(std::string, ManagedVaultRequest)
{
    return unavailable<ManagedVaultRevision>();
}

QCoro::Task<void> FakeManagedVaultAccessRemote::create(ManagedVaultCreate, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<ManagedVaultRevision> FakeManagedVaultAccessRemote::fetch(ManagedVaultRequest)
{
    return unavailable<ManagedVaultRevision>();
}
QCoro::Task<void> FakeManagedVaultAccessRemote::write(
    Bytes, ManagedVaultRevision, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<ManagedVaultRevision> FakeManagedVaultAccessRemote::recover(
    std::string, ManagedVaultRequest)
{
    return unavailable<ManagedVaultRevision>();
}
QCoro::Task<ManagedVaultMembership> FakeManagedVaultAccessRemote::access(ManagedVaultRequest)
{
    return unavailable<ManagedVaultMembership>();
}
QCoro::Task<void> FakeManagedVaultAccessRemote::claim(std::string, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<void> FakeManagedVaultAccessRemote::invite(
    std::string, std::string, ManagedInvitationRole, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<void> FakeManagedVaultAccessRemote::approve(
    std::string, std::string, Bytes, std::uint64_t, Bytes, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<void> FakeManagedVaultAccessRemote::cancelInvite(std::string, ManagedVaultRequest)
{
    return unavailableCall();
}
QCoro::Task<void> FakeManagedVaultAccessRemote::revoke(ManagedVaultRotation, ManagedVaultRequest)
{
    return unavailableCall();
}

} // namespace tallykeep
