// Feeds arbitrary bytes to the vault file's reader with its consistency rules, as every load runs
// them. It may refuse only with the JSON decoder's error or the VaultError of a broken rule (or of
// a stored request's own validation). A record it accepts must pass the same rules again, as a
// save runs them, and must write back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "errors/VaultError.h"
#include "storage/LocalVaultStore.h"
#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    LocalVault vault;
    try {
        vault = LocalVaultStore::decode(ByteView(data, size));
    } catch (const JsonDecodeError&) {
        return 0;
    } catch (const VaultError& error) {
        const auto errorCase = error.errorCase();
        check(errorCase == VaultError::Case::invalidVault
            || errorCase == VaultError::Case::invalidInvite
            || errorCase == VaultError::Case::invalidDeviceApproval
            || errorCase == VaultError::Case::expiredDeviceApproval);
        return 0;
    }
    check(LocalVaultStore::checked(vault) == vault);
    const auto written = Json::writeSecure(vault.toJson());
    check(LocalVaultStore::decode(viewOf(written)) == vault);
    return 0;
}
