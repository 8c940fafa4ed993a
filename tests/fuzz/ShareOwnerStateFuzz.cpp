// Feeds arbitrary bytes to the reader of the owner's share state as it reads the opened plaintext,
// and to open itself with a fixed seed. Failures must be VaultError or JsonDecodeError; a state
// that reads back writes and reads again equal, and lists its members without failing.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "cloudkit/CloudKitShareOwnerState.h"
#include "errors/VaultError.h"
#include "json/Json.h"

using namespace tallykeep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzSupport::textOf(data, size);
    try {
        CloudKitShareOwnerState::open(viewOf(text), Bytes(32, 3), "vault-" + std::string(64, 'a'));
    } catch (const VaultError&) {
    } catch (const JsonDecodeError&) {
    }

    CloudKitShareOwnerState state;
    try {
        state = Json::decode<CloudKitShareOwnerState>(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    const auto members = state.approvedMembers();
    FuzzSupport::check(members.size() == (state.members ? state.members->size() : 0));
    const auto written = Json::write(state.toJson());
    FuzzSupport::check(Json::decode<CloudKitShareOwnerState>(written) == state);
    return 0;
}
