// CloudAccountConfiguration: the identity-platform settings of the app's cloud account, read from
// the Info dictionary. Absent unless an API key and an https sign-in origin are configured; the
// account can then never sign in. The platform's own addresses and provider ids are fixed values
// given here, which Info keys replace only to point the app at a test service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallykeep {

class InfoDictionary;

struct CloudAccountConfiguration {
    static constexpr std::string_view defaultSignInEndpoint
        = "https://identitytoolkit.googleapis.com";
    static constexpr std::string_view defaultTokenEndpoint = "https://securetoken.googleapis.com";
    static constexpr std::string_view defaultGoogleProviderID = "google.com";
    static constexpr std::string_view defaultAppleProviderID = "apple.com";
    // The suffix Google gives every OAuth client id.
    static constexpr std::string_view googleClientIDSuffix = ".apps.googleusercontent.com";
    static constexpr std::string_view keychainAccountPrefix = "cloud-session-v1-";

    // "IdentityPlatformAPIKey": sent as the "key" query parameter of both platform requests.
    std::string apiKey;
    // "IdentityPlatformAuthOrigin" exactly as configured: sent as "requestUri" on sign-in and
    // hashed into the keychain account of the saved session.
    std::string origin;
    // "AppleSignInEnabled" is exactly "YES".
    bool appleEnabled = false;
    // "GoogleOAuthClientID", only when registeredGoogleClient keeps it.
    std::optional<std::string> googleClientID;
    std::optional<std::string> googleServerClientID;
    // The application's bundle identifier, sent as "X-Ios-Bundle-Identifier" when present.
    std::optional<std::string> bundleIdentifier;
    // The platform's base addresses (an https origin each) and provider ids.
    std::string signInEndpoint { defaultSignInEndpoint };
    std::string tokenEndpoint { defaultTokenEndpoint };
    std::string googleProviderID { defaultGoogleProviderID };
    std::string appleProviderID { defaultAppleProviderID };

    // The configuration, or absent without an API key or without an origin whose raw text has
    // the scheme "https" (case-sensitive) and a host. A value counts only when it is non-empty
    // text.
    static std::optional<CloudAccountConfiguration> fromInfo(const InfoDictionary& info);
    // fromInfo of the Info dictionary beside the executable.
    static std::optional<CloudAccountConfiguration> bundled();

    // The client id when it ends in Google's client-id suffix, the part before it is non-empty
    // lower-case ASCII letters, digits and "-", and its reversed form (pieces between "." in
    // reverse order, empty pieces dropped) is one of the application's URL schemes.
    static std::optional<std::string> registeredGoogleClient(
        const std::optional<std::string>& clientID, const std::vector<std::string>& urlSchemes);
    // "CFBundleURLSchemes" of every dictionary of "CFBundleURLTypes", in order.
    static std::vector<std::string> urlSchemes(const InfoDictionary& info);

    // "cloud-session-v1-" and the SHA-256 of the origin's text in unpadded base64url: always 60
    // characters, one keychain item per origin.
    std::string keychainAccount() const;

    bool operator==(const CloudAccountConfiguration&) const = default;
};

} // namespace tallykeep
