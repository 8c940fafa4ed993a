// AccountFixture: a CloudAccount over scripted platform replies, an in-memory keychain and a
// clock the test moves, with the replies the platform gives for a good sign-in and refresh.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "FakeClock.h"
#include "FakeHTTPSTransport.h"
#include "TaskRunner.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"

namespace tallykeep {

class AccountFixture : public ::testing::Test {
protected:
    static CloudAccountConfiguration configuration();
    static std::string signInReply(const std::string& uid = "uid-1",
        const std::string& refreshToken = "refresh-1", const std::string& expiresIn = "3600");
    static std::string refreshReply(const std::string& uid = "uid-1",
        const std::string& refreshToken = "refresh-1", const std::string& expiresIn = "3600");
    static std::string errorReply(const std::string& message);

    std::unique_ptr<CloudAccount> makeAccount(
        std::optional<CloudAccountConfiguration> config = configuration());
    // The account's saved session, as the keychain holds it.
    std::optional<CloudAccountSavedSession> saved() const;
    void save(const std::string& uid, const std::string& refreshToken);

    // Signs in with a Google token answered by signInReply(uid, refreshToken).
    void signIn(CloudAccount& account, const std::string& uid = "uid-1",
        const std::string& refreshToken = "refresh-1");

    // A started authorizedSession whose result lands in session (or its failure in failure).
    struct Waiter {
        std::optional<CloudAccountSession> session;
        std::exception_ptr failure;
        bool done = false;
    };
    static QCoro::Task<void> wait(QCoro::Task<CloudAccountSession> task, Waiter& waiter);

    VaultFixtures::FakeKeychain keychain;
    FakeClock clock;
    std::shared_ptr<FakeHTTPSTransport> transport = std::make_shared<FakeHTTPSTransport>();
};

} // namespace tallykeep
