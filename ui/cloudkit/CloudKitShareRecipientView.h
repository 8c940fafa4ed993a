// CloudKitShareRecipientView: "Join an iCloud Vault", on the computer of a person who asks to
// join another person's iCloud vault, in an empty vault on this device: it makes, copies and
// clears the vault's share request, and opens the owner's invitation (a link or a bare code)
// into the vault, which then closes the screen. The vault may also be opened from the
// invitation link's sheet while this screen stays open on the backup sheet: then too the screen
// closes, so that the backup screen below shows the joined vault instead of an offer to make a
// request for it. View state only.
#pragma once

#include <QPointer>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitScreen.h"

namespace tallykeep {

class CloudKitRequestSections;
class VaultLibrary;

class CloudKitShareRecipientView : public CloudKitScreen {
    Q_OBJECT

public:
    // The vault, the library and the services must outlive the screen.
    CloudKitShareRecipientView(AuthenticatorVault& vault, VaultLibrary& library,
        const ScreenServices& services, QWidget* parent = nullptr);

private:
    void refreshSections() override;
    // The vault file changed: once it holds the shared vault, this screen has nothing to do.
    void vaultChanged();
    void createRequest();
    void copyRequest();
    void clearRequest();
    void openSharedVault();

    static QCoro::Task<void> openTask(QPointer<CloudKitShareRecipientView> self,
        QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string input);

    VaultLibrary& m_library;
    CloudKitRequestSections* m_sections = nullptr;
};

} // namespace tallykeep
