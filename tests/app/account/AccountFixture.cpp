// AccountFixture: the replies and the keychain item as the platform and the account write them.
#include "AccountFixture.h"

#include <nlohmann/json.hpp>

namespace tallykeep {

// saved() and save() take their keychain account from this configuration, so they do not see the
// session of an account made with another origin.
CloudAccountConfiguration AccountFixture::configuration()
{
    CloudAccountConfiguration config;
    config.apiKey = "api key/1";
    config.origin = "https://auth.example.org/handler";
    config.bundleIdentifier = "io.example.tests";
    return config;
}

std::string AccountFixture::signInReply(
    const std::string& uid, const std::string& refreshToken, const std::string& expiresIn)
{
    // The ID token is derived from the refresh token ("refresh-1" gives "id-refresh-1"), so a test
    // can tell which reply a token came from. The lifetime is text, not a number.
    return nlohmann::json {
        { "localId", uid }, { "idToken", "id-" + refreshToken }, { "refreshToken", refreshToken },
        { "expiresIn", expiresIn }
    }.dump();
}

std::string AccountFixture::refreshReply(
    const std::string& uid, const std::string& refreshToken, const std::string& expiresIn)
{
    // The same values as in signInReply, but the refresh reply spells its keys with underscores.
    return nlohmann::json {
        { "user_id", uid }, { "id_token", "id-" + refreshToken }, { "refresh_token", refreshToken },
        { "expires_in", expiresIn }
    }.dump();
}

std::string AccountFixture::errorReply(const std::string& message)
{
    // The code inside the body is fixed; the HTTP status is given separately when the reply is
    // queued.
    return nlohmann::json { { "error", { { "code", 400 }, { "message", message } } } }.dump();
}

std::unique_ptr<CloudAccount> AccountFixture::makeAccount(
    std::optional<CloudAccountConfiguration> config)
{
    // The clock is passed by address, so the account must not outlive the fixture. Accounts made
    // in one test share its keychain and transport.
    return std::make_unique<CloudAccount>(std::move(config), keychain.keychain, transport, &clock);
}

std::optional<CloudAccountSavedSession> AccountFixture::saved() const
{
    const auto item = keychain.item(configuration().keychainAccount());
    if (!item) {
        return std::nullopt;
    }
    return CloudAccountSavedSession::decode(textOf(*item));
}

void AccountFixture::save(const std::string& uid, const std::string& refreshToken)
{
    // Written straight into the keychain, without an account or a request, in the encoding that
    // saved() decodes.
    const auto text = CloudAccountSavedSession { uid, SecureString(refreshToken) }.encode();
    keychain.items.put(
        VaultFixtures::FakeKeychain::service, configuration().keychainAccount(), viewOf(text));
}

void AccountFixture::signIn(
    CloudAccount& account, const std::string& uid, const std::string& refreshToken)
{
    // Queued first, because finish runs the sign-in that consumes it. A failed assertion only
    // leaves this helper; the calling test goes on.
    transport->reply(200, signInReply(uid, refreshToken));
    ASSERT_FALSE(
        TaskRunner::finish(account.signIn(CloudAccount::Provider::google, "google-token")));
}

// The waiter is held by reference across the suspension, so it must outlive the task. done is set
// on success and failure alike, which tells an ended wait from a pending one.
QCoro::Task<void> AccountFixture::wait(QCoro::Task<CloudAccountSession> task, Waiter& waiter)
{
    try {
        waiter.session = co_await std::move(task);
    } catch (...) {
        waiter.failure = std::current_exception();
    }
    waiter.done = true;
}

} // namespace tallykeep
