// ShortDateTime: the skeleton "MMMdjmm" (abbreviated month, day, locale's hour cycle, minutes)
// turned into the locale's pattern once per call; a failure of ICU gives the ISO form, which
// every reader understands.
#include "common/ShortDateTime.h"

#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "common/LocaleName.h"

namespace tallykeep::ShortDateTime {
namespace {

// The fallback for each ICU failure that text() checks. It ignores the caller's time zone and
// writes UTC, so 0 gives "1970-01-01 00:00 UTC". If even this fixed pattern cannot be set up, the
// result is an empty string.
std::string isoText(std::int64_t secondsSince1970)
{
    const auto timeZone = std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
    UErrorCode status = U_ZERO_ERROR;
    // The quotes make UTC literal text; bare letters would be read as pattern fields.
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd HH:mm 'UTC'"), status);
    std::string out;
    if (U_FAILURE(status)) {
        return out;
    }
    // setTimeZone copies the zone, so the clone is still ours and is freed on return.
    format.setTimeZone(*timeZone);
    icu::UnicodeString written;
    // UDate is a double counting milliseconds, hence the factor 1000.
    format.format(static_cast<UDate>(secondsSince1970) * 1000.0, written);
    written.toUTF8String(out);
    return out;
}

} // namespace

std::string text(
    std::int64_t secondsSince1970, const std::string& localeName, const std::string& timeZoneID)
{
    const icu::Locale locale(LocaleName::forICU(localeName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return isoText(secondsSince1970);
    }
    const icu::UnicodeString pattern
        = generator->getBestPattern(icu::UnicodeString(u"MMMdjmm"), status);
    // A failure after the generator exists, here or in the formatter's constructor, also ends in
    // the ISO form.
    if (U_FAILURE(status)) {
        return isoText(secondsSince1970);
    }
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return isoText(secondsSince1970);
    }
    // adoptTimeZone takes ownership of the zone that createTimeZone allocates, so it must not be
    // deleted here.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    icu::UnicodeString written;
    format.format(static_cast<UDate>(secondsSince1970) * 1000.0, written);
    std::string out;
    written.toUTF8String(out);
    return out;
}

} // namespace tallykeep::ShortDateTime
