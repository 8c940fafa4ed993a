// CloudAccountSession: the signed-in session of the app's cloud account. The vault engine reads
// the account id and the ID token; the refresh token is kept in wiped storage.
#pragma once

#include <chrono>
#include <string>

#include "common/Bytes.h"

namespace tallykeep {

struct CloudAccountSession {
    // The identity platform's user id: the account id everywhere in the program.
    std::string uid;
    // Empty in a session restored from the keychain until the first refresh.
    std::string idToken;
    SecureString refreshToken;
    // When idToken stops being valid; the distant past in a restored session.
    std::chrono::system_clock::time_point expiresAt;

    bool operator==(const CloudAccountSession&) const = default;
};

} // namespace tallykeep
