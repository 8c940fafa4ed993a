// ManagedVaultCrypto: snapshots as sealed boxes whose associated data names vault, epoch and
// revision, so a snapshot replayed under another revision or epoch does not open.
#include "managed/ManagedVaultCrypto.h"

#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {

namespace {

// Part of every snapshot's associated data, so it must stay the same on every device.
constexpr std::string_view snapshotLabel = "io.quorvane.authenticator/managed-snapshot/v2";

void appendPart(Bytes& context, std::string_view part)
{
    context.push_back('|');
    context.insert(context.end(), part.begin(), part.end());
}

} // namespace

Bytes ManagedVaultCrypto::context(std::uint64_t revision) const
{
    Bytes context = bytesOf(snapshotLabel);
    appendPart(context, vaultID);
    appendPart(context, std::to_string(epoch));
    appendPart(context, std::to_string(revision));
    return context;
}

Bytes ManagedVaultCrypto::seal(const VaultDocument& document, std::uint64_t revision) const
{
    const SecureString json = Json::writeSecure(document.toJson());
    Bytes sealedSnapshot = VaultCipher::seal(viewOf(json), key, context(revision));
    if (sealedSnapshot.size() > VaultCrypto::maximumSnapshotSize) {
        throw VaultError(VaultError::Case::backupTooLarge);
    }
    return sealedSnapshot;
}

VaultDocument ManagedVaultCrypto::open(ByteView sealedSnapshot, std::uint64_t revision) const
{
    const Bytes plaintext = VaultCipher::open(sealedSnapshot, key, context(revision));
    return Json::decode<VaultDocument>(textOf(plaintext)).validated();
}

} // namespace tallykeep
