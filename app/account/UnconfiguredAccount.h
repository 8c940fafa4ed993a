// UnconfiguredAccount: the cloud account of a build that has no identity platform to sign in
// with. It never holds a session, so every vault stays on this computer; signing out has
// nothing to delete and always succeeds.
#pragma once

#include "account/AccountSession.h"

namespace tallykeep {

class UnconfiguredAccount final : public AccountSession {
public:
    bool hasSession() const override { return false; }
    std::int64_t generation() const override { return m_generation; }
    // Throws VaultError.signInUnavailable.
    QCoro::Task<CloudAccountSession> authorizedSession() override;
    void signOut() override;

private:
    std::int64_t m_generation = 0;
};

} // namespace tallykeep
