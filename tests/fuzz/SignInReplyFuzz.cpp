// Feeds arbitrary bytes to the reader of the identity platform's sign-in reply and of the saved
// session. Whatever they accept must survive being written as JSON and read again unchanged, and
// the lifetime reader must accept only positive finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "account/CloudAccountRecords.h"
#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const auto text = FuzzSupport::textOf(data, size);
    if (const auto lifetime = cloudAccountLifetime(text)) {
        check(std::isfinite(*lifetime) && *lifetime > 0);
    }
    try {
        const auto saved = CloudAccountSavedSession::decode(text);
        const auto written = saved.encode();
        check(CloudAccountSavedSession::decode(written) == saved);
    } catch (const JsonDecodeError&) {
    }
    try {
        const auto reply = CloudAccountSignInResponse::decode(text, Json::defaultMaxSize);
        const auto written = Json::write(nlohmann::json { { "localId", reply.localId },
            { "idToken", reply.idToken },
            { "refreshToken", std::string(reply.refreshToken.begin(), reply.refreshToken.end()) },
            { "expiresIn", reply.expiresIn } });
        check(CloudAccountSignInResponse::decode(written, Json::defaultMaxSize) == reply);
    } catch (const JsonDecodeError&) {
    }
    return 0;
}
