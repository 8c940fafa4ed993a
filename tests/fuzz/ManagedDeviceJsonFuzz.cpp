// Fuzzes the reader of the device key pair's keychain item: it must fail with the decoder's,
// the key library's or the vault's error only, and a pair it accepts writes back to an equal one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "crypto/HPKE.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "json/Json.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ManagedDevice device;
    try {
        device = Json::decode<ManagedDevice>(FuzzSupport::textOf(data, size));
        device.validate();
    } catch (const JsonDecodeError&) {
        return 0;
    } catch (const HPKEError&) {
        return 0;
    } catch (const VaultError& error) {
        FuzzSupport::check(error.errorCase() == VaultError::Case::invalidVault);
        return 0;
    }
    FuzzSupport::check(Json::decode<ManagedDevice>(device.json()) == device);
    FuzzSupport::check(device.deviceID().size() == 43);
    return 0;
}
