// ShareFixtures: values for the tests of iCloud sharing.
#include "ShareFixtures.h"

namespace tallykeep::ShareFixtures {

Bytes counting(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t index = 0; index < count; ++index) {
        bytes[index] = static_cast<std::uint8_t>(index);
    }
    return bytes;
}

std::chrono::system_clock::time_point secondsAfterCreation(double seconds)
{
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

std::optional<VaultError::Case> vaultErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const VaultError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

} // namespace tallykeep::ShareFixtures
