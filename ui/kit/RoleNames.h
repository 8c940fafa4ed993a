// RoleNames: the words the screens use for the access a person or a device has. The one place
// these names are set for the screens.
#pragma once

#include <QString>

#include "managed/ManagedInvitationRole.h"
#include "managed/ManagedVaultRole.h"

namespace tallykeep::RoleNames {

// "Editor" for an editor, "Reader" for any other role: what a member may do with the codes.
QString of(ManagedVaultRole role);
// "Owner device", "Editor" or "Reader".
QString of(ManagedInvitationRole role);

} // namespace tallykeep::RoleNames
