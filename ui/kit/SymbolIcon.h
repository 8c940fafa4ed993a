// SymbolIcon: the picture for a symbol the screens name: the desktop icon theme's, tried under
// the names themes give the same picture, else the one FallbackIcon draws, so that a desktop
// without an icon theme still shows it.
#pragma once

#include <QIcon>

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
    // Back to the screen below.
    back,
    // Load again.
    refresh,
    // Send by e-mail.
    mail,
};

QIcon symbolIcon(Symbol symbol);

} // namespace tallykeep
