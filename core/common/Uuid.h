// Uuid: 16 random bytes written as upper-case 8-4-4-4-12 text. Text order equals byte order.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallykeep {

struct Uuid {
    std::array<std::uint8_t, 16> bytes {};

    // A version 4 UUID from the system's secure random generator.
    static Uuid random();
    // The standard 36-character form in upper or lower case; anything else has no result.
    static std::optional<Uuid> parse(std::string_view text);
    // Upper case.
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
    std::size_t operator()(const Uuid& uuid) const noexcept;
};

} // namespace tallykeep
