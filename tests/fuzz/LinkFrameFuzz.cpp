// Feeds arbitrary bytes, as they would arrive on the single-instance socket, to the hand-off's
// frame reader. A complete frame holds a bounded UTF-8 link and is exactly the frame the writer
// makes of that link; every shorter piece of it is incomplete.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/UnicodeText.h"
#include "instance/LinkFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    using State = LinkFrame::Reading::State;
    const ByteView received(data, size);
    const auto reading = LinkFrame::read(received);
    if (reading.state != State::complete) {
        return 0;
    }
    check(reading.link.size() <= LinkFrame::maxLinkSize);
    check(UnicodeText::isValidUTF8(reading.link));
    const auto frame = LinkFrame::write(reading.link);
    check(frame && Bytes(received.begin(), received.end()) == *frame);
    check(LinkFrame::read(received.first(size - 1)).state == State::incomplete);
    return 0;
}
