// CloudKitApproveDeviceView: "Approve a Device", on a computer that owns an iCloud vault: it
// reviews the request code pasted from the computer being added, shows the verification code to
// compare with it, approves the request and copies the approval code to paste back there. View
// state only.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitDeviceRequest.h"
#include "cloudkit/CloudKitScreen.h"

namespace tallykeep {

class CloudKitApprovalSections;

class CloudKitApproveDeviceView : public CloudKitScreen {
    Q_OBJECT

public:
    // The vault and the services must outlive the screen.
    CloudKitApproveDeviceView(
        AuthenticatorVault& vault, const ScreenServices& services, QWidget* parent = nullptr);

    const std::optional<CloudKitDeviceRequest>& reviewed() const noexcept { return m_reviewed; }
    const std::optional<std::string>& approvalCode() const noexcept { return m_approvalCode; }

private:
    void refreshSections() override;
    void reviewRequest();
    void approve();
    void copyApproval();

    static QCoro::Task<void> approveTask(QPointer<CloudKitApproveDeviceView> self,
        QPointer<AuthenticatorVault> vault, CloudKitDeviceRequest request);

    std::optional<CloudKitDeviceRequest> m_reviewed;
    std::optional<std::string> m_approvalCode;
    CloudKitApprovalSections* m_sections = nullptr;
};

} // namespace tallykeep
