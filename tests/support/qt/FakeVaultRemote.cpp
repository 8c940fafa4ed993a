// FakeVaultRemote: compare-and-save over one optional snapshot.
#include "FakeVaultRemote.h"

namespace tallykeep {

// Answers fetches and saves from one optional snapshot in memory. Both record the call first, then
// wait at their gate, and only then look at the scripted error and the snapshot, so a test can see
// a held call and still change its outcome before letting it go.
QCoro::Task<std::optional<std::string>> FakeVaultRemote::providerAccountID()
{
    ++m_providerRequests;
    if (providerError) {
        throw *providerError;
    }
    // QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a copy.
    co_return std::optional<std::string>(m_provider);
}

QCoro::Task<std::optional<VaultSnapshot>> FakeVaultRemote::fetch(
    std::string token, VaultRemoteAccess access)
{
    m_fetches.push_back({ std::move(token), std::move(access) });
    co_await fetchGate.pass();
    if (fetchError) {
        throw *fetchError;
    }
    co_return std::optional<VaultSnapshot>(snapshot);
}

QCoro::Task<std::uint64_t> FakeVaultRemote::save(
    Bytes ciphertext, std::uint64_t expected, std::string token, VaultRemoteAccess access)
{
    m_saves.push_back({ std::move(token), std::move(access) });
    co_await saveGate.pass();
    if (saveError) {
        throw *saveError;
    }
    if (beforeSave) {
        beforeSave();
    }
    // Read after beforeSave, so a snapshot stored by the hook is the one compared. No snapshot
    // counts as revision 0: a first save must expect 0 and stores 1. With 4 stored, expecting 4
    // stores 5 and expecting 3 conflicts.
    const std::uint64_t current = snapshot ? snapshot->revision : 0;
    if (current != expected) {
        throw VaultError(VaultError::Case::syncConflict);
    }
    snapshot = VaultSnapshot { expected + 1, std::move(ciphertext) };
    co_return expected + 1;
}

} // namespace tallykeep
