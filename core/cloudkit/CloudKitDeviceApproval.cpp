// Sealing and opening approval codes with the device key envelopes.
#include "cloudkit/CloudKitDeviceApproval.h"

#include <optional>

#include "cloudkit/CloudKitDeviceRequest.h"
#include "common/Base64.h"
#include "common/UnicodeText.h"
#include "crypto/HPKE.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedKeyEncoding.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// The code carries neither the epoch nor the purpose, so seal and open must both take them from
// these constants.
constexpr std::uint64_t epoch = 1;
constexpr auto purpose = ManagedDevice::KeyPurpose::cloudKitDeviceApproval;

} // namespace

std::string CloudKitDeviceApproval::seal(ByteView seed, const CloudKitDeviceRequest& request)
{
    const std::string deviceID = ManagedDevice::deviceID(request.publicKey);
    // The digest covers every field of the request, so a request differing only in createdAt gives
    // another text and does not open this envelope.
    const std::string requestText = ManagedKeyEncoding::encode(request.digest());
    const Bytes envelope
        = ManagedDevice::seal(seed, request.publicKey, deviceID, requestText, epoch, purpose);
    // 80 bytes fill 27 Base64 groups, the last one padded, which makes 108 characters; with the 5
    // of the prefix that is codeSize, 113.
    return std::string(prefix) + Base64::encode(envelope);
}

Bytes CloudKitDeviceApproval::open(
    std::string_view code, const CloudKitDeviceRequest& request, const ManagedDevice& device)
{
    const VaultError invalid(VaultError::Case::invalidDeviceApproval);
    const std::string trimmed = UnicodeText::trimWhitespaceAndNewlines(code);
    // Stands outside the try block below, so a key failure while the device's own id is derived
    // reaches the caller untranslated.
    if (device.deviceID() != ManagedDevice::deviceID(request.publicKey)) {
        throw invalid;
    }
    if (trimmed.size() != codeSize || !trimmed.starts_with(prefix)) {
        throw invalid;
    }
    // The strict decoder takes only the one text the encoder writes for its bytes.
    const std::optional<Bytes> envelope
        = Base64::decode(std::string_view(trimmed).substr(prefix.size()));
    if (!envelope) {
        throw invalid;
    }
    try {
        // Computed inside the try block because the digest encodes JSON, and an encoding failure
        // must also come out as invalidDeviceApproval.
        const std::string requestText = ManagedKeyEncoding::encode(request.digest());
        return device.open(*envelope, requestText, epoch, purpose);
    } catch (const VaultError&) {
        throw invalid;
    } catch (const HPKEError&) {
        throw invalid;
    } catch (const JsonEncodeError&) {
        throw invalid;
    }
}

} // namespace tallykeep
