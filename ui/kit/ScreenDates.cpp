// ScreenDates: the wording of relative dates comes from ICU (RelativeTime), for the QLocale's
// language and region.
#include "kit/ScreenDates.h"

#include <chrono>

#include "common/RelativeTime.h"

namespace tallykeep::ScreenDates {

QString relative(const QDateTime& moment, const QDateTime& now, const QLocale& locale)
{
    const auto elapsed = std::chrono::seconds(moment.secsTo(now));
    // ICU reads "C" as its root locale, which has no plural rules ("1 seconds ago"); the C
    // locale's messages are English, so its dates are too.
    const std::string name
        = locale.language() == QLocale::C ? std::string("en") : locale.name().toStdString();
    return QString::fromStdString(RelativeTime::text(elapsed, name));
}

QString localDateTime(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
}

} // namespace tallykeep::ScreenDates
