// The request age window, computed exactly: a floating-point age loses the nanoseconds of a
// present-day time and cannot hold the difference to an absurd stored createdAt.
#include "cloudkit/RequestWindow.h"

#include <optional>

#include "errors/VaultError.h"

namespace tallykeep::RequestWindow {
namespace {

constexpr std::int64_t earliestAge = -60;
constexpr std::int64_t maximumAge = 900;

// The age in whole seconds rounded down, so that with f the fraction of now's second the exact
// age is that number plus f, 0 <= f < 1; no result when it leaves 64 bits.
std::optional<std::int64_t> flooredAge(std::int64_t createdAt, TimePoint now)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    std::int64_t age = 0;
    if (__builtin_sub_overflow(static_cast<std::int64_t>(seconds), createdAt, &age)) {
        return std::nullopt;
    }
    return age;
}

} // namespace

std::int64_t secondsSinceEpoch(TimePoint now)
{
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// For an integer a and 0 <= f < 1, a + f < 900 exactly when a < 900, and a + f >= -60 exactly
// when a >= -60, so the floored age decides both bounds.
bool contains(std::int64_t createdAt, TimePoint now)
{
    const auto age = flooredAge(createdAt, now);
    return age && *age >= earliestAge && *age < maximumAge;
}

bool isRecent(std::int64_t createdAt, TimePoint now)
{
    const auto age = flooredAge(createdAt, now);
    if (!age) {
        // Beyond 64 bits: a createdAt far in the future is a huge negative age, one far in the
        // past a huge positive one.
        return createdAt > 0;
    }
    return *age < maximumAge;
}

void check(std::int64_t createdAt, TimePoint now)
{
    if (!contains(createdAt, now)) {
        throw VaultError(VaultError::Case::expiredDeviceApproval);
    }
}

} // namespace tallykeep::RequestWindow
