// SymbolIcon: freedesktop icon names first, then names other themes use.
#include "kit/SymbolIcon.h"

#include <QStringList>

namespace tallykeep {
namespace {

QStringList namesOf(Symbol symbol)
{
    switch (symbol) {
    case Symbol::copy:
        return { QStringLiteral("edit-copy") };
    case Symbol::people:
        return { QStringLiteral("system-users"), QStringLiteral("user-group-new") };
    case Symbol::computer:
        return { QStringLiteral("computer"), QStringLiteral("video-display") };
    case Symbol::addPerson:
        return { QStringLiteral("list-add-user"), QStringLiteral("contact-new") };
    }
    return {};
}

} // namespace

QIcon symbolIcon(Symbol symbol)
{
    for (const QString& name : namesOf(symbol)) {
        if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return {};
}

} // namespace tallykeep
