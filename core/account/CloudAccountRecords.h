// The records of the app's cloud account: the saved session kept in the keychain and the three
// replies of the identity platform, with their JSON readers. They hold no Qt, so that every
// reply decoder can be fuzzed in the core build. A reader throws JsonDecodeError (fixed message,
// never quoting the reply) for text that is not JSON of the record's shape: every listed key
// present with a string value ("error" with an object), other keys ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

// The keychain item of a signed-in account: enough to refresh the ID token at the next launch.
struct CloudAccountSavedSession {
    std::string uid;
    SecureString refreshToken;

    static CloudAccountSavedSession decode(std::string_view text);
    // {"refreshToken": ..., "uid": ...}.
    SecureString encode() const;

    bool operator==(const CloudAccountSavedSession&) const = default;
};

// The body of a successful sign-in: "localId", "idToken", "refreshToken", "expiresIn".
struct CloudAccountSignInResponse {
    std::string localId;
    std::string idToken;
    SecureString refreshToken;
    // Seconds, as text.
    std::string expiresIn;

    static CloudAccountSignInResponse decode(std::string_view text, std::size_t maxSize);

    bool operator==(const CloudAccountSignInResponse&) const = default;
};

// The body of a successful token refresh, whose keys are snake_case on the wire: "user_id",
// "id_token", "refresh_token", "expires_in".
struct CloudAccountRefreshResponse {
    std::string userId;
    std::string idToken;
    SecureString refreshToken;
    std::string expiresIn;

    static CloudAccountRefreshResponse decode(std::string_view text, std::size_t maxSize);

    bool operator==(const CloudAccountRefreshResponse&) const = default;
};

// The body of a refused token refresh: {"error": {"message": ...}}.
struct CloudAccountServerError {
    struct Detail {
        std::string message;

        bool operator==(const Detail&) const = default;
    };

    Detail error;

    static CloudAccountServerError decode(std::string_view text, std::size_t maxSize);

    bool operator==(const CloudAccountServerError&) const = default;
};

// A lifetime in seconds as the platform writes it ("3600", "3599.5"): a decimal number, finite
// and greater than zero; anything else (a word, "inf", zero, a sign, white space) is absent.
std::optional<double> cloudAccountLifetime(std::string_view text);

} // namespace tallykeep
