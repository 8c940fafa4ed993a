// Loading and saving one vault record. The consistency rules run on every load and on every save:
// one record that breaks them, once written, would make the whole vault unreadable.
#include "storage/LocalVaultStore.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "cloudkit/CloudKitShareTicket.h"
#include "errors/VaultError.h"
#include "managed/ManagedKeyEncoding.h"
#include "storage/LocalKeychain.h"
#include "json/Json.h"

namespace tallykeep {

namespace {

constexpr std::size_t seedSize = 32;
constexpr std::size_t keySize = 32;
// No revision above 2^63 - 1 is ever sealed, so a larger one can only come from a damaged file.
constexpr auto maxRevision = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

void require(bool rule)
{
    if (!rule) {
        throw VaultError(VaultError::Case::invalidVault);
    }
}

// An empty text counts as present but not as non-empty.
bool nonEmpty(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

bool isManagedKey(std::string_view text)
{
    return ManagedKeyEncoding::decode(text).has_value();
}

// Run after validated(), which has read every live entry's link: the document has codes exactly
// when it has a live entry, and reading every link again to list them would change nothing.
bool hasNoCodes(const VaultDocument& document)
{
    return std::all_of(document.entries.begin(), document.entries.end(),
        [](const CodeEntry& entry) { return entry.isRemovalMarker(); });
}

bool hasSeed(const LocalVault& vault)
{
    return vault.recoverySeed && vault.recoverySeed->size() == seedSize;
}

// A participant's copy of someone's shared iCloud vault.
void checkSharedCloudKit(const LocalVault& vault)
{
    require(vault.destination() == VaultDestination::cloudKit && !vault.managedCloud
        && !vault.recoverySeed && !vault.pendingInvite && !vault.pendingCloudKitApproval
        && nonEmpty(vault.cloudUID) && nonEmpty(vault.providerAccountID));
    // The zone name, owner, key, generation range and a role other than owner.
    vault.sharedCloudKit->validate();
    require(vault.lastRevision >= 1 && vault.lastRevision <= maxRevision);
}

void checkManagedCloud(const LocalVault& vault)
{
    const auto& binding = *vault.managedCloud;
    const bool owner = binding.role == ManagedVaultRole::owner;
    require(vault.destination() == VaultDestination::googleCloud && !vault.providerAccountID);
    require(isManagedKey(binding.id));
    require(binding.key.size() == keySize && binding.epoch != 0);
    require(nonEmpty(vault.cloudUID));
    if (vault.recoverySeed) {
        require(owner && hasSeed(vault));
    }
    if (vault.lastRevision == 0) {
        // Not yet created on the service: only its owner can have made it, with the first key.
        require(owner && binding.epoch == 1 && vault.recoverySeed);
    } else {
        require(vault.lastRevision >= binding.epoch && vault.lastRevision <= maxRevision);
    }
    if (const auto& rotation = binding.pendingRotation) {
        require(owner && vault.lastRevision != 0 && rotation->epoch == binding.epoch + 1
            && rotation->key.size() == keySize && rotation->recoverySeed.size() == seedSize);
    }
}

void checkDestination(const LocalVault& vault)
{
    switch (vault.destination()) {
    case VaultDestination::onDevice:
        require(!vault.recoverySeed && !vault.cloudUID && !vault.providerAccountID
            && vault.lastRevision == 0);
        return;
    case VaultDestination::googleCloud:
        require(hasSeed(vault) && !vault.providerAccountID);
        return;
    case VaultDestination::cloudKit:
        require(hasSeed(vault) && nonEmpty(vault.cloudUID) && nonEmpty(vault.providerAccountID));
        return;
    }
    require(false);
}

} // namespace

LocalVaultStore::LocalVaultStore(EncryptedVaultFile file, std::optional<std::string> legacyAccount)
    : m_file(std::move(file))
    , m_legacyAccount(std::move(legacyAccount))
{
}

LocalVault LocalVaultStore::load() const
{
    const auto plaintext = m_file.read();
    if (!plaintext) {
        throw VaultError(VaultError::Case::invalidVault);
    }
    return decode(*plaintext);
}

void LocalVaultStore::save(const LocalVault& vault) const
{
    checked(vault);
    const auto json = Json::writeSecret(vault.toJson());
    m_file.write(viewOf(json));
}

LocalVault LocalVaultStore::migrationSource() const
{
    if (const auto plaintext = m_file.read()) {
        return decode(*plaintext);
    }
    if (m_legacyAccount) {
        if (const auto item = m_file.keychain().read(*m_legacyAccount)) {
            return decode(*item);
        }
    }
    return LocalVault {};
}

void LocalVaultStore::discard() const
{
    // Any failure but a missing file keeps the key, so the file stays readable.
    m_file.remove();
    m_file.keychain().remove(m_file.keyAccount());
}

void LocalVaultStore::checkSize(const LocalVault& vault)
{
    if (Json::writeSecure(vault.toJson()).size() > EncryptedVaultFile::maxPlaintextSize) {
        throw VaultFileError(VaultFileError::Case::tooLarge, VaultFileError::Subject::vault,
            VaultFileError::Action::save);
    }
}

LocalVault LocalVaultStore::decode(ByteView plaintext)
{
    return checked(Json::decodeSecret<LocalVault>(textOf(plaintext)));
}

// The rules run in a fixed order because a pending request's own validation error is reported
// only when the record's shape around it is right.
LocalVault LocalVaultStore::checked(LocalVault vault)
{
    vault.document = vault.document.validated();
    const auto destination = vault.destination();

    if (vault.pendingCloudKitShare) {
        require(destination == VaultDestination::onDevice && !vault.sharedCloudKit
            && !vault.managedCloud && !vault.pendingInvite && !vault.pendingCloudKitApproval
            && hasNoCodes(vault.document));
        vault.pendingCloudKitShare->validate();
    }
    if (vault.sharedCloudKit) {
        checkSharedCloudKit(vault);
        return vault;
    }
    if (vault.pendingCloudKitApproval) {
        require(destination == VaultDestination::onDevice && !vault.pendingInvite
            && !vault.managedCloud);
        vault.pendingCloudKitApproval->validate();
    }
    if (const auto& invite = vault.pendingInvite) {
        require(destination == VaultDestination::onDevice && !vault.managedCloud
            && hasNoCodes(vault.document) && !invite->accountID.empty()
            && isManagedKey(invite->vaultID) && (!invite->token || isManagedKey(*invite->token)));
    }
    if (vault.managedCloud) {
        checkManagedCloud(vault);
        return vault;
    }
    checkDestination(vault);
    return vault;
}

} // namespace tallykeep
