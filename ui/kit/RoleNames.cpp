// RoleNames: see the header.
#include "kit/RoleNames.h"

namespace tallykeep::RoleNames {

QString of(ManagedVaultRole role)
{
    // A role added to the enum later would silently read as "Reader" here.
    return role == ManagedVaultRole::editor ? QStringLiteral("Editor") : QStringLiteral("Reader");
}

QString of(ManagedInvitationRole role)
{
    // With no default, compilers that check enum switches can flag an unhandled role.
    switch (role) {
    case ManagedInvitationRole::ownerDevice:
        return QStringLiteral("Owner device");
    case ManagedInvitationRole::editor:
        return QStringLiteral("Editor");
    case ManagedInvitationRole::reader:
        return QStringLiteral("Reader");
    }
    // Reached only by a value matching no case; without it the function would end returning
    // nothing.
    return QStringLiteral("Reader");
}

} // namespace tallykeep::RoleNames
