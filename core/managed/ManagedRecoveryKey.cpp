// ManagedRecoveryKey: the printed form; parsing comes with the hosted-service client.
#include "managed/ManagedRecoveryKey.h"

#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "vault/VaultCrypto.h"

namespace tallykeep {

std::optional<std::string> ManagedRecoveryKey::text() const
{
    const std::optional<Bytes> vaultBytes = ManagedKeyEncoding::decode(vaultID);
    if (!vaultBytes || seed.size() != ManagedKeyEncoding::byteCount) {
        return std::nullopt;
    }
    return "QV2-" + VaultCrypto::recoveryKey(*vaultBytes) + "-" + VaultCrypto::recoveryKey(seed);
}

ManagedRecoveryKey ManagedRecoveryKey::parse(std::string_view text)
{
    static_cast<void>(text);
    throw VaultError(VaultError::Case::syncUnavailable);
}

} // namespace tallykeep
