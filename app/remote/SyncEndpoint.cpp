// syncEndpoint: the Info value checked as it was written, never in QUrl's normal form.
#include "remote/SyncEndpoint.h"

#include "info/InfoDictionary.h"

namespace tallykeep {

std::optional<HTTPSEndpoint> syncEndpoint(const InfoDictionary& info)
{
    const std::optional<std::string> text = info.text(InfoKey::syncEndpoint);
    return text ? HTTPSEndpoint::parse(*text) : std::nullopt;
}

} // namespace tallykeep
