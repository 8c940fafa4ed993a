// CloudAccountConfiguration: reading the Info dictionary, the client-id rule and the keychain
// account.
#include "account/CloudAccountConfiguration.h"

#include <algorithm>

#include "common/Base64.h"
#include "crypto/SHA256.h"
#include "info/InfoDictionary.h"
#include "transport/HTTPSEndpoint.h"

namespace tallykeep {
namespace {

// Non-empty text, or absent.
std::optional<std::string> nonEmptyText(const InfoDictionary& info, std::string_view key)
{
    auto text = info.text(key);
    // Treating empty text as missing means an empty override key leaves the default in place.
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return text;
}

// Turns "12-ab.apps.googleusercontent.com" into "com.googleusercontent.apps.12-ab".
std::string reversedClientID(std::string_view clientID)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // A missing dot is clamped to the text's size, which makes the last piece end there and the
    // next start pass the end. For "a.b" the pieces are 0 to 1 and 2 to 3, then start is 4 and the
    // loop stops. A trailing dot gives one more round with an empty piece, which is dropped.
    while (start <= clientID.size()) {
        const auto dot = std::min(clientID.find('.', start), clientID.size());
        if (dot > start) {
            pieces.push_back(clientID.substr(start, dot - start));
        }
        start = dot + 1;
    }
    std::string reversed;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        if (!reversed.empty()) {
            reversed += '.';
        }
        reversed += *piece;
    }
    return reversed;
}

} // namespace

std::optional<CloudAccountConfiguration> CloudAccountConfiguration::fromInfo(
    const InfoDictionary& info)
{
    const auto apiKey = nonEmptyText(info, InfoKey::identityPlatformAPIKey);
    const auto origin = nonEmptyText(info, InfoKey::identityPlatformAuthOrigin);
    if (!apiKey || !origin || !HTTPSEndpoint::parse(*origin)) {
        return std::nullopt;
    }
    CloudAccountConfiguration configuration;
    configuration.apiKey = *apiKey;
    configuration.origin = *origin;
    // Any other text, such as "yes" or "true", and a missing key leave Apple sign-in off.
    configuration.appleEnabled = info.text(InfoKey::appleSignInEnabled) == "YES";
    // A client id that fails the rule is dropped without an error; the configuration stays usable
    // and CloudSignIn::offersGoogle then returns false.
    configuration.googleClientID = registeredGoogleClient(
        nonEmptyText(info, InfoKey::googleOAuthClientID), urlSchemes(info));
    configuration.googleServerClientID = nonEmptyText(info, InfoKey::googleOAuthServerClientID);
    configuration.bundleIdentifier = nonEmptyText(info, InfoKey::bundleIdentifier);
    // Each pointer leads into the local configuration, so the table must be used up before the
    // return.
    const std::pair<std::string_view, std::string*> overrides[] = {
        { InfoKey::identityPlatformSignInEndpoint, &configuration.signInEndpoint },
        { InfoKey::identityPlatformTokenEndpoint, &configuration.tokenEndpoint },
        { InfoKey::identityPlatformGoogleProviderID, &configuration.googleProviderID },
        { InfoKey::identityPlatformAppleProviderID, &configuration.appleProviderID },
    };
    for (const auto& [key, field] : overrides) {
        if (auto value = nonEmptyText(info, key)) {
            *field = std::move(*value);
        }
    }
    return configuration;
}

std::optional<CloudAccountConfiguration> CloudAccountConfiguration::bundled()
{
    return fromInfo(InfoDictionary::bundled());
}

std::optional<std::string> CloudAccountConfiguration::registeredGoogleClient(
    const std::optional<std::string>& clientID, const std::vector<std::string>& urlSchemes)
{
    // The "<=" refuses the bare suffix, so the prefix below has at least one character.
    if (!clientID || clientID->size() <= googleClientIDSuffix.size()
        || !clientID->ends_with(googleClientIDSuffix)) {
        return std::nullopt;
    }
    const std::string_view prefix
        = std::string_view(*clientID).substr(0, clientID->size() - googleClientIDSuffix.size());
    // A dot is not allowed either, so the prefix is a single piece and the reversed form ends with
    // it.
    const bool plain = std::all_of(prefix.begin(), prefix.end(), [](char character) {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z')
            || character == '-';
    });
    // Google redirects an iOS client back through this scheme; without its registration the app
    // could not receive the answer.
    const std::string reversed = reversedClientID(*clientID);
    if (!plain || std::find(urlSchemes.begin(), urlSchemes.end(), reversed) == urlSchemes.end()) {
        return std::nullopt;
    }
    return clientID;
}

std::vector<std::string> CloudAccountConfiguration::urlSchemes(const InfoDictionary& info)
{
    // As a typed reading of the dictionary: a list holding anything but dictionaries is no list
    // at all, and a scheme list holding anything but texts contributes nothing.
    std::vector<std::string> schemes;
    const auto* types = info.value(InfoKey::urlTypes);
    if (types == nullptr || !types->is_array()
        || !std::all_of(
            types->begin(), types->end(), [](const auto& type) { return type.is_object(); })) {
        return schemes;
    }
    for (const auto& type : *types) {
        const auto found = type.find(InfoKey::urlSchemes);
        if (found == type.end() || !found->is_array()
            || !std::all_of(found->begin(), found->end(),
                [](const auto& scheme) { return scheme.is_string(); })) {
            // Only this entry is skipped: one with the schemes "a" followed by one with "b" and a
            // number yields just "a".
            continue;
        }
        for (const auto& scheme : *found) {
            schemes.push_back(scheme.template get<std::string>());
        }
    }
    return schemes;
}

// The length is 17 characters of prefix plus 43 for the 32-byte digest. The origin is hashed as
// written, so even an added trailing slash selects another item, and a session saved under the old
// text is no longer found.
std::string CloudAccountConfiguration::keychainAccount() const
{
    return std::string(keychainAccountPrefix) + Base64::encodeURL(SHA256::digest(viewOf(origin)));
}

} // namespace tallykeep
