// CatalogLayout: the vaults a test lays out in a folder before a program opens it: each vault's
// file written through the application's stores and the vault listed in the catalog file, the
// first listed one selected unless the test selects another, as the library itself leaves them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Uuid.h"
#include "storage/VaultCatalog.h"
#include "vault/LocalVault.h"

namespace tallykeep {

class VaultCatalogStore;

class CatalogLayout {
public:
    // The store must outlive the layout.
    explicit CatalogLayout(const VaultCatalogStore& store)
        : m_store(&store)
    {
    }

    // Writes the vault file and lists the vault in the catalog file; the first listed vault is
    // selected. Without contents the vault is listed but its file is never written.
    Uuid add(const std::string& name, const std::optional<LocalVault>& contents = LocalVault {});
    // Selects a listed vault in the catalog file.
    void select(const Uuid& id);
    // The listed vaults, in the catalog's order.
    const std::vector<VaultSummary>& listed() const noexcept { return m_listed; }
    // Forgets the listed vaults: the next one added starts a catalog of its own.
    void clear() { m_listed.clear(); }

private:
    void write() const;

    const VaultCatalogStore* m_store;
    std::vector<VaultSummary> m_listed;
    Uuid m_selected;
};

} // namespace tallykeep
