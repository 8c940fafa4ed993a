// SymbolIcon: the desktop icon-theme picture for a symbol the screens name, tried under the names
// themes give the same picture; an empty icon when the theme has none of them.
#pragma once

#include <QIcon>
#include <string_view>

namespace tallykeep {

enum class Symbol {
    // Copy a text.
    copy,
    // People with access.
    people,
    // Another computer.
    computer,
    // A person to add.
    addPerson,
};

QIcon symbolIcon(Symbol symbol);

} // namespace tallykeep
