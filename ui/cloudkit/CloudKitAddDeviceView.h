// CloudKitAddDeviceView: "Add This Device", on a computer whose vault is still on this device
// only: it makes a device request, shows its verification code and copies the request code for
// a computer that already has the iCloud vault; the approval code pasted back restores the vault
// from iCloud without the recovery key, and the screen closes. View state only.
#pragma once

#include <QPointer>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitScreen.h"

namespace tallykeep {

class CloudKitRequestSections;
class VaultLibrary;

class CloudKitAddDeviceView : public CloudKitScreen {
    Q_OBJECT

public:
    // The vault, the library and the services must outlive the screen.
    CloudKitAddDeviceView(AuthenticatorVault& vault, VaultLibrary& library,
        const ScreenServices& services, QWidget* parent = nullptr);

private:
    void refreshSections() override;
    void createRequest();
    void copyRequest();
    void restoreVault();

    static QCoro::Task<void> restoreTask(QPointer<CloudKitAddDeviceView> self,
        QPointer<VaultLibrary> library, QPointer<AuthenticatorVault> vault, std::string code);

    VaultLibrary& m_library;
    CloudKitRequestSections* m_sections = nullptr;
};

} // namespace tallykeep
