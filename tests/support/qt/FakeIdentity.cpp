// FakeIdentity: the session as a plain value.
#include "FakeIdentity.h"

namespace tallykeep {

QCoro::Task<CloudAccountSession> FakeIdentity::authorizedSession()
{
    ++m_sessionRequests;
    co_await m_gate.pass();
    if (m_failure) {
        throw *m_failure;
    }
    if (!m_session) {
        throw VaultError(VaultError::Case::signInRequired);
    }
    // QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a copy.
    co_return CloudAccountSession(*m_session);
}

void FakeIdentity::signIn(std::string uid)
{
    ++m_generation;
    m_session = CloudAccountSession { uid, "id-token-" + uid, {}, {} };
}

void FakeIdentity::signOut()
{
    ++m_generation;
    m_session.reset();
}

} // namespace tallykeep
