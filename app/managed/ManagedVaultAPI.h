// ManagedVaultAPI: the client of the hosted backup service's managed-vault interface
// ("v2/vaults" under the configured endpoint). It creates a managed vault, fetches and writes its
// sealed snapshots, recovers it with a recovery proof, reads its access list, claims an
// invitation and carries the owner's actions. Every request names the vault in its path and
// carries the account's bearer ID token and this device's id and access key. The client keeps
// no state, never retries and never opens what it carries; the callers examine every reply again.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "managed/ManagedVaultRemote.h"
#include "transport/HTTPSEndpoint.h"

namespace tallykeep {

class HTTPSTransport;
class InfoDictionary;
struct HTTPSReply;
struct HTTPSRequest;

class ManagedVaultAPI final : public ManagedVaultAccessRemote {
public:
    static constexpr std::string_view path = "v2/vaults";
    static constexpr std::string_view accessPath = "access";

    // transport: the program's one transport (never null), shared with the other clients.
    ManagedVaultAPI(HTTPSEndpoint endpoint, std::shared_ptr<HTTPSTransport> transport);

    // The client of syncEndpoint(info), the snapshot client's endpoint; none without one.
    static std::shared_ptr<ManagedVaultAPI> configured(
        const InfoDictionary& info, std::shared_ptr<HTTPSTransport> transport);

    const HTTPSEndpoint& endpoint() const noexcept { return m_endpoint; }

    // Every operation throws, before anything is sent, VaultError.syncUnavailable for a vault id
    // that is not 43 characters of canonical base64url, and HPKEError for a device private key
    // the key library refuses. Transport errors pass unchanged. A reply that is not the
    // operation's one success status is VaultError.signInRequired for 401, the operation's own
    // error for 403 and 409 (below), and VaultError.syncUnavailable for anything else, redirects
    // and other success statuses included.

    // PUT, 201. 409: VaultError.syncConflict; 403 is not special.
    QCoro::Task<void> create(ManagedVaultCreate body, ManagedVaultRequest request) override;
    // GET, 200, read and validated: JsonDecodeError, VaultError.invalidVault. 403:
    // VaultError.deviceAccessDenied; 409: VaultError.syncConflict.
    QCoro::Task<ManagedVaultRevision> fetch(ManagedVaultRequest request) override;
    // POST "write" naming the revision and epoch it follows, 204. 403 and 409 as fetch.
    QCoro::Task<void> write(
        Bytes ciphertext, ManagedVaultRevision after, ManagedVaultRequest request) override;
    // POST "recover", 200, read as fetch. 403: VaultError.backupNotFound; 409:
    // VaultError.syncConflict.
    QCoro::Task<ManagedVaultRevision> recover(
        std::string proof, ManagedVaultRequest request) override;

    // GET ".../access", 200, read without further checks (JsonDecodeError). 403 and 409 as fetch.
    QCoro::Task<ManagedVaultMembership> access(ManagedVaultRequest request) override;
    // POST "claim", 202. 403 and 409: VaultError.inviteUnavailable.
    QCoro::Task<void> claim(std::string token, ManagedVaultRequest request) override;
    // The owner's actions: POST, 204; 403 and 409 as fetch.
    QCoro::Task<void> invite(std::string token, std::string account, ManagedInvitationRole role,
        ManagedVaultRequest request) override;
    QCoro::Task<void> approve(std::string inviteID, std::string deviceID, Bytes publicKey,
        std::uint64_t epoch, Bytes deviceEnvelope, ManagedVaultRequest request) override;
    QCoro::Task<void> cancelInvite(std::string inviteID, ManagedVaultRequest request) override;
    QCoro::Task<void> revoke(ManagedVaultRotation rotation, ManagedVaultRequest request) override;

private:
    enum class Operation { create, fetch, write, recover, access, claim, post };

    // The request of an operation, with its address, headers and body; throws as above.
    HTTPSRequest urlRequest(const ManagedVaultRequest& request, std::string_view method,
        const nlohmann::json* body, bool accessList) const;
    // Sends it and returns the reply when its status is the operation's success; otherwise
    // throws the operation's error for the status.
    QCoro::Task<HTTPSReply> exchange(Operation operation, HTTPSRequest request);
    // POST of an owner action, 204.
    QCoro::Task<void> post(nlohmann::json body, ManagedVaultRequest request);
    // fetch and recover: the reply read and validated.
    static ManagedVaultRevision decode(const HTTPSReply& reply);

    HTTPSEndpoint m_endpoint;
    std::shared_ptr<HTTPSTransport> m_transport;
};

} // namespace tallykeep
