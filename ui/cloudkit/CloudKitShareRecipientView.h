// CloudKitShareRecipientView: "Join an iCloud Vault", on the computer of a person who asks to
// join another person's iCloud vault, in an empty vault on this device: it makes, copies and
// clears the vault's share request, and opens the owner's invitation (a link or a bare code)
// into the vault, which then closes the screen. View state only.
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
