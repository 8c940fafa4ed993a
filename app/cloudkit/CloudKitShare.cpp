// Editing a share's participants in memory; nothing reaches the server until the share is saved.
#include "cloudkit/CloudKitShare.h"

#include <algorithm>

namespace tallykeep {

// Edits the participant list by user record name. Adding overwrites the first matching entry where
// it stands, so the order holds, and appends a new or nameless participant; removing erases each
// match.
void CloudKitShare::addParticipant(const CloudKitShareParticipant& participant)
{
    if (participant.userRecordName) {
        const auto existing = std::find_if(participants.begin(), participants.end(),
            [&participant](const CloudKitShareParticipant& entry) {
                return entry.userRecordName == participant.userRecordName;
            });
        if (existing != participants.end()) {
            *existing = participant;
            return;
        }
    }
    participants.push_back(participant);
}

void CloudKitShare::removeParticipant(const CloudKitShareParticipant& participant)
{
    // Two absent names compare equal, so without this test one nameless participant would erase
    // every nameless entry.
    if (!participant.userRecordName) {
        return;
    }
    std::erase_if(participants, [&participant](const CloudKitShareParticipant& entry) {
        return entry.userRecordName == participant.userRecordName;
    });
}

} // namespace tallykeep
