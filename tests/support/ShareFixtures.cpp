// ShareFixtures: values for the tests of iCloud sharing.
#include "ShareFixtures.h"

namespace tallykeep::ShareFixtures {

// Builds fixed values for the sharing tests, so that equal arguments give equal values. They fit
// together: ticket() carries the id of the plain shareRequest(), and names the same default
// vaultID() as newOwnerState().
Bytes counting(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t index = 0; index < count; ++index) {
        // The cast wraps after 255, so index 256 gives 0 again.
        bytes[index] = static_cast<std::uint8_t>(index);
    }
    return bytes;
}

std::chrono::system_clock::time_point secondsAfterCreation(double seconds)
{
    // Starting from a double keeps fractions of a second, cut to the clock's own tick.
    const auto offset = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
    return std::chrono::system_clock::time_point(std::chrono::seconds(createdAt)) + offset;
}

std::string vaultID(char digit)
{
    return "vault-" + std::string(64, digit);
}

CloudKitShareRequest shareRequest()
{
    return { "app", "icloud", Bytes(32, 9), counting(), createdAt };
}

CloudKitShareTicket ticket()
{
    return { "https://www.icloud.com/share/0abc#Vault", vaultID(), Bytes(32, 1), 1,
        shareRequest().id() };
}

ManagedDevice device(std::uint8_t n)
{
    return { Bytes(32, n), Bytes(32, static_cast<std::uint8_t>(n + 1)) };
}

CloudKitShareRequest shareRequest(const ManagedDevice& device, const std::string& appAccount,
    const std::string& iCloudAccount, std::uint8_t variant)
{
    Bytes challenge = counting();
    // Variant 0 leaves the challenge equal to counting(), whose first byte is already 0.
    challenge[0] = variant;
    return { appAccount, iCloudAccount, device.publicKey(), std::move(challenge), createdAt };
}

CloudKitShareOwnerState newOwnerState()
{
    return { Bytes(32, 0x42), Bytes(32, 0x5A), { vaultID(), 1, 1, {} }, std::nullopt,
        std::nullopt };
}

} // namespace tallykeep::ShareFixtures
