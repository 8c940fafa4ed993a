// syncEndpoint: the base address of the hosted backup service, read once for both of its clients
// (the snapshot client and the managed-vault client) from the Info key "VaultSyncEndpoint".
#pragma once

#include <optional>

#include "transport/HTTPSEndpoint.h"

namespace tallykeep {

class InfoDictionary;

// The value when it is text whose scheme is exactly "https", as written, and which has a host;
// none otherwise, and none without the key.
std::optional<HTTPSEndpoint> syncEndpoint(const InfoDictionary& info);

} // namespace tallykeep
