// VaultLibrary: creating an empty vault and copying the selected one. The vault file is written
// and read back before the catalog names it, and a failed creation removes what it wrote. A file
// the disk did not confirm is still in place and is never removed as if it had not been written.
#include "vault/VaultLibrary.h"

#include <optional>

#include "common/UnicodeText.h"
#include "errors/VaultError.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultFileError.h"

namespace tallykeep {

void VaultLibrary::create(const std::string& name)
{
    create(name, LocalVault {});
}

void VaultLibrary::copySelectedVault(const std::string& name)
{
    const AuthenticatorVault* source = selected();
    if (source == nullptr) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    if (!source->canCopy()) {
        throw VaultError(VaultError::Case::vaultCopyUnavailable);
    }
    // Only the codes travel: no seed, revision, account pin, destination or binding, so the
    // copy is an independent vault on this device whatever its source was.
    LocalVault contents;
    contents.document = VaultDocument { 1, source->local().document.codes() }.validated();
    create(name, contents);
}

void VaultLibrary::create(const std::string& name, const LocalVault& contents)
{
    std::string trimmed = UnicodeText::trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) {
        throw VaultError(VaultError::Case::invalidVaultName);
    }
    if (!m_catalog) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    const VaultSummary summary { Uuid::random(), std::move(trimmed) };
    VaultCatalog next = *m_catalog;
    next.vaults.push_back(summary);
    next.selectedID = summary.id;

    const LocalVaultStore vaultStore = m_store.vault(summary.id);
    // Set when a write is in place but its sync failed: the creation goes on, and ends by saying
    // so.
    bool unconfirmed = false;
    const auto keepUnconfirmed = [&unconfirmed](const VaultFileError& error) {
        if (error.errorCase() != VaultFileError::Case::notSynced) {
            throw error;
        }
        unconfirmed = true;
    };
    const auto discardQuietly = [&vaultStore] {
        try {
            vaultStore.discard();
        } catch (...) {
            // The failure of the creation is the one to report; a stray file is never listed.
        }
    };
    try {
        try {
            vaultStore.save(contents);
        } catch (const VaultFileError& error) {
            keepUnconfirmed(error);
        }
        // A missing file loads as VaultError.invalidVault.
        if (!(vaultStore.load() == contents)) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        // The last step that can fail, so that the catalog never names a vault without a file.
        try {
            writeCatalog(next);
        } catch (const VaultFileError& error) {
            // The catalog in place names the new vault: its file and key must stay.
            keepUnconfirmed(error);
        }
    } catch (const VaultFileError& error) {
        discardQuietly();
        throw error.naming(summary.name);
    } catch (...) {
        discardQuietly();
        throw;
    }
    storeModel(summary.id, model(summary));
    setCatalog(std::move(next));
    if (unconfirmed) {
        throw VaultFileError(VaultFileError::Case::notSynced, VaultFileError::Subject::vault,
            VaultFileError::Action::save, 0, summary.name);
    }
}

} // namespace tallykeep
