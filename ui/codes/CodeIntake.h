// CodeIntake: how codes reach the codes window from outside its add-code sheet's fields: links
// opened with the app, files picked in the import panel, and the links held until they can be
// taken (the vault still opening, or a sheet holding typed text). Each becomes an import preview
// for the add-code sheet, or a message that says why it cannot. It adds nothing to the vault
// itself: the sheet does, once the user saves.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string_view>
#include <vector>

#include "codes/AddDraft.h"
#include "codes/CodeFileImport.h"

namespace tallykeep {

class AddCodeView;
class AuthenticatorVault;
struct OpenedLink;

class CodeIntake : public QObject {
    Q_OBJECT

public:
    // Offered every opened link before the intake looks at it; true when it took the link.
    using URLHandler = std::function<bool(const QString& url)>;
    // Opens the add-code sheet for a preview, in place of a sheet that is open.
    using ShowDraft = std::function<void(AddDraft draft)>;
    // The add-code sheet the window shows, or null.
    using CurrentSheet = std::function<const AddCodeView*()>;
    // Shows why codes were not taken.
    using ShowError = std::function<void(const QString& message)>;

    // The vault must outlive the intake.
    CodeIntake(AuthenticatorVault& vault, ShowDraft showDraft, CurrentSheet currentSheet,
        ShowError showError, QObject* parent = nullptr);

    // The sign-in client's hook; without one every link reaches the intake.
    void setSignInURLHandler(URLHandler handler) { m_signInURLHandler = std::move(handler); }

    // Every link opened with the app while the vault is shown, as its exact text. The sign-in
    // client sees it first; otpauth and otpauth-migration links (any letter case) then open the
    // import sheet when the vault is loaded and editable. Such a link waits while the vault is
    // still opening, and is refused with a message when it failed to open; any other link is
    // dropped.
    void openURL(const QString& url);
    // The same for a link the window has read already.
    void openLink(const OpenedLink& link);
    // The file picked in the import panel. It is read on a worker thread; its codes then open
    // the import sheet, or the message says why they cannot.
    void importFile(const QString& path);
    // The add-code sheet closed, whichever way: the next import that waited for it is offered.
    void sheetClosed();

    // Codes may be added to the vault now.
    bool acceptsImports() const;

private:
    void vaultChanged();
    // Turns text that may hold codes into an import preview.
    void open(std::string_view text);
    void openReport(const OTPAuthURIList::ImportReport& report);
    void fileImported(const CodeFileImport::Result& result);
    // The vault has neither opened nor failed yet: links wait for it.
    bool holdsUntilReady() const;
    // Tells the user that a link was not opened because the vault cannot take codes, if so.
    void refuseWhileUnopened();

    AuthenticatorVault& m_vault;
    ShowDraft m_showDraft;
    CurrentSheet m_currentSheet;
    ShowError m_showError;
    URLHandler m_signInURLHandler;
    // Links that came before the vault was ready, offered in turn once it is.
    std::vector<OTPAuthURIList::ImportReport> m_waitingForVault;
    // Links that came while the sheet held typed text, offered in turn as each sheet closes.
    std::vector<OTPAuthURIList::ImportReport> m_waitingForSheet;
};

} // namespace tallykeep
