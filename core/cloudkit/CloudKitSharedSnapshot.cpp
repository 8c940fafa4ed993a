// Sealing and opening shared snapshots with the sealed box of VaultCipher.
#include "cloudkit/CloudKitSharedSnapshot.h"

#include "cloudkit/CloudKitLabels.h"
#include "crypto/VaultCipher.h"
#include "errors/VaultError.h"
#include "vault/VaultDocument.h"
#include "json/Json.h"

namespace tallykeep {

// Seals a vault document as JSON and opens it again, with both directions building the same
// associated data from vault id, epoch and revision. A snapshot therefore opens only with the
// values it was sealed under.
Bytes CloudKitSharedSnapshot::seal(const VaultDocument& document, std::uint64_t revision) const
{
    const SecureString json = Json::writeSecure(document.toJson());
    Bytes sealedSnapshot = VaultCipher::seal(viewOf(json), key, context(revision));
    // The limit applies to the sealed bytes, not the JSON; exactly 524288 still passes.
    if (sealedSnapshot.size() > maximumSize) {
        throw VaultError(VaultError::Case::backupTooLarge);
    }
    return sealedSnapshot;
}

VaultDocument CloudKitSharedSnapshot::open(ByteView sealedSnapshot, std::uint64_t revision) const
{
    const Bytes plaintext = VaultCipher::open(sealedSnapshot, key, context(revision));
    return Json::decode<VaultDocument>(textOf(plaintext)).validated();
}

Bytes CloudKitSharedSnapshot::context(std::uint64_t revision) const
{
    std::string text(CloudKitLabels::sharedSnapshot);
    text += '|';
    text += vaultID;
    text += '|';
    // The separators keep number pairs apart: epoch 1 with revision 23 gives "1|23", epoch 12 with
    // revision 3 gives "12|3".
    text += std::to_string(epoch);
    text += '|';
    text += std::to_string(revision);
    return bytesOf(text);
}

} // namespace tallykeep
