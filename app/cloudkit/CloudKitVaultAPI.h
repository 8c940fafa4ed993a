// CloudKitVaultAPI: the iCloud backend of a vault as its sync remote: the VaultRemote of the
// destination "cloudKit", which the vault engine fetches from and saves to exactly as it does
// with the hosted snapshot client. Each vault lives in a record zone of its own in the owner's
// private cloud database (CloudKitRecords). Once the owner has shared the vault its snapshot is
// sealed under the share key: fetch and save translate between that form and the private form
// the engine expects, with the owner's seed, so the owner's ordinary sync works unchanged.
//
// A small value: the container identifier, the cloud database it reaches it through, and the
// vault's recovery seed when it acts for the vault's owner. It caches nothing; every operation
// looks the container up anew. Its coroutines run on the awaiting (main) thread; the cloud
// database does its work off that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloudkit/CloudKitContainer.h"
#include "cloudkit/CloudKitRecords.h"
#include "common/Bytes.h"
#include "remote/VaultRemote.h"

namespace tallykeep {

class CloudKitVaultAPI final : public VaultRemote {
public:
    CloudKitVaultAPI(std::string identifier, std::shared_ptr<CloudKitService> cloudKit,
        std::optional<Bytes> ownerSeed = std::nullopt);

    const std::string& identifier() const noexcept { return m_identifier; }
    const std::optional<Bytes>& ownerSeed() const noexcept { return m_ownerSeed; }

    // fetch and save work in the private database of the pinned iCloud user. fetch reads again
    // when the owner's share state and the manifest were caught on either side of another
    // writer's commit, three attempts in all; save never retries.
    bool requiresAccount() const override { return true; }
    QCoro::Task<std::optional<std::string>> providerAccountID() override;
    QCoro::Task<std::optional<VaultSnapshot>> fetch(
        std::string token, VaultRemoteAccess access) override;
    QCoro::Task<std::uint64_t> save(Bytes ciphertext, std::uint64_t expected, std::string token,
        VaultRemoteAccess access) override;
    std::shared_ptr<VaultRemote> withOwnerSeed(ByteView seed) const override;

private:
    static QCoro::Task<std::optional<VaultSnapshot>> fetchAttempt(
        std::shared_ptr<CloudKitContainer> container, std::shared_ptr<CloudKitDatabase> database,
        CloudKitRecordID recordID, std::string token, std::optional<Bytes> ownerSeed,
        std::optional<std::string> pinned);
    static QCoro::Task<void> createZone(
        CloudKitZoneID zone, std::shared_ptr<CloudKitDatabase> database);

    std::string m_identifier;
    std::shared_ptr<CloudKitService> m_cloudKit;
    std::optional<Bytes> m_ownerSeed;
};

} // namespace tallykeep
