// CloudKitShareHosts: the two web hosts on which share URLs live. The cloud database mints every
// share URL on the first of them; a share URL names no other host.
#pragma once

#include <array>
#include <string_view>

namespace tallykeep {

inline constexpr std::array<std::string_view, 2> cloudKitShareHosts { "www.icloud.com",
    "icloud.com" };

} // namespace tallykeep
