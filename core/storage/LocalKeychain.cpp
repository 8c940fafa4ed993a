// The walk over the two keychains. The data-protection keychain may refuse the program
// (missingEntitlement); only then is the legacy keychain a place to add items, while reads,
// updates and removals always look there too, for items written by older versions.
#include "storage/LocalKeychain.h"

#include <utility>

#include "errors/VaultError.h"
#include "storage/KeychainBackend.h"

namespace tallykeep {

namespace {

[[noreturn]] void fail(std::int32_t status)
{
    throw VaultError::keychain(status);
}

} // namespace

std::string LocalKeychain::service(std::optional<std::string_view> bundleIdentifier)
{
    const auto identifier = bundleIdentifier.value_or(std::string_view {});
    return std::string(identifier.empty() ? defaultBundleIdentifier : identifier) + ".vault";
}

LocalKeychain::LocalKeychain(
    std::string service, KeychainBackend& dataProtection, KeychainBackend& legacy)
    : m_service(std::move(service))
    , m_dataProtection(dataProtection)
    , m_legacy(legacy)
{
}

LocalKeychain::ReadBatch::ReadBatch(const LocalKeychain& keychain)
    : m_keychain(&keychain)
{
    const std::lock_guard lock(keychain.m_batchMutex);
    if (keychain.m_batch) {
        m_keychain = nullptr;
        return;
    }
    // Spelled out: clang cannot default-construct a nested type with member initializers here.
    keychain.m_batch = Batch { false, std::nullopt };
}

LocalKeychain::ReadBatch::~ReadBatch()
{
    if (m_keychain != nullptr) {
        const std::lock_guard lock(m_keychain->m_batchMutex);
        m_keychain->m_batch.reset();
    }
}

std::optional<Bytes> LocalKeychain::takeFromBatch(std::string_view account) const
{
    const std::lock_guard lock(m_batchMutex);
    if (!m_batch) {
        return std::nullopt;
    }
    if (!m_batch->fetched) {
        m_batch->fetched = true;
        m_batch->items = m_dataProtection.copyAll(m_service);
    }
    if (!m_batch->items) {
        return std::nullopt;
    }
    // Served once: a second read of the account asks the keychain again.
    const auto found = m_batch->items->find(account);
    if (found == m_batch->items->end()) {
        return std::nullopt;
    }
    auto node = m_batch->items->extract(found);
    return std::move(node.mapped());
}

void LocalKeychain::forgetInBatch(std::string_view account)
{
    const std::lock_guard lock(m_batchMutex);
    if (m_batch && m_batch->items) {
        if (const auto found = m_batch->items->find(account); found != m_batch->items->end()) {
            m_batch->items->erase(found);
        }
    }
}

std::optional<Bytes> LocalKeychain::read(std::string_view account) const
{
    // Only what the data-protection keychain holds is fetched in bulk; it comes first in the
    // walk, so a key found there is what the walk would have found.
    if (auto batched = takeFromBatch(account)) {
        return batched;
    }
    const bool isDataProtection[] = { true, false };
    for (const bool dataProtection : isDataProtection) {
        auto& backend = dataProtection ? m_dataProtection : m_legacy;
        auto match = backend.copyData(m_service, account);
        if (match.status == KeychainStatus::itemNotFound) {
            continue;
        }
        if (match.status == KeychainStatus::missingEntitlement && dataProtection) {
            continue;
        }
        if (match.status != KeychainStatus::success) {
            fail(match.status);
        }
        if (!match.data) {
            throw VaultError(VaultError::Case::invalidVault);
        }
        return std::move(match.data);
    }
    return std::nullopt;
}

bool LocalKeychain::insert(ByteView data, std::string_view account)
{
    forgetInBatch(account);
    auto status = m_dataProtection.add(m_service, account, data);
    if (status == KeychainStatus::missingEntitlement) {
        status = m_legacy.add(m_service, account, data);
    }
    switch (status) {
    case KeychainStatus::success:
        return true;
    case KeychainStatus::duplicateItem:
        return false;
    default:
        fail(status);
    }
}

void LocalKeychain::remove(std::string_view account)
{
    forgetInBatch(account);
    const auto first = m_dataProtection.remove(m_service, account);
    if (first != KeychainStatus::success && first != KeychainStatus::itemNotFound
        && first != KeychainStatus::missingEntitlement) {
        fail(first);
    }
    const auto second = m_legacy.remove(m_service, account);
    if (second != KeychainStatus::success && second != KeychainStatus::itemNotFound) {
        fail(second);
    }
}

bool LocalKeychain::replaceExisting(ByteView data, std::string_view account)
{
    forgetInBatch(account);
    const auto first = m_dataProtection.update(m_service, account, data);
    if (first == KeychainStatus::success) {
        return true;
    }
    if (first != KeychainStatus::itemNotFound && first != KeychainStatus::missingEntitlement) {
        fail(first);
    }
    const auto second = m_legacy.update(m_service, account, data);
    if (second == KeychainStatus::success) {
        return true;
    }
    if (second != KeychainStatus::itemNotFound) {
        fail(second);
    }
    return false;
}

void LocalKeychain::save(ByteView data, std::string_view account)
{
    if (replaceExisting(data, account) || insert(data, account)) {
        return;
    }
    // Another writer added the item between our update and our add.
    if (!replaceExisting(data, account)) {
        fail(KeychainStatus::itemNotFound);
    }
}

} // namespace tallykeep
