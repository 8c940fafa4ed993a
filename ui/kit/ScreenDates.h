// ScreenDates: dates as the screens show them, in the locale of the desktop (QLocale): a moment
// relative to now in the locale's relative-date wording ("5 minutes ago"; English for the C
// locale), and a moment as the locale writes a date and time.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tallykeep::ScreenDates {

QString relative(const QDateTime& moment, const QDateTime& now, const QLocale& locale = {});
QString localDateTime(const QDateTime& moment, const QLocale& locale = {});

} // namespace tallykeep::ScreenDates
