// LinkedScreens: the screens the backup screen pushes from its navigation links: vault access,
// adding or approving a computer of an iCloud vault, and sharing one. Each builds a new screen in
// its initial state on every push. A screen not built yet has no entry here, and a link to it
// opens nothing; its screen is set here, in one place, when it comes.
#pragma once

#include <functional>

namespace tallykeep {

class AuthenticatorVault;
class NavigationPage;
class VaultLibrary;
struct ScreenServices;

struct LinkedScreens {
    // Whether the device-approval screen asks for this computer's approval or approves another.
    enum class ApprovalMode { request, approve };

    using VaultAccess = std::function<NavigationPage*(AuthenticatorVault&, const ScreenServices&)>;
    using DeviceApproval = std::function<NavigationPage*(
        AuthenticatorVault&, VaultLibrary&, const ScreenServices&, ApprovalMode)>;
    // The last argument: the owner's share screen when true, else the recipient's.
    using Share = std::function<NavigationPage*(
        AuthenticatorVault&, VaultLibrary&, const ScreenServices&, bool owner)>;

    VaultAccess vaultAccess;
    DeviceApproval deviceApproval;
    Share share;
};

} // namespace tallykeep
