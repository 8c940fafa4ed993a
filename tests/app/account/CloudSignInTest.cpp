// The sign-in actions in front of the account: which providers are offered, and how Apple's
// nonce travels (its digest to the provider, its raw text with the token to the platform).
#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "AccountFixture.h"
#include "VaultErrorCase.h"
#include "account/AppleSignInProvider.h"
#include "account/CloudSignIn.h"
#include "account/GoogleSignInClient.h"
#include "transport/HTTPSEndpoint.h"

namespace tallykeep {
namespace {

// Joins a sign-in provider to the account and checks both ends of the path. The two fakes answer
// at once with a token and record what they were asked; CloudSignIn passes that token to the
// account, which posts it over the fake transport. Tests compare the recorded provider calls with
// the body of the posted request. Either provider pointer may be null, which stands for a platform
// without that provider.
class FakeGoogle : public GoogleSignInClient {
public:
    QCoro::Task<Token> idToken(
        std::string clientID, std::optional<std::string> serverClientID, CancellationToken) override
    {
        requests.emplace_back(std::move(clientID), std::move(serverClientID));
        co_return Token { token, nullptr };
    }

    // Open to change, so that a test can make the provider return an empty token.
    std::string token = "google-id-token";
    // One entry for each call, in order: the client ID, then the server client ID.
    std::vector<std::pair<std::string, std::optional<std::string>>> requests;
};

// Records the nonce exactly as the provider would receive it, so a test can tell whether the
// digest or the raw text was passed.
class FakeApple : public AppleSignInProvider {
public:
    QCoro::Task<std::string> identityToken(std::string hashedNonce, CancellationToken) override
    {
        nonces.push_back(std::move(hashedNonce));
        co_return std::string("apple-identity-token");
    }

    std::vector<std::string> nonces;
};

class CloudSignInTest : public AccountFixture { };

TEST_F(CloudSignInTest, AProviderIsOfferedOnlyWhenConfiguredAndPresent)
{
    // The settings are changed before the account is built from them, since the offers depend on
    // the account's configuration.
    auto config = configuration();
    config.googleClientID = "1234-abc.apps.googleusercontent.com";
    config.appleEnabled = true;
    auto account = makeAccount(config);
    FakeGoogle google;
    FakeApple apple;
    EXPECT_TRUE(CloudSignIn(*account, &google, &apple).offersGoogle());
    EXPECT_TRUE(CloudSignIn(*account, &google, &apple).offersApple());
    // Linux has no Sign in with Apple: without a provider it is never offered.
    const CloudSignIn linux(*account, &google, nullptr);
    EXPECT_FALSE(linux.offersApple());
    // Starting the sign-in without an offer must fail by itself, so correctness does not rest on a
    // hidden button.
    EXPECT_EQ(vaultErrorCase(
                  TaskRunner::finish(CloudSignIn(*account, &google, nullptr).signInWithApple())),
        VaultError::Case::signInUnavailable);

    // Both providers are present here, but the base configuration has no Google client ID and does
    // not enable Apple, so presence alone is not enough.
    auto plain = makeAccount(configuration());
    EXPECT_FALSE(CloudSignIn(*plain, &google, &apple).offersGoogle());
    EXPECT_FALSE(CloudSignIn(*plain, &google, &apple).offersApple());
    auto unconfigured = makeAccount(std::nullopt);
    EXPECT_FALSE(CloudSignIn(*unconfigured, &google, &apple).offersGoogle());
}

TEST_F(CloudSignInTest, GoogleHandsItsTokenToTheAccountWithoutANonce)
{
    auto config = configuration();
    config.googleClientID = "1234-abc.apps.googleusercontent.com";
    config.googleServerClientID = "5678-server.apps.googleusercontent.com";
    auto account = makeAccount(config);
    FakeGoogle google;
    transport->reply(200, signInReply());
    ASSERT_FALSE(TaskRunner::finish(CloudSignIn(*account, &google, nullptr).signInWithGoogle()));
    ASSERT_EQ(google.requests.size(), 1U);
    // The two IDs differ, so passing them in the wrong order would fail here.
    EXPECT_EQ(google.requests.front().first, *config.googleClientID);
    EXPECT_EQ(google.requests.front().second, config.googleServerClientID);
    EXPECT_EQ(nlohmann::json::parse(textOf(transport->requests().front().body))["postBody"],
        "providerId=google.com&id_token=google-id-token");
    EXPECT_TRUE(account->hasSession());

    // The account reports an empty token as signInUnavailable. The signInFailed expected here
    // therefore has to be decided before the token reaches it.
    google.token.clear();
    EXPECT_EQ(vaultErrorCase(
                  TaskRunner::finish(CloudSignIn(*account, &google, nullptr).signInWithGoogle())),
        VaultError::Case::signInFailed);
}

TEST_F(CloudSignInTest, AppleGetsTheDigestAndThePlatformTheRawNonce)
{
    auto config = configuration();
    config.appleEnabled = true;
    auto account = makeAccount(config);
    FakeApple apple;
    transport->reply(200, signInReply());
    ASSERT_FALSE(TaskRunner::finish(CloudSignIn(*account, nullptr, &apple).signInWithApple()));
    ASSERT_EQ(apple.nonces.size(), 1U);
    const std::string postBody
        = nlohmann::json::parse(textOf(transport->requests().front().body))["postBody"];
    // The nonce is the last field of the form, so whatever follows this prefix is its escaped
    // value.
    const std::string prefix = "providerId=apple.com&id_token=apple-identity-token&nonce=";
    ASSERT_TRUE(postBody.starts_with(prefix));
    const std::string rawEncoded = postBody.substr(prefix.size());
    // The escapes must be undone before hashing. The final "=" of the 44 characters travels as
    // %3D, and a digest of the escaped text would not match the one Apple was given.
    const QByteArray raw = QByteArray::fromPercentEncoding(QByteArray::fromStdString(rawEncoded));
    EXPECT_EQ(raw.size(), 44);
    // Qt's own SHA-256 and hex: an oracle independent of the digest and the hex writer checked.
    EXPECT_EQ(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex().toStdString(),
        apple.nonces.front());
}

} // namespace
} // namespace tallykeep
