// BackupContent: the destination first, since every later rule reads it.
#include "backup/BackupContent.h"

#include <algorithm>

namespace tallykeep {
namespace {

bool contains(const std::vector<VaultDestination>& list, VaultDestination destination)
{
    return std::find(list.begin(), list.end(), destination) != list.end();
}

// The first match wins, so a picked row counts only when nothing is stored, pending or linked. For
// example, with the vault on the device, a pending share and googleCloud selected, the result is
// cloudKit.
VaultDestination destinationOf(const BackupFacts& facts)
{
    if (facts.stored != VaultDestination::onDevice) {
        return facts.stored;
    }
    if (facts.pendingInvite) {
        return VaultDestination::googleCloud;
    }
    if (facts.pendingShare) {
        return VaultDestination::cloudKit;
    }
    if (facts.linkedInvitation) {
        return VaultDestination::googleCloud;
    }
    if (facts.selected) {
        return *facts.selected;
    }
    // The first destination offered is the default; the empty check is needed because front() on
    // an empty vector is undefined.
    return facts.available.empty() ? VaultDestination::onDevice : facts.available.front();
}

// The order of the tests is the rule. A vault stored in googleCloud that also needs a sign-in
// there gives signIn, not backedUp, and a destination missing from the configured list gives
// localNotice whatever else is true.
BackupContent::Connection connectionOf(const BackupFacts& facts, VaultDestination destination)
{
    using Connection = BackupContent::Connection;
    if (!contains(facts.configured, destination)) {
        return Connection::localNotice;
    }
    if (contains(facts.needSignIn, destination)) {
        return Connection::signIn;
    }
    if (facts.pendingInvite) {
        return Connection::waitingForApproval;
    }
    if (facts.pendingShare) {
        return Connection::pendingShare;
    }
    if (facts.stored != VaultDestination::onDevice) {
        return Connection::backedUp;
    }
    if (facts.linkedInvitation) {
        return Connection::invitation;
    }
    return Connection::enable;
}

} // namespace

BackupContent BackupContent::of(const BackupFacts& facts)
{
    BackupContent content;
    const bool onDevice = facts.stored == VaultDestination::onDevice;
    content.destination = destinationOf(facts);
    content.connection = connectionOf(facts, content.destination);
    content.title = facts.linkedInvitation && onDevice ? QStringLiteral("Vault Invitation")
                                                       : QStringLiteral("Backup & Sync");
    // One destination leaves nothing to choose, hence more than one. With googleCloud and cloudKit
    // available and nothing stored, pending or linked, the picker shows and backUpTo stays empty;
    // with cloudKit alone, the picker is off and backUpTo is cloudKit.
    content.picker = !facts.linkedInvitation && onDevice && !facts.pendingInvite
        && !facts.pendingShare && facts.available.size() > 1;
    // Testing the picker first keeps the two rows exclusive. A pending invite rules out this row
    // as well, but a pending share does not: it gives backUpTo the value cloudKit.
    if (!content.picker && onDevice && !facts.pendingInvite
        && content.destination != VaultDestination::onDevice) {
        content.backUpTo = content.destination;
    }
    content.signInForInvitation = facts.linkedInvitation && onDevice;
    content.accountSection = facts.signedIn;
    content.copyAccountID = facts.signedIn && facts.supportsInvitations;
    content.acceptForm = facts.joining && !facts.pendingInvite && onDevice;
    // Only a sign-in missing for the destination in use holds the form back. Unlike the accept
    // form, it does not require the vault to be on the device.
    content.restoreForm = facts.restoring && !contains(facts.needSignIn, content.destination);
    content.acceptInvitationButton
        = content.destination == VaultDestination::googleCloud && facts.supportsInvitations;
    content.iCloudLinks = content.destination == VaultDestination::cloudKit;
    content.iCloudFooter = content.destination == VaultDestination::cloudKit;
    content.formEnabled = !facts.syncing;
    return content;
}

QString destinationName(VaultDestination destination)
{
    switch (destination) {
    case VaultDestination::onDevice:
        return QStringLiteral("On This Device");
    case VaultDestination::googleCloud:
        return QStringLiteral("Google Cloud");
    case VaultDestination::cloudKit:
        return QStringLiteral("iCloud");
    }
    // Reached only by a value outside the enumerators, which yields a null string. With no default
    // case, compilers can warn when a new enumerator is left out of the switch.
    return {};
}

} // namespace tallykeep
