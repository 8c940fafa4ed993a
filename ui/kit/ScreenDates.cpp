// ScreenDates: the wording of relative dates comes from ICU (RelativeTime), for the QLocale's
// language and region.
#include "kit/ScreenDates.h"

#include <chrono>

#include "common/RelativeTime.h"

namespace tallykeep::ScreenDates {

QString relative(const QDateTime& moment, const QDateTime& now, const QLocale& locale)
{
    const auto elapsed = std::chrono::seconds(moment.secsTo(now));
    // The C locale's name is "C", which RelativeTime words in English.
    return QString::fromStdString(RelativeTime::text(elapsed, locale.name().toStdString()));
}

QString localDateTime(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
}

} // namespace tallykeep::ScreenDates
