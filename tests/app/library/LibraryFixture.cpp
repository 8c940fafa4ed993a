// LibraryFixture: see the header.
#include "LibraryFixture.h"

#include "vault/VaultCrypto.h"
#include "json/Json.h"

namespace tallykeep {
namespace {

// Builds the state a library finds at launch: vault files saved through their own stores, a
// catalog naming them, and then a VaultLibrary over the same folder, keychain, account and clock.
// Vaults and backups have to be laid out before makeLibrary for the library to start from them.
// The fixture's store and the separate one that reads the catalog back both take their older store
// from here, so the two agree on its file name and key names.
LocalVaultStore previousStore(LocalKeychain& keychain, const std::filesystem::path& folder)
{
    return LocalVaultStore(EncryptedVaultFile(keychain, folder, "vault-v2.bin",
                               "local-vault-key-v2", "io.quorvane.authenticator/local-vault/v2"),
        "local-v1");
}

} // namespace

LibraryFixture::LibraryFixture()
    : m_store(m_keychain.keychain, m_folder.path(), "local-vaults-v3",
        previousStore(m_keychain.keychain, m_folder.path()))
{
    m_account.signIn("uid");
}

Uuid LibraryFixture::addVault(const std::string& name, std::optional<LocalVault> contents)
{
    const Uuid id = Uuid::random();
    if (contents) {
        m_store.vault(id).save(*contents);
    }
    m_listed.push_back({ id, name });
    // The catalog is rewritten whole from m_listed, so adding a second vault keeps the first one
    // listed and selected.
    const VaultCatalog catalog { 1, m_listed, m_listed.front().id };
    m_store.index().write(viewOf(Json::write(catalog.toJson())));
    return id;
}

VaultCatalog LibraryFixture::catalogOnDisk() const
{
    // Through a keychain of its own, so that a test may leave the library's keychain failing.
    VaultFixtures::FakeKeychain keychain;
    const std::string keyAccount = m_store.index().keyAccount();
    // Copies just the catalog's key; without one the second keychain stays empty and the read goes
    // ahead with that.
    if (const std::optional<Bytes> key = m_keychain.item(keyAccount)) {
        keychain.items.put(VaultFixtures::FakeKeychain::service, keyAccount, *key);
    }
    const VaultCatalogStore store(keychain.keychain, m_folder.path(), m_store.keyNamespace(),
        previousStore(keychain.keychain, m_folder.path()));
    return store.read();
}

std::unique_ptr<VaultLibrary> LibraryFixture::makeLibrary(bool withRemote)
{
    // The monitor factory captures the fixture, and the library is given its account and clock, so
    // a test must destroy the library before the fixture goes.
    return std::make_unique<VaultLibrary>(m_store, withRemote ? m_remote : nullptr, nullptr,
        nullptr, m_account, [this] { return m_monitors.make(); }, m_clock);
}

AuthenticatorVault* LibraryFixture::modelOf(const VaultLibrary& library, const Uuid& id)
{
    // findChildren searches the whole object tree below the library, not just its direct children.
    for (AuthenticatorVault* model : library.findChildren<AuthenticatorVault*>()) {
        if (model->summary().id == id) {
            return model;
        }
    }
    return nullptr;
}

void LibraryFixture::putBackup(
    const Bytes& seed, const VaultDocument& document, std::uint64_t revision)
{
    const VaultCrypto crypto(seed, VaultDestination::googleCloud);
    // The revision is used both in the seal and beside it, so the two agree as in a genuine
    // backup.
    m_remote->snapshot = VaultSnapshot { revision, crypto.seal(document, revision) };
}

} // namespace tallykeep
