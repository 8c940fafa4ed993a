// SymbolIcon: freedesktop icon names first, then names other themes use; the first name is the
// one FallbackIcon draws.
#include "kit/SymbolIcon.h"

#include <QStringList>

#include "common/FallbackIcon.h"

namespace tallykeep {
namespace {

QStringList namesOf(Symbol symbol)
{
    // With no default case, a compiler can warn when a new symbol has no names here. Each symbol
    // needs at least one, since symbolIcon takes the front of the list.
    switch (symbol) {
    case Symbol::copy:
        return { QStringLiteral("edit-copy") };
    case Symbol::people:
        return { QStringLiteral("system-users"), QStringLiteral("user-group-new") };
    case Symbol::computer:
        return { QStringLiteral("computer"), QStringLiteral("video-display") };
    case Symbol::addPerson:
        return { QStringLiteral("list-add-user"), QStringLiteral("contact-new") };
    case Symbol::back:
        return { QStringLiteral("go-previous") };
    case Symbol::refresh:
        return { QStringLiteral("view-refresh") };
    case Symbol::mail:
        return { QStringLiteral("mail-send") };
    }
    return {};
}

} // namespace

QIcon symbolIcon(Symbol symbol)
{
    const QStringList names = namesOf(symbol);
    // The first name the theme has wins: for addPerson, a theme with only "contact-new" fails the
    // first test and gives that icon on the second.
    for (const QString& name : names) {
        if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    // Without a theme match, people is drawn as "system-users", so reordering a list also changes
    // what is asked of FallbackIcon.
    return FallbackIcon::named(names.front());
}

} // namespace tallykeep
