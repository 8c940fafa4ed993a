// VaultAPI: the snapshot client of the hosted backup service ("v1/vault" under the configured
// endpoint), the "googleCloud" remote of a vault that holds a recovery seed but no managed-vault
// binding. The service tells vaults apart by the access token derived from the seed
// ("X-Vault-Access") and users by the bearer ID token. The client keeps no state and passes the
// sealed snapshots through without opening them; every reply is checked before it is believed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "remote/VaultRemote.h"
#include "runtime/CancellationToken.h"
#include "transport/HTTPSEndpoint.h"

namespace tallykeep {

class HTTPSTransport;
class InfoDictionary;

class VaultAPI final : public VaultRemote {
public:
    static constexpr std::string_view path = "v1/vault";

    // transport: the program's one transport (never null), shared with the other clients.
    VaultAPI(HTTPSEndpoint endpoint, std::shared_ptr<HTTPSTransport> transport);

    // The client of syncEndpoint(info); none without one.
    static std::shared_ptr<VaultAPI> configured(
        const InfoDictionary& info, std::shared_ptr<HTTPSTransport> transport);

    const HTTPSEndpoint& endpoint() const noexcept { return m_endpoint; }

    // The current snapshot, or none (404). Throws VaultError.signInRequired without an ID token
    // (nothing is sent) and for 401; VaultError.invalidVault for a snapshot whose revision is 0
    // or above 2^63 - 1 or whose ciphertext exceeds 524288 bytes; VaultError.syncUnavailable for
    // any other status, redirects included; JsonDecodeError for a 200 body that does not decode;
    // transport errors unchanged.
    QCoro::Task<std::optional<VaultSnapshot>> get(
        std::string token, std::optional<std::string> idToken, CancellationToken cancellation = {});
    // Stores ciphertext as revision expected + 1 and returns it. As get, and
    // VaultError.syncConflict for 409, VaultError.invalidVault when the reply is not the sent
    // snapshot at expected + 1.
    QCoro::Task<std::uint64_t> put(Bytes ciphertext, std::uint64_t expected, std::string token,
        std::optional<std::string> idToken, CancellationToken cancellation = {});

    // Every call needs the signed-in account: the endpoint is always https.
    bool requiresAccount() const override;
    // None, without a request: the hosted service has no account of its own.
    QCoro::Task<std::optional<std::string>> providerAccountID() override;
    QCoro::Task<std::optional<VaultSnapshot>> fetch(
        std::string token, VaultRemoteAccess access) override;
    QCoro::Task<std::uint64_t> save(Bytes ciphertext, std::uint64_t expected, std::string token,
        VaultRemoteAccess access) override;

private:
    HTTPSEndpoint m_endpoint;
    std::shared_ptr<HTTPSTransport> m_transport;
};

} // namespace tallykeep
