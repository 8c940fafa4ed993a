// BackupContent: what the "Backup & Sync" sheet shows, as one pure function of what it reads:
// the vault's stored destination and pending requests, the destinations the build offers and
// which of them need a sign-in, the account, the opened invitation link, and the sheet's own
// choices. The sheet gathers these facts, asks for its content and shows it; the rules live here
// alone, where they are tested without widgets.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "vault/VaultDestination.h"

namespace tallykeep {

struct BackupFacts {
    // Where the vault is backed up now (its LocalVault's destination).
    VaultDestination stored = VaultDestination::onDevice;
    bool pendingInvite = false;
    bool pendingShare = false;
    // The sheet was opened from an invitation link.
    bool linkedInvitation = false;
    // The row picked in "Back up to", if any.
    std::optional<VaultDestination> selected;
    // The configured cloud destinations, in the order they are offered.
    std::vector<VaultDestination> available;
    // The destinations this build has a backend for, and those of them that wait for a sign-in.
    std::vector<VaultDestination> configured;
    std::vector<VaultDestination> needSignIn;
    bool signedIn = false;
    bool supportsInvitations = false;
    // The sheet's accept-invitation and restore forms were opened.
    bool joining = false;
    bool restoring = false;
    bool syncing = false;

    bool operator==(const BackupFacts&) const = default;
};

struct BackupContent {
    // The middle of the form: the first that applies, in this order.
    enum class Connection {
        localNotice,
        signIn,
        waitingForApproval,
        pendingShare,
        backedUp,
        invitation,
        enable,
    };

    static BackupContent of(const BackupFacts& facts);

    QString title;
    // The destination the sheet works on.
    VaultDestination destination = VaultDestination::onDevice;
    Connection connection = Connection::localNotice;
    // The "Back up to" picker, whose rows are the available destinations, or else a plain row
    // naming the destination; at most one of them.
    bool picker = false;
    std::optional<VaultDestination> backUpTo;
    // The sign-in asks for the account an invitation was sent to.
    bool signInForInvitation = false;
    bool accountSection = false;
    bool copyAccountID = false;
    bool acceptForm = false;
    bool restoreForm = false;
    // In the enable section.
    bool acceptInvitationButton = false;
    bool iCloudLinks = false;
    bool iCloudFooter = false;
    // Everything but "Done" and the status rows waits while the vault syncs.
    bool formEnabled = true;

    bool operator==(const BackupContent&) const = default;
};

// The name of a destination, as the sheet shows it.
QString destinationName(VaultDestination destination);

} // namespace tallykeep
