// Dates as the invitation rows show them: the locale's own order and day-period marker for an
// abbreviated month, the day, the hour and the minutes, in the given time zone.
#include <gtest/gtest.h>
#include <string>

#include "common/ShortDateTime.h"

namespace tallykeep {
namespace {

// 2026-03-04 15:05:09 UTC.
constexpr std::int64_t moment = 1772636709;

TEST(ShortDateTimeTests, FollowsTheLocaleAndTheTimeZone)
{
    const struct {
        const char* locale;
        const char* zone;
        std::string expected;
    } cases[] = {
        // ICU puts a narrow no-break space before the day period.
        { "en_US", "UTC", "Mar 4, 3:05\u202FPM" },
        { "en_US", "America/New_York", "Mar 4, 10:05\u202FAM" },
        { "de_DE", "UTC", "4. M\u00E4rz, 15:05" },
        { "en_GB", "Asia/Tokyo", "5 Mar, 00:05" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.zone);
        EXPECT_EQ(ShortDateTime::text(moment, row.locale, row.zone), row.expected);
    }
}

} // namespace
} // namespace tallykeep
