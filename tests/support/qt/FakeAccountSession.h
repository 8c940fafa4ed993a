// FakeAccountSession: an in-memory cloud account for tests of the vault models and the library:
// signed in or out at will, with a sign-out that can be made to fail like a keychain that
// refuses to delete the saved session.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "account/AccountSession.h"

namespace tallykeep {

class FakeAccountSession : public AccountSession {
public:
    FakeAccountSession();

    bool hasSession() const override { return m_session.has_value(); }
    std::int64_t generation() const override { return m_generation; }
    QCoro::Task<CloudAccountSession> authorizedSession() override;
    void signOut() override;

    // Starts a session for the account id with a token valid for an hour; a new generation.
    void signIn(const std::string& uid = "account-1");
    // The next signOut throws this error and changes nothing.
    void failNextSignOut(std::exception_ptr error) { m_signOutFailure = std::move(error); }
    int signOutCalls() const noexcept { return m_signOutCalls; }

private:
    std::optional<CloudAccountSession> m_session;
    std::int64_t m_generation = 0;
    std::exception_ptr m_signOutFailure;
    int m_signOutCalls = 0;
};

} // namespace tallykeep
