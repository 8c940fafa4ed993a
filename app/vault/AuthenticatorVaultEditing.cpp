// AuthenticatorVault: loading the vault file, editing the codes, previewing an import and
// persist, the one step through which every change is saved.
#include <unordered_set>

#include "errors/VaultError.h"
#include "runtime/FailureMessage.h"
#include "storage/VaultFileError.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

void AuthenticatorVault::reload()
{
    LocalVault loaded;
    try {
        loaded = m_store.load();
    } catch (const VaultFileError& error) {
        setLoadError(QString::fromStdString(error.naming(m_summary.name).what()));
        setIsReady(false);
        return;
    } catch (...) {
        setLoadError(failureMessage(std::current_exception()));
        setIsReady(false);
        return;
    }
    setLocal(std::move(loaded));
    setLoadError(std::nullopt);
    setIsReady(true);
    scheduleSync();
}

void AuthenticatorVault::persist(const LocalVault& value)
{
    if (!m_isReady) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    try {
        m_store.save(value);
    } catch (const VaultFileError& error) {
        if (error.errorCase() == VaultFileError::Case::notSynced) {
            // The new file is in place: the model shows what the file holds.
            setLocal(value);
        }
        throw error.naming(m_summary.name);
    }
    setLocal(value);
}

void AuthenticatorVault::add(const std::vector<OTPAuthURI>& tokens)
{
    if (!canEdit()) {
        throw VaultError(VaultError::Case::readOnlyVault);
    }
    LocalVault changed = m_local;
    changed.document.add(tokens);
    persist(changed);
    scheduleSync();
}

void AuthenticatorVault::remove(const Uuid& id)
{
    if (!canEdit()) {
        throw VaultError(VaultError::Case::readOnlyVault);
    }
    LocalVault changed = m_local;
    changed.document.remove(id);
    persist(changed);
    scheduleSync();
}

ImportPreview AuthenticatorVault::previewImport(const OTPAuthURIList::ImportReport& report) const
{
    std::unordered_set<OTPAuthURI, OTPAuthURIHash> known;
    for (auto& code : m_local.document.verificationCodes()) {
        known.insert(std::move(code.token));
    }
    ImportPreview preview;
    for (const OTPAuthURI& token : report.tokens) {
        if (known.insert(token).second) {
            preview.newTokens.push_back(token);
        }
    }
    preview.duplicates = static_cast<int>(report.tokens.size() - preview.newTokens.size());
    // Told before the user confirms: saving would refuse the whole import.
    LocalVault changed = m_local;
    try {
        changed.document.add(preview.newTokens);
        LocalVaultStore::checkSize(changed);
    } catch (const VaultFileError& error) {
        preview.refusal = error.naming(m_summary.name).what();
    } catch (const std::exception&) {
        // Any other refusal is the save's to report; the preview only looks at the size.
    }
    return preview;
}

} // namespace tallykeep
