// Dates as the invitation rows show them: the locale's own order and day-period marker for an
// abbreviated month, the day, the hour and the minutes, in the given time zone; English for the C
// and POSIX locales, as the relative dates are.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <unicode/locid.h>

#include "common/RelativeTime.h"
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

TEST(ShortDateTimeTests, TheCAndPOSIXLocalesWriteEnglishWhateverICUDefaultsTo)
{
    // Under LANG=C ICU's own default is its root locale, whose months are "M01" to "M12".
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getRoot(), status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (const char* name : { "C", "POSIX", "C.UTF-8", "c.utf8", "POSIX@euro" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ShortDateTime::text(moment, name, "UTC"), "Mar 4, 3:05\u202FPM");
        EXPECT_EQ(RelativeTime::text(std::chrono::seconds(1), name), "1 second ago");
    }
    // Every other locale keeps its own, Catalan ("ca") too.
    EXPECT_EQ(ShortDateTime::text(moment, "de_DE", "UTC"), "4. M\u00E4rz, 15:05");
    EXPECT_EQ(ShortDateTime::text(moment, "ca_ES", "UTC"), "4 de mar\u00E7, 15:05");
    EXPECT_EQ(RelativeTime::text(std::chrono::seconds(300), "de_DE"), "vor 5 Minuten");
    icu::Locale::setDefault(before, status);
}

} // namespace
} // namespace tallykeep
