// HostedFixture: building the clients against the service.
#include "HostedFixture.h"

namespace tallykeep {

// Gives each test accounts and snapshot clients that share one transport and one keychain, and
// turns a request for a session into either a stored session or a returned exception.
std::unique_ptr<CloudAccount> HostedFixture::launch()
{
    return std::make_unique<CloudAccount>(
        service.accountConfiguration(), keychain.keychain, transport);
}

void HostedFixture::signIn(CloudAccount& account, const std::string& subject)
{
    ASSERT_FALSE(TaskRunner::finish(
        account.signIn(CloudAccount::Provider::google, service.identityToken("google", subject))));
}

std::shared_ptr<VaultAPI> HostedFixture::snapshotClient(const std::string& path)
{
    // The path is appended as it is, so it must bring its own leading slash.
    return std::make_shared<VaultAPI>(*HTTPSEndpoint::parse(service.origin() + path), transport);
}

QCoro::Task<void> HostedFixture::sessionInto(
    QCoro::Task<CloudAccountSession> task, std::optional<CloudAccountSession>& session)
{
    // A throw leaves the earlier session in place.
    session = co_await std::move(task);
}

std::exception_ptr HostedFixture::authorize(
    CloudAccount& account, std::optional<CloudAccountSession>& session)
{
    return TaskRunner::finish(sessionInto(account.authorizedSession(), session));
}

} // namespace tallykeep
