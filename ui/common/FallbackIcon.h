// FallbackIcon: the icons of the toolbar, menus, screens and sheets by their freedesktop names,
// taken from the desktop's icon theme when it has them and otherwise drawn by us, so that a
// desktop without an icon theme still shows a button's picture beside its text. Our drawings are
// plain strokes in the palette's text colour and scale to any size.
#pragma once

#include <QIcon>
#include <QString>

namespace tallykeep::FallbackIcon {

// One of "list-add", "document-import", "input-keyboard", "view-list-details", "drive-harddisk",
// "edit-delete", "edit-copy", "system-users", "computer", "go-previous", "go-next",
// "view-refresh", "list-add-user" or "mail-send"; for any other name, the theme's icon or a null
// one.
QIcon named(const QString& themeName);

} // namespace tallykeep::FallbackIcon
