// Dates as the invitation rows show them: the locale's own order and day-period marker for an
// abbreviated month, the day, the hour and the minutes, in the given time zone; English for the C
// and POSIX locales, as the relative dates are.
#include <chrono>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>
#include <unicode/locid.h>

#include "common/RelativeTime.h"
#include "common/ShortDateTime.h"

namespace tallykeep {
namespace {

// 2026-03-04 15:05:09 UTC.
constexpr std::int64_t moment = 1772636709;

// ICU's default locale belongs to the whole process: a test that sets it gets the old one back
// however the test ends, so that a failure midway cannot change the tests that run after it.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const icu::Locale& locale)
        : m_before(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    }
    ~ScopedDefaultLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_before, status);
    }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

private:
    icu::Locale m_before;
};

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
    const ScopedDefaultLocale root(icu::Locale::getRoot());
    ASSERT_STREQ(icu::Locale::getDefault().getName(), icu::Locale::getRoot().getName());
    for (const char* name : { "C", "POSIX", "C.UTF-8", "c.utf8", "POSIX@euro" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ShortDateTime::text(moment, name, "UTC"), "Mar 4, 3:05\u202FPM");
        EXPECT_EQ(RelativeTime::text(std::chrono::seconds(1), name), "1 second ago");
    }
    // Every other locale keeps its own, Catalan ("ca") too.
    EXPECT_EQ(ShortDateTime::text(moment, "de_DE", "UTC"), "4. M\u00E4rz, 15:05");
    EXPECT_EQ(ShortDateTime::text(moment, "ca_ES", "UTC"), "4 de mar\u00E7, 15:05");
    EXPECT_EQ(RelativeTime::text(std::chrono::seconds(300), "de_DE"), "vor 5 Minuten");
}

void failWithTheRootLocaleAsDefault()
{
    const ScopedDefaultLocale root(icu::Locale::getRoot());
    FAIL() << "midway";
}

TEST(ShortDateTimeTests, ATestThatFailsMidwayLeavesICUsDefaultLocaleAsItWas)
{
    const std::string before = icu::Locale::getDefault().getName();
    ASSERT_NE(before, icu::Locale::getRoot().getName());
    EXPECT_FATAL_FAILURE(failWithTheRootLocaleAsDefault(), "midway");
    EXPECT_EQ(icu::Locale::getDefault().getName(), before);
}

} // namespace
} // namespace tallykeep
