// The account's configuration as the Info dictionary gives it: when there is one at all, which
// sign-in providers it enables, and the keychain account of its saved session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <unistd.h>

#include "account/CloudAccountConfiguration.h"
#include "info/InfoDictionary.h"

namespace tallykeep {
namespace {

// The second is the first with its dot-separated labels in reverse order. The app has to register
// it as a URL scheme for Google sign-in to be enabled.
const char* const clientID = "1234-abc.apps.googleusercontent.com";
const char* const reversedClientID = "com.googleusercontent.apps.1234-abc";

// A complete configuration with Google enabled and Apple off, since "AppleSignInEnabled" is
// absent. The cases below each start from it.
nlohmann::json baseInfo()
{
    return { { "IdentityPlatformAPIKey", "key-1" },
        { "IdentityPlatformAuthOrigin", "https://auth.example.org" },
        { "CFBundleURLTypes",
            nlohmann::json::array(
                { { { "CFBundleURLSchemes", { "tallykeep", reversedClientID } } } }) },
        { "GoogleOAuthClientID", clientID } };
}

std::optional<CloudAccountConfiguration> configured(
    const std::function<void(nlohmann::json&)>& change)
{
    // Each call changes a fresh copy, so no case can affect the next.
    nlohmann::json info = baseInfo();
    change(info);
    return CloudAccountConfiguration::fromInfo(InfoDictionary(info));
}

TEST(CloudAccountConfiguration, NeedsAnAPIKeyAndAnHttpsOriginAsWritten)
{
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool configured;
    } cases[] = {
        { "complete", [](auto&) {}, true },
        { "no API key", [](auto& info) { info.erase("IdentityPlatformAPIKey"); }, false },
        { "empty API key", [](auto& info) { info["IdentityPlatformAPIKey"] = ""; }, false },
        { "API key not text", [](auto& info) { info["IdentityPlatformAPIKey"] = 7; }, false },
        { "no origin", [](auto& info) { info.erase("IdentityPlatformAuthOrigin"); }, false },
        { "http origin",
            [](auto& info) { info["IdentityPlatformAuthOrigin"] = "http://auth.example.org"; },
            false },
        { "upper-case scheme",
            [](auto& info) { info["IdentityPlatformAuthOrigin"] = "HTTPS://auth.example.org"; },
            false },
        { "no host", [](auto& info) { info["IdentityPlatformAuthOrigin"] = "https:///handler"; },
            false },
        { "not a URL",
            [](auto& info) { info["IdentityPlatformAuthOrigin"] = "https://auth example.org"; },
            false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(configured(testCase.change).has_value(), testCase.configured);
    }
    // The base dictionary names no endpoints or provider ids, so the last four values are the
    // defaults.
    const auto config = configured([](auto&) {});
    EXPECT_EQ(config->apiKey, "key-1");
    EXPECT_EQ(config->origin, "https://auth.example.org");
    EXPECT_EQ(config->signInEndpoint, "https://identitytoolkit.googleapis.com");
    EXPECT_EQ(config->tokenEndpoint, "https://securetoken.googleapis.com");
    EXPECT_EQ(config->googleProviderID, "google.com");
    EXPECT_EQ(config->appleProviderID, "apple.com");
}

TEST(CloudAccountConfiguration, ProvidersAreEnabledOnlyAsTheRulesSay)
{
    // Apple needs the exact text "YES"; a boolean true is not enough. Google needs a client id of
    // the accepted form and its reversed form among the registered schemes. Neither provider being
    // enabled still leaves a configuration.
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool apple;
        bool google;
    } cases[] = {
        { "Apple YES", [](auto& info) { info["AppleSignInEnabled"] = "YES"; }, true, true },
        { "Apple yes", [](auto& info) { info["AppleSignInEnabled"] = "yes"; }, false, true },
        { "Apple true", [](auto& info) { info["AppleSignInEnabled"] = true; }, false, true },
        { "client not registered",
            [](auto& info) { info["CFBundleURLTypes"][0]["CFBundleURLSchemes"] = { "tallykeep" }; },
            false, false },
        { "upper-case client",
            [](auto& info) {
                // Id and scheme change together and still match, so only the upper case can be
                // what turns Google off.
                info["GoogleOAuthClientID"] = "1234-ABC.apps.googleusercontent.com";
                info["CFBundleURLTypes"][0]["CFBundleURLSchemes"]
                    = { "com.googleusercontent.apps.1234-ABC" };
            },
            false, false },
        { "another domain",
            [](auto& info) {
                // Again the scheme is the id reversed, which leaves the domain as the only reason
                // for refusal.
                info["GoogleOAuthClientID"] = "1234-abc.example.org";
                info["CFBundleURLTypes"][0]["CFBundleURLSchemes"] = { "org.example.1234-abc" };
            },
            false, false },
        { "suffix alone",
            [](auto& info) { info["GoogleOAuthClientID"] = ".apps.googleusercontent.com"; }, false,
            false },
        { "schemes holding a number",
            [](auto& info) {
                // The right scheme is in the list; the number beside it makes Google unavailable
                // all the same.
                info["CFBundleURLTypes"][0]["CFBundleURLSchemes"] = { reversedClientID, 7 };
            },
            false, false },
        { "types holding a text",
            [](auto& info) { info["CFBundleURLTypes"].push_back("tallykeep"); }, false, false },
        { "schemes in a later type",
            [](auto& info) {
                // Schemes that are not a list at all are passed over and the next type still
                // counts, unlike a list with a wrong element or a type that is plain text, which
                // turn Google off.
                info["CFBundleURLTypes"] = nlohmann::json::array({ { { "CFBundleURLSchemes", 7 } },
                    { { "CFBundleURLSchemes", { reversedClientID } } } });
            },
            false, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto config = configured(testCase.change);
        // Fatal, because the lines after it dereference the configuration.
        ASSERT_TRUE(config);
        EXPECT_EQ(config->appleEnabled, testCase.apple);
        EXPECT_EQ(config->googleClientID.has_value(), testCase.google);
    }
    // The server client id is taken as written: this one lacks the ending that the client id must
    // have.
    const auto withServer = configured(
        [](auto& info) { info["GoogleOAuthServerClientID"] = "5678-server.apps.example"; });
    EXPECT_EQ(withServer->googleServerClientID, "5678-server.apps.example");
}

TEST(CloudAccountConfiguration, TheTestServiceReplacesThePlatformsAddresses)
{
    // Only the Google provider id is replaced here, so the Apple one must keep its default.
    const auto config = configured([](auto& info) {
        info["IdentityPlatformSignInEndpoint"] = "https://127.0.0.1:8443";
        info["IdentityPlatformTokenEndpoint"] = "https://127.0.0.1:8444";
        info["IdentityPlatformGoogleProviderID"] = "google.test";
    });
    EXPECT_EQ(config->signInEndpoint, "https://127.0.0.1:8443");
    EXPECT_EQ(config->tokenEndpoint, "https://127.0.0.1:8444");
    EXPECT_EQ(config->googleProviderID, "google.test");
    EXPECT_EQ(config->appleProviderID, "apple.com");
}

TEST(CloudAccountConfiguration, TheKeychainAccountIsSixtyCharactersPerOriginText)
{
    CloudAccountConfiguration config;
    std::set<std::string> accounts;
    // The origins differ only in a final slash, letter case or path. Each must give its own
    // account, so the text is hashed without being normalized first.
    for (const char* origin : { "https://auth.example.org", "https://auth.example.org/",
             "https://Auth.example.org", "https://auth.example.org/handler" }) {
        config.origin = origin;
        const std::string account = config.keychainAccount();
        // The prefix has 17 characters, and a 32-byte SHA-256 digest takes 43 in unpadded base64:
        // 17 + 43 = 60.
        EXPECT_EQ(account.size(), 60U);
        EXPECT_TRUE(account.starts_with("cloud-session-v1-"));
        // These three belong to standard base64; the URL-safe form uses "-" and "_" and here has
        // no padding.
        EXPECT_EQ(account.find_first_of("+/="), std::string::npos);
        accounts.insert(account);
    }
    EXPECT_EQ(accounts.size(), 4U);
    // The SHA-256 of "abc" in unpadded base64url.
    config.origin = "abc";
    // A fixed value pins prefix, hash and encoding together. If one of them changed, sessions
    // already saved would sit under accounts that are no longer looked up.
    EXPECT_EQ(
        config.keychainAccount(), "cloud-session-v1-ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

// Every origin would share the bare prefix as its account if a failed digest went unnoticed. The
// check runs in a fresh process whose OpenSSL configuration activates no provider but "null",
// which computes no digest.
TEST(CloudAccountConfiguration, AKeychainAccountWithoutItsDigestIsAnError)
{
    // In this style the child runs the test binary anew instead of continuing a fork, so it does
    // not inherit an OpenSSL that earlier tests have already initialized.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process id keeps test runs at the same time from sharing a file.
    const auto conf = std::filesystem::temp_directory_path()
        / ("tallykeep-no-digests-" + std::to_string(::getpid()) + ".cnf");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // OpenSSL reads it. The variable must be set before the child first uses OpenSSL, which reads
    // its configuration on initialization.
    std::ofstream(conf) << "openssl_conf = init\n[init]\nproviders = providers\n"
                           "[providers]\nnull = null\n[null]\nactivate = 1\n";
    ::setenv("OPENSSL_CONF", conf.c_str(), 1);
    EXPECT_EXIT(
        {
            CloudAccountConfiguration config;
            config.origin = "https://auth.example.org";
            try {
                // Reached only when no exception comes: the account is printed, so the failure
                // output shows it, and the child exits with 0 instead of the expected 3.
                std::fputs(config.keychainAccount().c_str(), stderr);
            } catch (const std::exception&) {
                // A status of its own tells the caught exception from a normal end and from a
                // crash. _Exit skips the exit handlers and static destructors.
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(3), "");
    ::unsetenv("OPENSSL_CONF");
    // The variable is unset and the file removed in the parent, so later tests in this process do
    // not meet a configuration without digests.
    std::filesystem::remove(conf);
}

} // namespace
} // namespace tallykeep
