// CatalogLayout: the whole catalog written again with each vault, as the library writes it.
#include "CatalogLayout.h"

#include "storage/VaultCatalogStore.h"
#include "json/Json.h"

namespace tallykeep {

Uuid CatalogLayout::add(const std::string& name, const std::optional<LocalVault>& contents)
{
    const Uuid id = Uuid::random();
    if (contents) {
        m_store->vault(id).save(*contents);
    }
    m_listed.push_back({ id, name });
    if (m_listed.size() == 1) {
        m_selected = id;
    }
    write();
    return id;
}

void CatalogLayout::select(const Uuid& id)
{
    m_selected = id;
    write();
}

void CatalogLayout::write() const
{
    const VaultCatalog catalog { 1, m_listed, m_selected };
    m_store->index().write(viewOf(Json::write(catalog.toJson())));
}

} // namespace tallykeep
