// Fuzzes the openers of sealed managed-vault data under fixed keys: the key envelope, the
// recovery envelope and the snapshot, chosen by the first byte. Each must refuse with its own
// errors only; a forgery under keys the fuzzer never sees must never open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "crypto/HPKE.h"
#include "errors/VaultError.h"
#include "managed/ManagedDevice.h"
#include "managed/ManagedKeyEncoding.h"
#include "managed/ManagedRecoveryKey.h"
#include "managed/ManagedVaultCrypto.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const std::string vaultID = ManagedKeyEncoding::encode(Bytes(32, 0x11));
    static const ManagedDevice device { Bytes(32, 0x21), Bytes(32, 0x22) };
    static const ManagedRecoveryKey recovery { vaultID, Bytes(32, 0x31) };
    static const ManagedVaultCrypto snapshots { vaultID, Bytes(32, 0x41), 1 };
    const ByteView sealed(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            device.open(sealed, vaultID, 1, ManagedDevice::KeyPurpose::googleCloudDevice);
            break;
        case 1:
            recovery.open(sealed, 1);
            break;
        default:
            snapshots.open(sealed, 1);
            break;
        }
        std::abort();
    } catch (const VaultError& error) {
        FuzzSupport::check(error.errorCase() == VaultError::Case::invalidVault);
    } catch (const HPKEError& error) {
        FuzzSupport::check(
            data[0] % 3 == 0 && error.errorCase() == HPKEError::Case::authenticationFailure);
    }
    return 0;
}
