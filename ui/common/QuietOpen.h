// QuietOpen: hands a link to an opener (the desktop's, QDesktopServices) while dropping whatever
// Qt logs that names the link: Qt's opener writes the whole link to the program's error output
// when it finds no program for it, and an invitation or sign-in link is nobody else's business.
#pragma once

#include <QUrl>
#include <functional>

namespace tallykeep {

// The opener's answer. Messages logged meanwhile that do not name the link pass on as before.
bool openQuietly(const std::function<bool(const QUrl&)>& opener, const QUrl& url);

} // namespace tallykeep
