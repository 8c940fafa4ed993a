// FakeAccountSession: see the header.
#include "FakeAccountSession.h"

#include <chrono>
#include <utility>

#include "errors/VaultError.h"

namespace tallykeep {

// Keeps at most one session in memory beside a generation number that rises on each sign-in and
// each successful sign-out, so signing in again with the same uid still shows as a change.
FakeAccountSession::FakeAccountSession() = default;

QCoro::Task<CloudAccountSession> FakeAccountSession::authorizedSession()
{
    if (!m_session) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    // A copy: QCoro 0.8 moves from an lvalue that is co_returned.
    co_return CloudAccountSession(*m_session);
}

void FakeAccountSession::signOut()
{
    ++m_signOutCalls;
    if (m_signOutFailure) {
        // Taken out before the throw, so a second signOut goes through; the failed call is
        // counted, but session and generation stay as they were.
        std::exception_ptr failure = std::exchange(m_signOutFailure, nullptr);
        std::rethrow_exception(failure);
    }
    ++m_generation;
    m_session.reset();
}

void FakeAccountSession::signIn(const std::string& uid)
{
    ++m_generation;
    m_session = CloudAccountSession { uid, "id-token-" + uid, SecureString("refresh-token"),
        std::chrono::system_clock::now() + std::chrono::hours(1) };
}

} // namespace tallykeep
