// CodesHarness: one vault of chosen contents, selected in a real library over an in-memory
// keychain, shown in a codes view on a clock the test moves and an in-memory clipboard.
#pragma once

#include <QListView>
#include <QMessageBox>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LibraryHarness.h"
#include "codes/AddCodeView.h"
#include "codes/CodeIntake.h"
#include "codes/CodeRowDelegate.h"
#include "codes/CodesView.h"
#include "pasteboard/QtPasteboard.h"

namespace tallykeep::CodesTesting {

// The secret of the RFC 6238 test vectors, "12345678901234567890", for 6-digit SHA-1 links.
inline constexpr const char* rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// A 6-digit, 30-second SHA-1 link of the RFC secret for the label ("Issuer:name" or "name").
std::string link(const std::string& label);

// An on-device vault holding those links, each under a fresh id.
LocalVault vaultWith(const std::vector<std::string>& links);

class CodesHarness {
public:
    // Where the view copies to: the in-memory pasteboard, or the application's real clipboard
    // as the program wires it.
    enum class Clipboard { inMemory, system };

    // The wall clock starts at the given time since 1970.
    explicit CodesHarness(const LocalVault& contents,
        std::chrono::milliseconds now = std::chrono::seconds(59),
        Clipboard clipboard = Clipboard::inMemory);
    ~CodesHarness();

    AuthenticatorVault& vault() const { return *m_library->selected(); }
    CodesView& view() const { return *m_view; }
    CodeIntake& intake() const { return m_view->intake(); }
    // How often the view asked for the vault picker.
    int vaultsOpened() const { return m_vaultsOpened; }
    // The in-memory pasteboard; untouched when the view copies to the system clipboard.
    FakePasteboard& pasteboard() { return m_harness.clipboard; }
    FakeClock& clock() { return m_harness.clock; }
    // Writes a new version of the vault file; the model sees it at its next reload.
    void rewriteVault(const LocalVault& contents);
    // Replaces the vault file with bytes that do not open.
    void damageVault();

    QListView* list() const;
    CodeRowDelegate* delegate() const;
    // The rows' texts, in order.
    std::vector<CodeRowDelegate::RowTexts> rows() const;
    // The page the view shows, by object name.
    QString page() const;
    // The sheet or message box on screen, if any.
    AddCodeView* sheet() const;
    QMessageBox* messageBox(const char* objectName) const;

private:
    LibraryHarness m_harness;
    std::unique_ptr<QtPasteboard> m_systemClipboard;
    std::unique_ptr<SecretPasteboard> m_systemPasteboard;
    Uuid m_vaultID;
    std::unique_ptr<VaultLibrary> m_library;
    std::unique_ptr<CodesView> m_view;
    int m_vaultsOpened = 0;
};

// Waits for a visible sheet or message box; null after the patience runs out.
AddCodeView* waitForSheet(const CodesHarness& harness);
QMessageBox* waitForMessage(const CodesHarness& harness, const char* objectName);

} // namespace tallykeep::CodesTesting
