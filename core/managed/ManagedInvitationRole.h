// ManagedInvitationRole: what an invitation to a managed vault grants, exchanged as its text.
#pragma once

namespace tallykeep {

// "owner_device", "editor", "reader".
enum class ManagedInvitationRole { ownerDevice, editor, reader };

} // namespace tallykeep
