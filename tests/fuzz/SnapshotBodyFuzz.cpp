// Feeds arbitrary bytes to the reader of the hosted snapshot body; whatever it accepts must be
// written back to a body that reads as the same snapshot, within the size the reader allows.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "hosted/VaultSnapshotJson.h"
#include "json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tallykeep;
    using FuzzSupport::check;
    const auto text = FuzzSupport::textOf(data, size);
    try {
        const auto body = VaultSnapshotJson::decode(text);
        const auto written = VaultSnapshotJson::encode(body.revision, body.ciphertext);
        check(VaultSnapshotJson::decode(written) == body);
        if (body.ciphertext.size() <= VaultSnapshotJson::maxCiphertextSize) {
            check(written.size() <= VaultSnapshotJson::maxBodySize);
        }
    } catch (const JsonDecodeError&) {
    }
    return 0;
}
