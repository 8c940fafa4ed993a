// RelativeTime: ICU's RelativeDateTimeFormatter in its long style, as the locale writes it inside
// a line (no capitalisation of its own).
#include "common/RelativeTime.h"

#include <array>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "common/LocaleName.h"

namespace tallykeep::RelativeTime {
namespace {

struct Unit {
    std::chrono::seconds length;
    URelativeDateTimeUnit unit;
};

// Largest first; a month and a year by their average lengths.
constexpr std::array<Unit, 7> units { {
    { std::chrono::seconds(31556952), UDAT_REL_UNIT_YEAR },
    { std::chrono::seconds(2629746), UDAT_REL_UNIT_MONTH },
    { std::chrono::seconds(604800), UDAT_REL_UNIT_WEEK },
    { std::chrono::seconds(86400), UDAT_REL_UNIT_DAY },
    { std::chrono::seconds(3600), UDAT_REL_UNIT_HOUR },
    { std::chrono::seconds(60), UDAT_REL_UNIT_MINUTE },
    { std::chrono::seconds(1), UDAT_REL_UNIT_SECOND },
} };

} // namespace

std::string text(std::chrono::seconds elapsed, std::string_view localeName)
{
    const std::chrono::seconds distance
        = elapsed < std::chrono::seconds::zero() ? -elapsed : elapsed;
    Unit chosen = units.back();
    for (const Unit& unit : units) {
        if (distance >= unit.length) {
            chosen = unit;
            break;
        }
    }
    const auto count = static_cast<double>(distance / chosen.length);
    // The formatter counts forward: a moment in the past is a negative offset.
    const double offset = elapsed < std::chrono::seconds::zero() ? count : -count;

    const icu::Locale locale(LocaleName::forICU(localeName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    const icu::RelativeDateTimeFormatter formatter(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString formatted;
    if (U_SUCCESS(status)) {
        formatter.format(offset, chosen.unit, formatted, status);
    }
    std::string result;
    if (U_SUCCESS(status)) {
        formatted.toUTF8String(result);
    }
    return result;
}

} // namespace tallykeep::RelativeTime
