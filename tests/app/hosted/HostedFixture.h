// HostedFixture: the real account and snapshot clients against the real test service over
// loopback TLS, with an in-memory keychain: what the account and the vault models use in the app,
// short of the keyring.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "TaskRunner.h"
#include "TestService.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "remote/VaultAPI.h"
#include "transport/NetworkTransport.h"

namespace tallykeep {

class HostedFixture : public ::testing::Test {
protected:
    // An account over the keychain, as at a launch.
    std::unique_ptr<CloudAccount> launch();
    // Signs the account in as the Google subject.
    void signIn(CloudAccount& account, const std::string& subject = "alice");
    std::shared_ptr<VaultAPI> snapshotClient(const std::string& path = "");

    static QCoro::Task<void> sessionInto(
        QCoro::Task<CloudAccountSession> task, std::optional<CloudAccountSession>& session);
    // The session, or the failure of getting it.
    std::exception_ptr authorize(
        CloudAccount& account, std::optional<CloudAccountSession>& session);

    TestService service;
    VaultFixtures::FakeKeychain keychain;
    std::shared_ptr<NetworkTransport> transport = service.transport();
};

} // namespace tallykeep
