// CloudKitDeviceApproval: the approval code by which one computer hands an iCloud vault's
// recovery seed to another computer of the same user: "QVA1." and the Base64 of one 80-byte key
// envelope of the seed, always 113 characters. The envelope is bound to the request's digest and
// the requesting device, so it opens only on that device and only with that very request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace tallykeep {

struct CloudKitDeviceRequest;
struct ManagedDevice;

struct CloudKitDeviceApproval {
    CloudKitDeviceApproval() = delete;

    static constexpr std::string_view prefix = "QVA1.";
    static constexpr std::size_t codeSize = 113;

    // Seals the 32-byte seed to the request's device. Throws VaultError.invalidVault for a seed
    // of another size, the key library's HPKEError, or the encoder's JsonEncodeError.
    static std::string seal(ByteView seed, const CloudKitDeviceRequest& request);

    // The seed, when the code (trimmed of white space and line breaks) was sealed for this
    // pending request and this device. Throws VaultError.invalidDeviceApproval, checking that the
    // request is this device's before anything is decrypted, or the key library's HPKEError
    // when the device's own key is unusable.
    static Bytes open(
        std::string_view code, const CloudKitDeviceRequest& request, const ManagedDevice& device);
};

} // namespace tallykeep
