// Feeds arbitrary bytes to the reader of the identity platform's error reply; whatever it accepts
// must survive being written as JSON and read again unchanged.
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
    try {
        const auto reply = CloudAccountServerError::decode(text, Json::defaultMaxSize);
        const auto written
            = Json::write(nlohmann::json { { "error", { { "message", reply.error.message } } } });
        check(CloudAccountServerError::decode(written, Json::defaultMaxSize) == reply);
    } catch (const JsonDecodeError&) {
    }
    return 0;
}
