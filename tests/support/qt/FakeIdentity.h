// FakeIdentity: a cloud account for vault-model tests: signed in as "account-a" by default, its
// generation bumped by signIn and signOut, its session request optionally held at a gate.
#pragma once

#include <optional>
#include <string>

#include "CallGate.h"
#include "account/VaultIdentitySource.h"
#include "errors/VaultError.h"

namespace tallykeep {

class FakeIdentity : public VaultIdentitySource {
public:
    bool hasSession() const override { return m_session.has_value(); }
    std::int64_t generation() const override { return m_generation; }
    QCoro::Task<CloudAccountSession> authorizedSession() override;

    void signIn(std::string uid);
    void signOut();

    // From now on authorizedSession fails with this error.
    void failWith(VaultError error) { m_failure = std::move(error); }
    CallGate& gate() noexcept { return m_gate; }
    int sessionRequests() const noexcept { return m_sessionRequests; }

private:
    std::optional<CloudAccountSession> m_session
        = CloudAccountSession { "account-a", "id-token-account-a", {}, {} };
    std::int64_t m_generation = 1;
    std::optional<VaultError> m_failure;
    CallGate m_gate;
    int m_sessionRequests = 0;
};

} // namespace tallykeep
