// Feeds arbitrary text to the UUID reader. A UUID it accepts is written back upper case, and that
// text must read as the same UUID and differ from the input only in letter case.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "common/Uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const auto text = FuzzSupport::textOf(data, size);
    const auto uuid = Uuid::parse(text);
    if (!uuid) {
        return 0;
    }
    const std::string written = uuid->text();
    check(Uuid::parse(written) == uuid);
    check(std::equal(written.begin(), written.end(), text.begin(), text.end(),
        [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }));
    return 0;
}
