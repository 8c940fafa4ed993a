// Feeds arbitrary bytes to the readers of a signed share manifest: the record field's JSON, then
// its verification under a fixed owner key, and the payload read as a manifest by both JSON
// readers, which must agree. Failures must be VaultError or JsonDecodeError; a manifest that
// reads back writes and reads again equal.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzSupport.h"
#include "cloudkit/CloudKitShareManifest.h"
#include "cloudkit/SignedCloudKitShareManifest.h"
#include "crypto/Ed25519.h"
#include "errors/VaultError.h"
#include "json/Json.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    static const Bytes ownerKey = Ed25519::publicKey(Bytes(32, 0x42));
    try {
        const auto signedManifest = Json::decode<SignedCloudKitShareManifest>(text);
        signedManifest.verify(ownerKey, "vault-" + std::string(64, 'a'), 0);
    } catch (const VaultError&) {
    } catch (const JsonDecodeError&) {
    }

    // The reader that verification uses must agree with the tree reader on every text.
    std::optional<CloudKitShareManifest> read;
    try {
        read = CloudKitShareManifest::read(text);
    } catch (const JsonDecodeError&) {
    }
    CloudKitShareManifest manifest;
    try {
        manifest = Json::decode<CloudKitShareManifest>(text);
    } catch (const JsonDecodeError&) {
        FuzzSupport::check(!read);
        return 0;
    }
    FuzzSupport::check(read && *read == manifest);
    try {
        manifest.validate(manifest.vaultID);
    } catch (const VaultError&) {
    }
    const auto written = Json::write(manifest.toJson());
    FuzzSupport::check(Json::decode<CloudKitShareManifest>(written) == manifest);
    return 0;
}
