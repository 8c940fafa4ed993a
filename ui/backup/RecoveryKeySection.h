// RecoveryKeySection: the "Recovery key" section of a backed-up vault: the key, shown on request
// (monospaced, and a hosted vault's long key wrapped between its groups, so that it is read whole)
// with a button that copies it for a minute, and the button that shows or hides it. The key is
// read afresh from the vault on every refresh and is never kept in a widget while hidden. Whether
// it is shown is the backup screen's to clear (on sign-out, or when the window leaves the
// foreground).
#pragma once

#include "kit/FormSection.h"

class QPushButton;

namespace tallykeep {

class AuthenticatorVault;
class CodeText;
class CopyButton;
struct ScreenServices;

class RecoveryKeySection : public FormSection {
    Q_OBJECT

public:
    // The vault and the services must outlive the section.
    RecoveryKeySection(AuthenticatorVault& vault, const ScreenServices& services);

    bool isShowingKey() const noexcept { return m_showingKey; }
    void setShowingKey(bool showing);
    // Shown only while the vault has a recovery key.
    void refresh();
    // The section went out of view: the key leaves the widget until the next refresh.
    void clearShownKey();

signals:
    void showingKeyChanged();

private:
    AuthenticatorVault& m_vault;
    bool m_showingKey = false;
    CodeText* m_key = nullptr;
    CopyButton* m_copy = nullptr;
    QPushButton* m_toggle = nullptr;
};

} // namespace tallykeep
