// A keychain without items: nothing is found, and nothing can be stored.
#include "keychain/EmptyKeychain.h"

namespace tallykeep {

KeychainBackend::Match EmptyKeychain::copyData(std::string_view, std::string_view)
{
    return { KeychainStatus::itemNotFound, std::nullopt };
}

KeychainBackend::Status EmptyKeychain::add(std::string_view, std::string_view, ByteView)
{
    return KeychainStatus::notAvailable;
}

KeychainBackend::Status EmptyKeychain::update(std::string_view, std::string_view, ByteView)
{
    return KeychainStatus::itemNotFound;
}

KeychainBackend::Status EmptyKeychain::remove(std::string_view, std::string_view)
{
    return KeychainStatus::itemNotFound;
}

} // namespace tallykeep
