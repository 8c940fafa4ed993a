// FuzzSupport: what the fuzz targets share beside their own checks: the input read as text, and
// a check that fails the way the fuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tallykeep::FuzzSupport {

// The bytes as they are, not checked as UTF-8: the readers must cope with any input.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// abort rather than assert, so that a broken invariant stops the run in every build type.
inline void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace tallykeep::FuzzSupport
