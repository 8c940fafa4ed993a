// Feeds arbitrary text to the reader of device request codes and, with a fixed request and
// device, to the opener of approval codes. Both must refuse with VaultError only; an accepted
// request is valid and its code is the trimmed input.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "cloudkit/CloudKitDeviceApproval.h"
#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitShareCode.h"
#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    try {
        const auto request = CloudKitDeviceRequest::parse(text);
        request.validate();
        const auto code
            = CloudKitShareCode::encode(request, CloudKitShareCode::deviceRequestPrefix);
        FuzzSupport::check(code == UnicodeText::trimWhitespaceAndNewlines(text));
        FuzzSupport::check(code.size() <= CloudKitDeviceRequest::maximumCodeSize);
    } catch (const VaultError&) {
    }

    static const ManagedDevice device { Bytes(32, 7), Bytes(32, 8) };
    static const CloudKitDeviceRequest request { 1700000000, Bytes(32, 1), Bytes(32, 2),
        device.publicKey() };
    try {
        const Bytes seed = CloudKitDeviceApproval::open(text, request, device);
        FuzzSupport::check(seed.size() == 32);
    } catch (const VaultError& error) {
        FuzzSupport::check(error.errorCase() == VaultError::Case::invalidDeviceApproval);
    }
    return 0;
}
