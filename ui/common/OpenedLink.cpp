// OpenedLink: the scheme read by hand, since QUrl would repair what it reads and a link must be
// routed by exactly the text it came with.
#include "common/OpenedLink.h"

namespace tallykeep {
namespace {

bool isASCIILetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString schemeOf(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !isASCIILetter(text.at(0))) {
        return {};
    }
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool allowed = isASCIILetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!allowed) {
            return {};
        }
    }
    return text.left(colon).toLower();
}

} // namespace

OpenedLink OpenedLink::read(const QString& text)
{
    OpenedLink link { text, schemeOf(text), Route::other };
    if (link.scheme == QLatin1String("tallykeep")) {
        link.route = Route::invitation;
    } else if (link.scheme == QLatin1String("otpauth")
        || link.scheme == QLatin1String("otpauth-migration")) {
        link.route = Route::codes;
    }
    return link;
}

} // namespace tallykeep
