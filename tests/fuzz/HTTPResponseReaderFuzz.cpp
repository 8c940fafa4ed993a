// Feeds arbitrary bytes to the transport's reader of HTTP responses, whole and split at a point
// the input chooses. However the bytes arrive, the reader must come to the same state, status and
// body, and never keep more body than its limit.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "hosted/HTTPResponseReader.h"

namespace {

struct Result {
    tallykeep::HTTPResponseReader::State state;
    int status;
    tallykeep::Bytes body;

    bool operator==(const Result&) const = default;
};

constexpr std::size_t limit = 4096;

Result read(tallykeep::ByteView first, tallykeep::ByteView second, bool bodyless)
{
    tallykeep::HTTPResponseReader reader(limit, bodyless);
    reader.read(first);
    reader.read(second);
    reader.finish();
    return { reader.state(), reader.status(), reader.takeBody() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    if (size == 0) {
        return 0;
    }
    // The first byte chooses where the rest is split and whether the request was HEAD.
    const bool bodyless = (data[0] & 1) != 0;
    const ByteView input(data + 1, size - 1);
    const std::size_t split = input.empty() ? 0 : (data[0] >> 1) % (input.size() + 1);
    const Result whole = read(input, {}, bodyless);
    check(whole == read(input.first(split), input.subspan(split), bodyless));
    check(whole.body.size() <= limit);
    check(whole.state != HTTPResponseReader::State::complete
        || (whole.status >= 200 && whole.status <= 599));
    check(whole.state == HTTPResponseReader::State::complete || whole.body.empty()
        || whole.state == HTTPResponseReader::State::reading);
    return 0;
}
