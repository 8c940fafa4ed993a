// Feeds arbitrary text to the reader of share request codes and ticket codes. It must refuse with
// VaultError only, and a code it accepts must be exactly the code of what it read, trimmed.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "cloudkit/CloudKitShareCode.h"
#include "cloudkit/CloudKitShareRequest.h"
#include "cloudkit/CloudKitShareTicket.h"
#include "common/UnicodeText.h"
#include "errors/VaultError.h"

using namespace tallykeep;

namespace {

template <class Record> void readAs(std::string_view text, std::string_view prefix)
{
    Record record;
    try {
        record = CloudKitShareCode::decode<Record>(text, prefix);
    } catch (const VaultError&) {
        return;
    }
    const std::string code = CloudKitShareCode::encode(record, prefix);
    FuzzSupport::check(code == UnicodeText::trimWhitespaceAndNewlines(text));
    FuzzSupport::check(code.size() <= CloudKitShareCode::maximumSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    readAs<CloudKitShareRequest>(text, CloudKitShareCode::shareRequestPrefix);
    readAs<CloudKitShareTicket>(text, CloudKitShareCode::ticketPrefix);
    return 0;
}
